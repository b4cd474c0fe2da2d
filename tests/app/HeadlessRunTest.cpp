// The program's own start, in this process, without a display: a command
// line run paints no window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "tests/platform/TempFolder.h"

namespace {

int Paints = 0;

// Counts every paint event that reaches a widget.
class TPaintCounter final : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint && receiver->isWidgetType()) ++Paints;
    return false;
  }
};

// Runs as the application object is made, before any window exists.
void WatchPaints() { qApp->installEventFilter(new TPaintCounter(qApp)); }

TEST(HeadlessRun, ACommandLineRunPaintsNothing) {
  // Decided once per process, before the application object exists.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  qAddPreRoutine(WatchPaints);
  TTempFolder dir;
  TTempFolder::Write(dir / "a.txt", "plain text");
  std::vector<std::string> args = {"quorvane", "/k=key", "/src=" + dir / "a.txt", "/e"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  HideKeyParameter(argc, argv.data());
  EXPECT_EQ(RunApplication(argc, argv.data()), exitSucceeded);
  EXPECT_TRUE(std::filesystem::exists(dir / "a.txt.zlkc"));
  EXPECT_EQ(Paints, 0);
}

}  // namespace
