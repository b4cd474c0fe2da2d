#include "dialogs/Dlg.h"
#include "dialogs/DlgLayout.h"
#include "dialogs/TestApplication.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct DlgTest : ::testing::Test {
  static void SetUpTestSuite() { TestApplication(); }
  QWidget Main;
  TModalScript Script;

  void SetUp() override {
    ResetUserInterfaceState();
    Main.setGeometry(100, 100, 800, 600);
    SetMainWindow(&Main);
    CreateCommonDialogs();
  }
  void TearDown() override {
    EXPECT_EQ(Script.Unscripted, 0);
    EXPECT_EQ(Script.LeftOpen, 0);
    DestroyCommonDialogs();
    SetMainWindow(nullptr);
  }

  static std::vector<QPushButton*> ShownButtonsLeftToRight() {
    std::vector<QPushButton*> shown;
    for (QPushButton* b : Form7->findChildren<QPushButton*>())
      if (b->isVisible()) shown.push_back(b);
    std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return shown;
  }
};

TEST_F(DlgTest, EscapeAndCloseBoxAnswerCancelOnlyWhereAllowed) {
  enum Action { Esc, CloseBox };
  struct Row { int32_t buttons; Action action; bool leaves; };
  const Row rows[] = {
      {mbOK, Esc, true},
      {mbOK, CloseBox, true},
      {mbYes | mbNo | mbCancel, Esc, true},
      {mbNo | mbBreak | mbCancel, CloseBox, true},
      {mbRetry | mbBreak, Esc, false},
      {mbRetry | mbBreak, CloseBox, false},
      {mbOK | mbBreak | mbIgnore, Esc, false},
      {mbRetry | mbOK, CloseBox, false},
  };
  for (const Row& r : rows) {
    bool stillOpen = false;
    Script.Then([&](QDialog& d) {
      if (r.action == Esc)
        QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
      else
        d.close();
      stillOpen = d.isVisible();
      // Where the way out was refused, only a button ends the dialog.
      if (stillOpen) Form7->BtnRetry->isVisible() ? Form7->BtnRetry->click() : Form7->BtnOK->click();
    });
    const int32_t answer = ShowMessageDialog("Question?", r.buttons, mkQuestion);
    EXPECT_EQ(stillOpen, !r.leaves) << r.buttons;
    const int32_t expected = r.leaves ? mbCancel : (r.buttons & mbRetry ? mbRetry : mbOK);
    EXPECT_EQ(answer, expected) << r.buttons;
    EXPECT_EQ(LastButton, expected) << r.buttons;
  }
}

TEST_F(DlgTest, ButtonsAppearInTheirFixedOrderWhateverTheSet) {
  struct Row { int32_t buttons; std::vector<std::string> captions; };
  const Row rows[] = {
      {mbCancel | mbNo | mbYes, {"Yes", "No", "Cancel"}},
      {mbBreak | mbRetry, {"Retry", "Break"}},
      {mbBreak | mbYesToAll | mbRetry | mbYes, {"Retry", "Yes", "Yes to All", "Break"}},
      {mbBreak | mbNoToAll | mbYesToAll | mbNo | mbYes, {"Yes", "Yes to All", "No", "No to All", "Break"}},
      {mbIgnore | mbBreak | mbRetry, {"Retry", "Break", "Ignore"}},
      {mbBreak | mbContinue | mbRetry, {"Retry", "Continue", "Break"}},
      {mbHelp | mbCancel | mbIgnore | mbOK, {"OK", "Ignore", "Cancel", "Help"}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> captions;
    int32_t clicked = 0;
    Script.Then([&](QDialog&) {
      const std::vector<QPushButton*> shown = ShownButtonsLeftToRight();
      for (QPushButton* b : shown) {
        captions.push_back(FromQ(b->text()));
        EXPECT_EQ(b->y(), shown.front()->y());
        EXPECT_GT(b->y(), Form7->Label1->geometry().bottom());
      }
      for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i]->x() - shown[i - 1]->x(), Form7->BtnOK->width() + 8);
      shown.back()->click();
      clicked = LastButton;
    });
    const int32_t answer = ShowMessageDialog("Pick one", r.buttons, mkQuestion);
    EXPECT_EQ(captions, r.captions) << r.buttons;
    EXPECT_EQ(answer, clicked);
  }
}

