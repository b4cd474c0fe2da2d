// The application object of a widget test: created on first use and kept
// until the process ends, so every test of a program shares it.
#pragma once

#include <QApplication>

#include "dialogs/WindowBase.h"

// As the programs' own: the Tab key follows the layout.
inline QApplication& TestApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "quorvane-test";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  FollowLayoutWithTabKey();
  return *app;
}
