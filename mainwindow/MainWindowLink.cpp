/*
 * Gives callers the one installed main-window link, or a default that does nothing when none is
 * installed.
 */
#include "mainwindow/MainWindowLink.h"

namespace {

TMainWindowLink NoWindow;
TMainWindowLink* Installed = nullptr;

}  // namespace

TMainWindowLink& MainLink() { return Installed ? *Installed : NoWindow; }

TMainWindowLink* SetMainWindowLink(TMainWindowLink* link) {
  TMainWindowLink* previous = Installed;
  Installed = link;
  return previous;
}

bool MainWindowLinkInstalled() { return Installed != nullptr; }