TEST_F(DlgTest, DefaultButtonChoosesTheFocusForOneCallOnly) {
  struct Row { int32_t buttons; int32_t defaultButton; int32_t focused; };
  const Row rows[] = {
      {mbYes | mbNo | mbCancel, mbNo, mbNo},
      {mbYes | mbNo | mbCancel, 0, mbYes},
      {mbNo | mbBreak | mbCancel, mbBreak, mbBreak},
      {mbRetry | mbBreak, mbRetry, mbRetry},
      {mbYes | mbNo | mbCancel, mbBreak, mbYes},  // not in the set: the first button
  };
  for (const Row& r : rows) {
    DefaultButton = r.defaultButton;
    // Enter presses the focused button, so the answer tells which one it was.
    Script.Then([](QDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); });
    EXPECT_EQ(ShowMessageDialog("Sure?", r.buttons, mkQuestion), r.focused) << r.buttons << "/" << r.defaultButton;
    EXPECT_EQ(DefaultButton, 0);
  }
}

TEST_F(DlgTest, KindSetsCaptionAndIcon) {
  struct Row { int32_t kind; std::string caption; QLabel* TForm7::*icon; };
  const Row rows[] = {
      {mkError, "Error", &TForm7::ImgError},
      {mkCaution, "Caution", &TForm7::ImgUwaga},
      {mkInformation, "Information", &TForm7::ImgInfo},
      {mkQuestion, "Question", &TForm7::ImgPyt},
      {0, "Question", nullptr},  // keeps the caption of the call before
      {7, "Question", nullptr},
  };
  for (const Row& r : rows) {
    Script.Then([&](QDialog& d) {
      EXPECT_EQ(FromQ(d.windowTitle()), r.caption);
      for (QLabel* icon : {Form7->ImgError, Form7->ImgUwaga, Form7->ImgInfo, Form7->ImgPyt})
        EXPECT_EQ(icon->isVisible(), r.icon && icon == Form7->*r.icon) << r.kind;
      Form7->BtnOK->click();
    });
    ShowMessageDialog("Note", mbOK, r.kind);
  }
}

// Markup stays text; a line break that a name brings in shows as "\r\n".
TEST_F(DlgTest, TextIsShownAsItIsAndClearedAfterwards) {
  Script.Then([this](QDialog& d) {
    EXPECT_EQ(FromQ(Form7->Label1->text()), "File <b>x</b> & y\\r\\nis locked");
    EXPECT_EQ(Form7->Label1->textFormat(), Qt::PlainText);
    EXPECT_NEAR(d.geometry().center().x(), Main.geometry().center().x(), 3) << "centred on the main window, frame aside";
    EXPECT_NEAR(d.geometry().center().y(), Main.geometry().center().y(), 3);
    Form7->BtnOK->click();
  });
  ShowMessageDialog("File <b>x</b> & y\r\nis locked", mbOK, mkError);
  EXPECT_TRUE(Form7->Label1->text().isEmpty());
}

// A dialog opens where it stays: its first show is placed by the size it has
// on the screen, frame and all, as every later one is, centred on the main
// window and on the screen even where the main window reaches past its edge.
TEST_F(DlgTest, FirstShowIsPlacedByTheWholeSize) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const std::string text = "File /home/user/Documents/reports/quarterly_summary_for_the_board.zlka not found. "
                           "Please verify the correct file name was given.";
  struct Row { QRect main; bool centred; };
  const Row rows[] = {
      {QRect(screen.x() + 40, screen.y() + 40, screen.width() - 80, screen.height() - 80), true},
      {QRect(screen.right() - 300, screen.y() + 60, 700, 400), false},
  };
  Main.show();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.main.x());
    Main.setGeometry(r.main);
    QApplication::processEvents();
    DestroyCommonDialogs();  // a message dialog never shown
    CreateCommonDialogs();
    std::vector<QRect> placed;
    for (int shown = 0; shown < 2; ++shown) {
      Script.Then([&](QDialog& d) {
        placed.push_back(d.frameGeometry());
        Form7->BtnOK->click();
      });
      ShowMessageDialog(text, mbOK, mkCaution);
    }
    ASSERT_EQ(placed.size(), 2u);
    const auto corner = [](const QRect& r) { return std::to_string(r.x()) + "," + std::to_string(r.y()); };
    EXPECT_EQ(corner(placed[0]), corner(placed[1])) << "the first show stands elsewhere";
    EXPECT_TRUE(screen.contains(placed[0])) << placed[0].right() << " past " << screen.right();
    if (r.centred) {
      EXPECT_NEAR(placed[0].center().x(), Main.frameGeometry().center().x(), 1);
      EXPECT_NEAR(placed[0].center().y(), Main.frameGeometry().center().y(), 1);
    }
  }
  Main.hide();
}

