/*
 * Tests the info window Form4 in its modes: how Tag picks the controls shown and the first focus,
 * how ShowInfoText hands its text and mode to a scripted interface, auto-close on mouse movement,
 * and the checksum report's save, compare and copy buttons. Each test queues driver steps with
 * Script.Then before the modal call that shows the window, and the steps must close it, or
 * TearDown's counts fail. A TScriptedInterface stands in for the file dialogs and message boxes:
 * ChooseFile, CancelFile and Answer queue the replies, and Messages and FileDialogs record what
 * was asked. Each test gets its own temporary folder for report files.
 */
#include "dialogs/Info.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Checksum followed by Body is the whole report text; the save, compare and copy checks build
// their expectations from these two parts.
const std::string Checksum = "3A 9F 00 C4 71 5E 2B D8 16 E0 4C 93 7A 05 BB 62 F1 28 8D 47";
const std::string Body = "\r\n\r\nThis is the Qelm-MAC checksum computed for file:\r\n\r\nnotes.txt";

// Binary mode keeps each "\r\n" as written, so a saved report can be compared byte for byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The event goes straight to the widget with no button held, so no real cursor is needed;
// sendEvent is synchronous, so the window has already reacted when this returns.
void MoveMouseOver(QWidget* w) {
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(w, &move);
}

struct InfoTest : ::testing::Test {
  TModalScript Script;
  fs::path Folder;

  void SetUp() override {
    TestApplication();
    ResetUserInterfaceState();
    ResetInfoState();
    CreateCommonDialogs();
    // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and not
    // a literal.
    char name[] = "/tmp/infotest.XXXXXX";
    Folder = mkdtemp(name);
  }
  void TearDown() override {
    // Every shown dialog must have had a queued step, and that step must have closed it.
    EXPECT_EQ(Script.Unscripted, 0);
    EXPECT_EQ(Script.LeftOpen, 0);
    DestroyCommonDialogs();
    fs::remove_all(Folder);
  }
  std::string Path(const std::string& name) const { return (Folder / name).string(); }

  // Shows the report with a driver that runs the test's steps, then closes.
  void InReport(const std::function<void()>& steps) {
    // Tag 3 is the report mode; ReportChecksum and ReportBody tell its buttons the two parts of
    // the text, and Button7 closes it once the steps are done, so ShowText returns.
    ReportChecksum = Checksum;
    ReportBody = Body;
    Form4->Tag = 3;
    Script.Then([&](QDialog&) {
      steps();
      Form4->Button7->click();
    });
    Form4->ShowText(Checksum + Body);
  }
  static std::string Memo() { return FromQText(Form4->m1->toPlainText()); }
};

TEST_F(InfoTest, TagChoosesTheControlsAndClosingReturnsToNormal) {
  struct Row {
    int tag;
    bool autoClose;
    std::vector<const char*> shown, hidden;
    const char* focus;
    bool wrap;
  };
  // Rows: with auto-close on, mode 0 shows Panel1 instead of Button1; mode 3 shows the report
  // buttons and turns wrapping off; focus goes to the copy or close button where one is shown,
  // otherwise to ButtonNil.
  const Row rows[] = {
      {0, true, {"CheckBox1", "Panel1"}, {"Button1", "BtnKopiuj", "Button4", "Button7"}, "ButtonNil", true},
      {0, false, {"CheckBox1", "Button1"}, {"Panel1", "BtnKopiuj", "Button7"}, "ButtonNil", true},
      {1, true, {"CheckBox1", "Panel1", "BtnKopiuj"}, {"Button1", "Button4"}, "BtnKopiuj", true},
      {3, true, {"Button4", "Button5", "Button6", "Button7"}, {"CheckBox1", "Panel1", "Button1"}, "Button7", false},
      {4, true, {"Button1"}, {"CheckBox1", "Panel1", "BtnKopiuj", "Button4"}, "ButtonNil", true},
  };
  for (const Row& r : rows) {
    Form4->CheckBox1->setChecked(r.autoClose);
    // setChecked alone does not run the handler, so the new auto-close setting is applied by
    // calling it.
    Form4->CheckBox1Click();
    Form4->Tag = r.tag;
    Script.Then([&](QDialog& d) {
      for (const char* name : r.shown) EXPECT_TRUE(d.findChild<QWidget*>(name)->isVisible()) << r.tag << name;
      for (const char* name : r.hidden) EXPECT_FALSE(d.findChild<QWidget*>(name)->isVisible()) << r.tag << name;
      EXPECT_EQ(d.focusWidget(), d.findChild<QWidget*>(r.focus)) << r.tag;
      EXPECT_EQ(Form4->m1->lineWrapMode() == QPlainTextEdit::WidgetWidth, r.wrap);
      EXPECT_EQ(Memo(), "line 1\r\nline 2");
      // Escape closes the window in every mode; afterwards Tag must be 0 and the memo empty, so
      // each row starts from the normal state.
      QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
    });
    Form4->ShowText("line 1\r\nline 2");
    EXPECT_EQ(Form4->Tag, 0);
    EXPECT_TRUE(Form4->m1->toPlainText().isEmpty());
    EXPECT_TRUE(Form4->BtnKopiuj->isHidden());
    EXPECT_TRUE(Form4->Button4->isHidden());
  }
}

