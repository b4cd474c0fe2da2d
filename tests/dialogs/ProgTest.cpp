#include "dialogs/Prog.h"
#include "dialogs/TestApplication.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

struct ProgTest : ::testing::Test {
  void SetUp() override {
    TestApplication();
    ResetUserInterfaceState();
    CreateCommonDialogs();
    SetProgressClock([this] { return Now; });
  }
  void TearDown() override {
    CloseProgress();
    DestroyCommonDialogs();
    SetProgressClock(nullptr);
  }
  int64_t Now = 1000;  // milliseconds of the window's clock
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
  Now += ProgressDrawInterval;
  SetProgressCaption("/home/u/a.txt");
  UpdateProgress(301);  // 150.5 steps: halves go to even
  Form8->ShowLatest();
  EXPECT_TRUE(Form8->isVisible());
  EXPECT_EQ(Form8->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(Form8->Text->text(), "Encrypting...");
  EXPECT_EQ(Form8->Edit->text(), "/home/u/a.txt");
  EXPECT_EQ(Form8->Prog->value(), 150);
  // A name shows with the escapes of messages: nothing in it turns it round.
  Now += ProgressDrawInterval;
  SetProgressCaption("/home/u/h\xE2\x80\xAEtxt.exe");
  EXPECT_EQ(Form8->Edit->text(), "/home/u/h\\xE2\\x80\\xAEtxt.exe");
  SetProgressText2("Writing names");
  StepProgress(-1);
  Form8->ShowLatest();
  EXPECT_EQ(Form8->Text->text(), "Writing names...");
  EXPECT_EQ(Form8->Prog->value(), 500);
  ShowProgress("Again", 10);
  EXPECT_EQ(Form8->Prog->value(), 0);
  EXPECT_TRUE(Form8->Edit->text().isEmpty());
}

// Drawing costs more than a small file's work: changes are drawn at most
// every ProgressDrawInterval, the latest of them; a question and the end of
// the operation show the latest state at once, and what is held is drawn in
// its time even when no further change comes.
TEST_F(ProgTest, ChangesAreDrawnAtMostEveryIntervalAndTheLatestBeforeAQuestion) {
  ShowProgress("Encrypting", 2000);
  EXPECT_EQ(Form8->Text->text(), "Encrypting...");  // the start at once
  int drawn = 0;
  QObject::connect(Form8->Edit, &QLineEdit::textChanged, [&drawn] { ++drawn; });
  for (int i = 1; i <= 200; ++i) {
    Now += ProgressDrawInterval / 4;
    SetProgressCaption("file " + std::to_string(i));
    StepProgress(5);
  }
  EXPECT_EQ(drawn, 50);  // 200 changes over 50 intervals
  Now += 1;
  SetProgressCaption("last file");
  StepProgress(5);
  SetProgressText2("Writing names");
  EXPECT_EQ(Form8->Edit->text(), "file 200");  // held

  TModalScript script;
  QString captionAsked, headingAsked;
  int barAsked = -1;
  script.Then([&](QDialog& dialog) {
    captionAsked = Form8->Edit->text();
    headingAsked = Form8->Text->text();
    barAsked = Form8->Prog->value();
    dialog.reject();
  });
  ShowMessageDialog("Are you sure to break operation?", mbNo | mbBreak | mbCancel, mkQuestion);
  EXPECT_EQ(captionAsked, "last file");
  EXPECT_EQ(headingAsked, "Writing names...");
  EXPECT_EQ(barAsked, 251);  // 201 steps of 5 in 2000

  // Held with no change after it: drawn when its time comes.
  Now += 1;
  SetProgressCaption("quiet file");
  EXPECT_EQ(Form8->Edit->text(), "last file");
  Now += ProgressDrawInterval;
  for (int i = 0; i < 50 && Form8->Edit->text() != "quiet file"; ++i) QTest::qWait(10);
  EXPECT_EQ(Form8->Edit->text(), "quiet file");

  // The end shows the last state.
  Now += 1;
  StepProgress(-1);
  Form8->Finish();
  EXPECT_EQ(Form8->Prog->value(), 500);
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

// Small files bring a step every few microseconds, and a pass of the event
// loop costs more than a small file's work: the steps let the window system
// run at most every WindowEventsInterval (what the program posted, such as
// the click above, still arrives at the next step), and a window just shown
// at once.
TEST_F(ProgTest, StepsLetTheEventLoopRunAtMostEveryInterval) {
  int passes = 0;
  const QMetaObject::Connection counting =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&passes] { ++passes; });
  struct TRow {
    int64_t Advance;  // the clock's step between two progress steps
    int Passes;       // the steps of 100 that let the event loop run
  };
  for (const TRow& row : std::vector<TRow>{{0, 0}, {1, 10}, {WindowEventsInterval / 2, 50}, {WindowEventsInterval, 100}}) {
    SCOPED_TRACE(row.Advance);
    passes = 0;
    ShowProgress("Decrypting", 100);
    EXPECT_GT(passes, 0);
    int stepsThatRan = 0;
    for (int i = 0; i < 100; ++i) {
      Now += row.Advance;
      const int before = passes;
      StepProgress(1);
      if (passes > before) ++stepsThatRan;
    }
    EXPECT_EQ(stepsThatRan, row.Passes);
  }
  QObject::disconnect(counting);
}

// Every drawing waits for the window system, which on a busy machine means
// waiting for a processor: a drawing paints what changed, each control
// once, and nothing else.
TEST_F(ProgTest, ADrawingPaintsOnlyTheChangedControlsOnce) {
  struct TPaints : QObject {
    std::map<std::string, int> Count;  // paints by control name
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++Count[watched->objectName().toStdString()];
      return false;
    }
  } paints;
  ShowProgress("Decrypting", 1000);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  for (QWidget* w : std::initializer_list<QWidget*>{Form8->Text, Form8->Edit, Form8->Prog, Form8->Btn})
    w->installEventFilter(&paints);
  struct TRow {
    const char* What;
    std::function<void()> Change;
    std::vector<QWidget*> Painted;
  };
  const std::vector<TRow> rows = {
      {"bar", [] { StepProgress(100); }, {Form8->Prog}},
      {"item", [] { SetProgressCaption("/home/u/a.txt"); }, {Form8->Edit}},
      {"item and bar",
       [] {
         SetProgressCaption("/home/u/b.txt");
         StepProgress(100);
       },
       {Form8->Edit, Form8->Prog}},
      {"heading", [] { SetProgressText2("Writing names"); }, {Form8->Text}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    // The changes are held (the window was just drawn), then drawn together.
    Form8->ShowLatest();
    Now += 1;
    paints.Count.clear();
    row.Change();
    Form8->ShowLatest();
    // Nothing is left to be painted again later either.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::map<std::string, int> expected;
    for (QWidget* w : row.Painted) expected[w->objectName().toStdString()] = 1;
    EXPECT_EQ(paints.Count, expected);
  }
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