// In every font: the machine's own and others of other proportions,
// Nimbus Sans among them (fonts-urw-base35), whose leading is negative.
TEST_F(DlgTest, TextAndCaptionShowWhole) {
  // Chinese characters come from a fallback font (the tests install one),
  // whose lines are higher than the label's own font's.
  const std::string chinese = "\xE6\x96\x87\xE4\xBB\xB6\xE5\xB7\xB2\xE7\xBB\x8F\xE5\xAD\x98\xE5\x9C\xA8";
  struct Row { std::string text; int32_t kind; };
  const Row rows[] = {
      {"Done", mkInformation},
      {chinese, mkError},
      {"Line one\r\n" + chinese + "\r\n" + chinese + " gjpqy", mkCaution},
  };
  const QFont machines = QApplication::font();
  std::vector<QString> tried;
  for (const char* family : {"", "Nimbus Sans", "WenQuanYi Micro Hei", "DejaVu Serif"}) {
    QFont font = machines;
    if (*family) font.setFamily(family);
    const QString drawnWith = QFontInfo(font).family();
    if (std::find(tried.begin(), tried.end(), drawnWith) != tried.end()) continue;  // not installed
    tried.push_back(drawnWith);
    // The machine's font, as the dialog finds it when it is made.
    DestroyCommonDialogs();
    QApplication::setFont(font);
    CreateCommonDialogs();
    for (const Row& r : rows) {
      SCOPED_TRACE(FromQ(drawnWith) + ": " + r.text);
      Script.Then([&](QDialog& d) {
        const QLabel* label = Form7->Label1;
        ASSERT_EQ(QFontInfo(label->font()).family(), drawnWith);
        const QRect drawn = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                              Qt::AlignLeft | Qt::AlignTop, label->text());
        EXPECT_GE(label->height(), drawn.height()) << "the last line is cut";
        EXPECT_GE(label->width(), drawn.width());
        // The caption in bold, with room for the title bar's icon and three buttons.
        QFont bold = d.font();
        bold.setBold(true);
        EXPECT_GE(d.frameGeometry().width(), QFontMetrics(bold).horizontalAdvance(d.windowTitle()) + 140)
            << "caption cut";
        Form7->BtnOK->click();
      });
      ShowMessageDialog(r.text, mbOK, r.kind);
    }
  }
  QApplication::setFont(machines);
  EXPECT_GE(tried.size(), 2u) << "one font only: the test packages (scripts/common.sh) bring more";
}

// A name too long for a line is cut after a folder or between words, not
// inside a folder's or file's name, however far from a full line that is;
// only a run longer than a line is cut inside.
TEST_F(DlgTest, LongMessagesAreCutAfterFoldersAndBetweenWords) {
  const std::string folder = "/home/quorvane/Documents/Projects/2026/A_rather_long_folder_name_for_checking/";
  struct Row {
    std::string text;
    std::vector<std::string> whole;  // each stands whole on one line
  };
  const std::string longRun(260, 'x');
  const Row rows[] = {
      {"No access in creating folder " + folder +
           "Decrypted_output_folder_that_cannot_be_made/ (Permission denied). Decryption cannot proceed",
       {"A_rather_long_folder_name_for_checking/", "Decrypted_output_folder_that_cannot_be_made/"}},
      {"File " + folder + "Quarterly_report_for_the_board.txt.zlkc already exists. Overwrite it?",
       {"A_rather_long_folder_name_for_checking/", "Quarterly_report_for_the_board.txt.zlkc"}},
      {"Folder " + longRun + "/end", {}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> lines;
    int labelWidth = 0, widest = 0;
    Script.Then([&](QDialog&) {
      const QLabel* label = Form7->Label1;
      labelWidth = label->width();
      for (const QString& line : label->text().split('\n')) {
        lines.push_back(FromQ(line));
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
      }
      Form7->BtnOK->click();
    });
    ShowMessageDialog(r.text, mbOK, mkError);
    SCOPED_TRACE(r.text);
    ASSERT_GT(lines.size(), 1u) << "the text must need cutting";
    EXPECT_LE(widest, labelWidth);
    for (const std::string& name : r.whole)
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(name) != std::string::npos; }))
          << name << " is cut";
    // Nothing lost: a line ends at a space the break replaced, after a '/',
    // or inside the long run.
    std::string joined;
    for (const std::string& line : lines)
      joined += (joined.empty() || joined.back() == '/' || joined.back() == 'x' ? "" : " ") + line;
    EXPECT_EQ(joined, r.text);
  }
}

TEST_F(DlgTest, AQuestionAskedWhileTheDialogIsUpGetsADialogOfItsOwn) {
  int32_t inner = 0;
  Script.Then([&](QDialog&) {
    Script.Then([](QDialog& d) {
      EXPECT_NE(&d, Form7);
      d.findChild<QPushButton*>("BtnNo")->click();
    });
    inner = ShowMessageDialog("Inner?", mbYes | mbNo, mkQuestion);
    EXPECT_EQ(FromQ(Form7->Label1->text()), "Outer?");
    Form7->BtnYes->click();
  });
  EXPECT_EQ(ShowMessageDialog("Outer?", mbYes | mbNo, mkQuestion), mbYes);
  EXPECT_EQ(inner, mbNo);
}

}  // namespace