TEST_F(InfoTest, ShowInfoTextUsesTheModeAndResetsIt) {
  Form4->Tag = 4;
  int shownTag = -1;
  Script.Then([&](QDialog&) {
    // Mode 4 is recognised by Button1 being visible while Panel1 is hidden.
    shownTag = Form4->Button1->isVisible() && !Form4->Panel1->isVisible() ? 4 : 0;
    Form4->Button1->click();
  });
  ShowInfoText("Command line parameters");
  EXPECT_EQ(shownTag, 4);
  EXPECT_EQ(Form4->Tag, 0);

  // While this interface exists, ShowInfoText records the text and mode instead of opening the
  // window, yet still resets Tag.
  TScriptedInterface ui;  // without the window the text and mode are still handed over
  Form4->Tag = 1;
  ShowInfoText("help");
  ASSERT_EQ(ui.InfoTexts.size(), 1u);
  EXPECT_EQ(ui.InfoTexts[0].Text, "help");
  EXPECT_EQ(ui.InfoTexts[0].Tag, 1);
  EXPECT_EQ(Form4->Tag, 0);
}

TEST_F(InfoTest, AutoCloseNeedsTheMouseOverTheWindowFirst) {
  // afterTextThenPanel starts true so that a step that never runs fails the check.
  bool afterPanelOnly = false, afterTextThenPanel = true;
  Script.Then([&](QDialog& d) {
    // Reaching the panel without first passing over the text leaves the window open.
    MoveMouseOver(Form4->Panel1);
    afterPanelOnly = d.isVisible();
    MoveMouseOver(Form4->m1->viewport());
    MoveMouseOver(Form4->Panel1);
    afterTextThenPanel = d.isVisible();
  });
  Form4->ShowText("Help text");
  EXPECT_TRUE(afterPanelOnly);
  EXPECT_FALSE(afterTextThenPanel);
}

TEST_F(InfoTest, SaveThenCompareIsIdentical) {
  TScriptedInterface ui;
  // The preset name is what the save dialog proposes; after saving, ReportSaveName holds the
  // chosen name with the extension the report filter added.
  ReportSaveName = Path("notes.txt.zlks");
  InReport([&] {
    ui.ChooseFile(Path("sums"));
    Form4->Button4->click();
    EXPECT_EQ(ui.FileDialogs.back().FileName, Path("notes.txt.zlks")) << "the save dialog proposes the last name";
    EXPECT_EQ(ReportSaveName, Path("sums.zlks"));
    EXPECT_EQ(ReadAll(Path("sums.zlks")),
              Checksum + "\r\n\r\nThis is the Qelm-MAC checksum computed for file:\r\n\r\nnotes.txt\r\n");
    // Saving also sets the open dialog's name, so a following compare offers the file just
    // written.
    EXPECT_EQ(Form4->OpenDialog1.FileName, Path("sums.zlks"));

    ui.ChooseFile(Form4->OpenDialog1.FileName);
    Form4->Button5->click();
    EXPECT_NE(ReportCompare.find("is IDENTICAL to the checksum read from file\r\n\r\n" + Path("sums.zlks")),
              std::string::npos);
    // The comparison result is placed between the checksum and the body, and focus moves to the
    // close button.
    EXPECT_EQ(Memo(), Checksum + ReportCompare + Body);
    EXPECT_EQ(Form4->focusWidget(), Form4->Button7);

    // Saving again shows the report without the comparison.
    ui.ChooseFile(Path("again.ZLKS"));
    Form4->Button4->click();
    EXPECT_EQ(Memo(), Checksum + Body);
    EXPECT_TRUE(ReportCompare.empty());
    EXPECT_TRUE(fs::exists(Path("again.ZLKS")));
  });
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(ui.Unanswered, 0);
}

