// Plays the user in the program's real file dialogs (Qt's own, not the
// desktop's), for tests that go through a command's open or save step.
#pragma once

#include "dialogs/ScriptedInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

// Chooses the filter numbered filterIndex (from 1), types name into the name
// field and presses Enter, as a user who does not pick from the list.
inline void TypeIntoFileDialog(QDialog& d, const std::string& name, int filterIndex = 1) {
  auto* files = dynamic_cast<QFileDialog*>(&d);
  ASSERT_NE(files, nullptr) << "not a file dialog";
  ASSERT_LE(filterIndex, files->nameFilters().size());
  files->selectNameFilter(files->nameFilters()[filterIndex - 1]);
  auto* edit = files->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  // Typing goes to the focused name field, which lets go of a file the list
  // had selected.
  QApplication::setActiveWindow(files);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  edit->clear();
  QTest::keyClicks(edit, ToQ(name));
  QTest::keyClick(edit, Qt::Key_Return);
}

// While it lives, the scripted interface's file dialogs are the real ones;
// its questions stay scripted.
class TRealFileDialogs {
public:
  explicit TRealFileDialogs(TScriptedInterface& ui) : Ui(ui) {
    Ui.ShowFileDialog = [this](TFileDialog& dialog) { return Window.FileDialog(dialog); };
  }
  ~TRealFileDialogs() { Ui.ShowFileDialog = nullptr; }
  TRealFileDialogs(const TRealFileDialogs&) = delete;
  TRealFileDialogs& operator=(const TRealFileDialogs&) = delete;

private:
  TScriptedInterface& Ui;
  TWindowInterface Window;
};
