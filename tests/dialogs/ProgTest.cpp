#include "dialogs/Prog.h"
#include "dialogs/TestApplication.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct ProgTest : ::testing::Test {
  void SetUp() override {
    TestApplication();
    ResetUserInterfaceState();
    CreateCommonDialogs();
  }
  void TearDown() override {
    CloseProgress();
    DestroyCommonDialogs();
  }
};

// A click as the user makes it: events waiting in the queue until the
// program lets them run.
void PostClick(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(
        w, new QMouseEvent(type, at, w->mapToGlobal(at), Qt::LeftButton,
                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
}

TEST_F(ProgTest, WindowShowsTheOperationAndBlocksTheRest) {
  ShowProgress("Encrypting", 1000);
  SetProgressCaption("/home/u/a.txt");
  UpdateProgress(301);  // 150.5 steps: halves go to even
  EXPECT_TRUE(Form8->isVisible());
  EXPECT_EQ(Form8->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(Form8->Text->text(), "Encrypting...");
  EXPECT_EQ(Form8->Edit->text(), "/home/u/a.txt");
  EXPECT_EQ(Form8->Prog->value(), 150);
  SetProgressText2("Writing names");
  StepProgress(-1);
  EXPECT_EQ(Form8->Text->text(), "Writing names...");
  EXPECT_EQ(Form8->Prog->value(), 500);
  ShowProgress("Again", 10);
  EXPECT_EQ(Form8->Prog->value(), 0);
  EXPECT_TRUE(Form8->Edit->text().isEmpty());
}

// Every show centres the window on the main window: after the main window
// moved, and also when the window system moves the new window before it is
// first painted (a window manager placing it by its own rule).
TEST_F(ProgTest, EveryShowCentresTheWindowOnTheMainWindow) {
  QWidget main;
  main.setGeometry(100, 80, 600, 400);
  main.show();
  SetMainWindow(&main);
  struct TRow {
    const char* What;
    std::function<void()> BeforeShow;
    std::function<void()> AfterShow;
  };
  const std::vector<TRow> rows = {
      {"first show", {}, {}},
      {"main window moved since", [&] { main.move(40, 300); }, {}},
      {"moved by the window system before its first paint", [&] { Form8->setUpdatesEnabled(false); },
       [&] {
         Form8->move(main.frameGeometry().center());
         Form8->setUpdatesEnabled(true);
       }},
  };
  for (const TRow& row : rows) {
    if (row.BeforeShow) row.BeforeShow();
    QCoreApplication::processEvents();
    ShowProgress("Encrypting", 100);
    if (row.AfterShow) row.AfterShow();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    const QPoint off = Form8->frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 1) << row.What << ": " << off.x() << "," << off.y();
    CloseProgress();
  }
  SetMainWindow(nullptr);
}

TEST_F(ProgTest, CancelClickReachesTheLoopAtItsNextStep) {
  ShowProgress("Wiping", 100);
  PostClick(Form8->Btn);
  EXPECT_FALSE(CancelRequested) << "nothing arrives until the program lets events run";
  int steps = 0;
  while (steps < 100 && !CancelRequested) {
    StepProgress(1);
    ++steps;
  }
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(Form8->isVisible());
}

TEST_F(ProgTest, CloseBoxAndEscOnlyAskToCancel) {
  ShowProgress("Decrypting", 100);
  EXPECT_FALSE(Form8->close());
  EXPECT_TRUE(Form8->isVisible());
  EXPECT_TRUE(CancelRequested);

  CancelRequested = false;
  QTest::keyClick(Form8->Btn, Qt::Key_Escape);
  EXPECT_TRUE(Form8->isVisible());
  EXPECT_TRUE(CancelRequested);

  CloseProgress();  // the program itself may close it, cancel or not
  EXPECT_FALSE(Form8->isVisible());
}

}  // namespace