TEST_F(InfoTest, CompareReadsOnlyTheFirstLine) {
  struct Row { std::string content; bool identical; };
  // Only the first line counts, and text after a space on that line is ignored; a shortened
  // checksum, lower-case hex or an empty file all compare as different.
  const Row rows[] = {
      {Checksum + "\r\nanything", true},
      {Checksum + " and more\r\n", true},
      {Checksum.substr(0, 58) + "\r\n", false},
      {"3a" + Checksum.substr(2) + "\r\n", false},
      {"", false},
  };
  TScriptedInterface ui;
  InReport([&] {
    for (const Row& r : rows) {
      std::ofstream(Path("r.zlks"), std::ios::binary) << r.content;
      ui.ChooseFile(Path("r"));  // the report filter adds the extension
      Form4->Button5->click();
      EXPECT_EQ(ReportLoadName, Path("r.zlks"));
      EXPECT_EQ(ReportCompare.find("IDENTICAL") != std::string::npos, r.identical) << r.content;
      EXPECT_EQ(ReportCompare.find("DIFFERENT") != std::string::npos, !r.identical) << r.content;
    }
    // A file that cannot be read clears the comparison, restores the plain report and gives one
    // error message.
    ui.ChooseFile(Path("missing.zlks"));
    Form4->Button5->click();
    EXPECT_TRUE(ReportCompare.empty());
    EXPECT_EQ(Memo(), Checksum + Body);
  });
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error reading from file " + Path("missing.zlks") + "."});
}

TEST_F(InfoTest, SaveAsksBeforeReplacingAndKeepsTheFileOnCancel) {
  TScriptedInterface ui;
  const std::string name = Path("old.zlks");
  std::ofstream(name, std::ios::binary) << "previous\r\n";
  // The file is made read-only, yet answering Yes still replaces its content.
  chmod(name.c_str(), 0444);
  InReport([&] {
    ui.ChooseFile(name);
    // Cancel at the overwrite question leaves the old content untouched.
    ui.Answer({mbCancel});
    Form4->Button4->click();
    EXPECT_EQ(ReadAll(name), "previous\r\n");

    ui.ChooseFile(name);
    ui.Answer({mbYes});
    Form4->Button4->click();
    EXPECT_EQ(ReadAll(name).substr(0, Checksum.size() + 2), Checksum + "\r\n");

    // With "All files" no extension is added.
    ui.ChooseFile(Path("plain"), 2);
    Form4->Button4->click();
    EXPECT_TRUE(fs::exists(Path("plain")));

    // A missing folder makes the save fail with an error message; the cancelled file dialog after
    // it saves nothing and asks nothing.
    ui.ChooseFile(Path("gone/x.zlks"));
    Form4->Button4->click();

    ui.CancelFile();
    Form4->Button4->click();
  });
  // Three messages: the two overwrite questions and the write error.
  ASSERT_EQ(ui.Messages.size(), 3u);
  EXPECT_EQ(ui.Messages[0].Text, "File " + name + " already exists. Overwrite it?");
  EXPECT_EQ(ui.Messages[0].Buttons, mbYes | mbCancel);
  EXPECT_EQ(ui.Messages[0].Kind, mkCaution);
  EXPECT_EQ(ui.Messages[2].Text, "Error in writing to file " + Path("gone/x.zlks") + ".");
  EXPECT_EQ(ui.Messages[2].Kind, mkError);
  // Nothing but the reports in the folder: no temporary files left over.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 2);
}

TEST_F(InfoTest, CopyTakesTheWholeTextAndFocusesCloseOnlyWhereItIsShown) {
  InReport([&] {
    // Copying clears any stale comparison result.
    ReportCompare = "stale";
    Form4->Button6->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ToQText(Checksum + Body));
    EXPECT_TRUE(ReportCompare.empty());
    EXPECT_EQ(Form4->focusWidget(), Form4->Button7);
  });

  // In mode 1 the copy button is shown and keeps focus, and the clipboard gets "\n" line breaks;
  // Button1 is hidden here, so its handler is called directly.
  Form4->Tag = 1;
  Script.Then([](QDialog& d) {
    Form4->BtnKopiuj->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Failed:\n/a\n/b");
    EXPECT_EQ(d.focusWidget(), Form4->BtnKopiuj);
    Form4->Button1Click();
  });
  Form4->ShowText("Failed:\r\n/a\r\n/b");
}

}  // namespace
