// The program's own start on a display: a message at start-up shows over a
// main window already set up as it stays. The settings file lies beside the
// program file, so the start runs in a process of its own, this test program
// linked into a folder that holds a settings file of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/SelDirUnit.h"
#include "platform/ProgramPath.h"
#include "tests/platform/TempFolder.h"

namespace {

// What the main window shows of its setting up.
struct TMainWindowLook {
  std::string Title;
  std::string Rounds;
  bool NoticeShown = false;
  std::string Notice;
};

TMainWindowLook LookOf(const TForm1& form) {
  return {FromQ(form.windowTitle()), FromQ(form.ComboBox2->currentText()), form.Panel0->isVisible(),
          FromQ(form.StaticText5->text())};
}

std::string Described(const TMainWindowLook& look) {
  return "title \"" + look.Title + "\", rounds \"" + look.Rounds + "\", notice " +
         (look.NoticeShown ? "shown: \"" + look.Notice + "\"" : "hidden");
}

TMainWindowLook Settled;  // once the message loop runs
QTimer* Closer = nullptr;

// Runs as the application object is made: once the program's own message
// loop runs (the one loop then, with no window of the start-up left), the
// main window is looked at and closed, which ends the program.
void CloseOnceStarted() {
  Closer = new QTimer(qApp);
  QObject::connect(Closer, &QTimer::timeout, [] {
    if (QThread::currentThread()->loopLevel() != 1 || QApplication::activeModalWidget() || !Form1) return;
    Closer->stop();
    Settled = LookOf(*Form1);
    Form1->close();
  });
  Closer->start(20);
}

// The start itself, run by the test below in the folder it prepared.
TEST(StartupWindow, RunInItsFolder) {
  if (!std::getenv("QUORVANE_STARTUP_WINDOW_RUN")) GTEST_SKIP() << "run by RefusedSettingsAreReportedOverTheWindowSetUp";
  qAddPreRoutine(CloseOnceStarted);
  std::vector<std::string> captions;
  TMainWindowLook underMessage;
  TModalScript script;
  script.Then([&](QDialog& d) {
    captions.push_back(FromQ(d.windowTitle()));
    if (Form1) underMessage = LookOf(*Form1);
    if (auto* ok = d.findChild<QPushButton*>("BtnOK")) ok->click();
    // Not in what is left of this turn of the message's own loop, which
    // ends with it.
    Closer->start(20);
  });
  char name[] = "quorvane";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunApplication(1, argv), 0);
  ASSERT_EQ(captions, std::vector<std::string>{"Caution"}) << "the refused settings file is reported";
  EXPECT_FALSE(Settled.Rounds.empty()) << "the program's loop never ran";
  EXPECT_EQ(Described(underMessage), Described(Settled)) << "under the message, then afterwards";
  EXPECT_EQ(script.Unscripted, 0);
}

// A settings file that others may write is not used, and the start says so.
// The main window under that message is already what it stays.
TEST(StartupWindow, RefusedSettingsAreReportedOverTheWindowSetUp) {
  if (!std::getenv("QUORVANE_TEST_ON_X_SERVER") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs its X server";
  // Beside this program, on the same file system, so that it can be linked there.
  std::string folder = ProgramFolder() + "startup-window-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string program = folder + "/app_startup_window_test";
  std::error_code ec;
  std::filesystem::create_hard_link(ProgramFilePath(), program, ec);
  if (ec) std::filesystem::copy_file(ProgramFilePath(), program, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string settings = folder + "/quorvane.config.txt";
  TTempFolder::Write(settings, "/tmp\r\n/tmp\r\n/tmp\r\n01111111110111101\r\n");
  ASSERT_EQ(::chmod(settings.c_str(), 0666), 0);

  const std::string command = "cd '" + folder + "' && env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY HOME='" + folder +
                              "' QUORVANE_STARTUP_WINDOW_RUN=1 timeout 120 '" + program +
                              "' --gtest_filter=StartupWindow.RunInItsFolder 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove_all(folder, ec);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
