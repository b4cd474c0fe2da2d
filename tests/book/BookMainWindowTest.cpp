// The book from the main window: its book buttons, the editor holding a book
// document, "Encrypt document", closing and quitting with a changed document,
// /OPENB and a dropped book. The book window is played by modal scripts.
#include "book/Unitb.h"
#include "mainwindow/SelDirUnit.h"
#include "tests/book/BookFixture.h"

#include "app/SettingsFile.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainList.h"
#include "text/EncryptedText.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace booktest;

class BookMainWindowTest : public BookTest {
public:
  void SetUp() override {
    TestApplication();
    ResetMainListUnit();
    ResetFileListUnit();
    ResetEncryptedTextUnit();
    ResetSettingsState();
    form = std::make_unique<TForm1>();
    form->show();
    form->BitBtn27Click();  // text mode
  }
  void TearDown() override { form.reset(); }

  std::string Editor() const { return FromQ(form->Memo1->toPlainText()); }
  std::string Group() const { return FromQ(form->GroupBox1->title()); }
  bool Shown(QWidget* w) const { return w->isVisibleTo(form.get()); }

  // Book window drivers.
  static TFormb& Window(QDialog& d) { return static_cast<TFormb&>(d); }
  static void Press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(w, static_cast<Qt::Key>(key), modifiers);
  }
  // Opens the document titled title from the book window.
  static TModalScript::TDriver OpenDocumentNamed(const std::string& title) {
    return [title](QDialog& d) {
      for (TBookDocument& doc : BookDocuments)
        if (doc.Title.View() == title) Window(d).SelectDocument(&doc);
      Window(d).BitBtn47Click(true);
    };
  }

  std::unique_ptr<TForm1> form;
};

TEST_F(BookMainWindowTest, NewBookWrittenAndClosedFromTheMainWindow) {
  EXPECT_TRUE(Shown(form->BitBtnb2));
  EXPECT_FALSE(Shown(form->BitBtnb22));

  // " Book" without a book starts a new one; Enter on "Document 1" opens it.
  TModalScript script;
  script.Then([](QDialog& d) { Window(d).BitBtn47Click(); });
  form->BitBtnb1Click();
  EXPECT_EQ(script.Shown, 1);
  EXPECT_EQ(Group(), " Document 1 ");
  EXPECT_TRUE(Shown(form->BitBtnb22) && form->BitBtnb22->isEnabled());
  EXPECT_FALSE(Shown(form->BitBtnb2));
  EXPECT_FALSE(Shown(form->BitBtn18));  // the book document's controls
  EXPECT_TRUE(Shown(form->BitBtnCop1));

  form->Memo1->setPlainText("line one\nline two");
  ui.ChooseFile(temp / "notes");
  keys.Enter({"alpha"});
  keys.Enter({"alpha"});
  form->BitBtnb22Click();
  EXPECT_EQ(BookFileName, temp / "notes.zlkb");
  EXPECT_FALSE(form->BitBtnb22->isEnabled());

  // An edit enables "Encrypt document" again; quitting asks first.
  form->Memo1->appendPlainText("line three");
  EXPECT_EQ(DocumentState, 1);
  EXPECT_TRUE(form->BitBtnb22->isEnabled());
  ui.Answer({mbCancel});
  bool canClose = true;
  form->FormCloseQuery(canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(ui.MessageTexts().back(), "Document Document 1 was changed. Save changes?");

  // Closing the book saves on Yes, then the editor is plain again.
  ui.Answer({mbYes});
  form->CloseBookToTextMode();
  EXPECT_TRUE(BookFileName.empty());
  EXPECT_EQ(Editor(), "");
  EXPECT_EQ(Group(), " Text to Encrypt or Decrypt ");
  EXPECT_TRUE(Shown(form->BitBtn18));
  EXPECT_TRUE(Shown(form->BitBtnb2));

  ResetBookCommandsUnit();
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Text(Document("Document 1")), "line one\r\nline two\r\nline three");
}

TEST_F(BookMainWindowTest, StartSwitchOpensTheBookWindow) {
  Create("alpha", {{"1", "Work"}}, {{"", "a", "first\r\nsecond"}, {"1", "b", "in work"}});
  ResetBookCommandsUnit();
  TModalScript script;
  script.Then(OpenDocumentNamed("a"));
  keys.Enter({"alpha"});
  OpenSwitch = switchOpenBook;
  form->OpenBookAtStart(Book());
  EXPECT_EQ(script.Shown, 1);
  EXPECT_EQ(OpenSwitch, switchNone);
  EXPECT_EQ(Editor(), "first\nsecond");
  EXPECT_EQ(Group(), " a ");
  EXPECT_FALSE(form->BitBtnb22->isEnabled());
  EXPECT_EQ(FromQ(form->BitBtn8->text()), " Close");

  // A failed opening leaves no book and no window.
  TTempFolder::Write(Book(), "short");
  ResetBookCommandsUnit();
  form->CloseBookToTextMode();
  form->OpenBookAtStart(Book());
  EXPECT_EQ(script.Shown, 1);
  EXPECT_TRUE(BookFileName.empty());
  EXPECT_EQ(ui.MessageTexts().back(), Book() + " is not a correct book file");
}

TEST_F(BookMainWindowTest, DroppedBookAsksAboutTheChangedDocumentFirst) {
  Create("alpha", {}, {{"", "a", "text a"}});
  const std::string second = temp / "second.zlkb";
  std::filesystem::copy_file(Book(), second);
  ResetBookCommandsUnit();
  TModalScript script;
  script.Then(OpenDocumentNamed("a"));
  keys.Enter({"alpha"});
  form->FormDropFiles({Book()});
  EXPECT_EQ(Editor(), "text a");
  form->Memo1->setPlainText("changed a");

  // Cancel keeps the book and the text; the dropped book is not opened.
  ui.Answer({mbCancel});
  form->FormDropFiles({second});
  EXPECT_EQ(BookFileName, Book());
  EXPECT_EQ(Editor(), "changed a");
  EXPECT_EQ(script.Shown, 1);

  // No gives the change up and opens the other book.
  ui.Answer({mbNo});
  keys.Enter({"alpha"});
  script.Then([](QDialog& d) { d.reject(); });
  form->FormDropFiles({second});
  EXPECT_EQ(BookFileName, second);
  EXPECT_EQ(script.Shown, 2);
  ResetBookCommandsUnit();
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Text(Document("a")), "text a");
}

// The book keys of text mode, typed into the editor while a changed document
// of the book is open: each asks before it gives the change up, and stays
// when the answer is Cancel.
TEST_F(BookMainWindowTest, BookShortcutsOfTheEditorAskBeforeLeavingAChange) {
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    int32_t answer;  // 0: nothing is asked
    bool windowShown;
    bool bookOpen;
    bool documentOpen;
    std::string saved;  // text of "a" in the file afterwards
  };
  const auto ctrl = Qt::ControlModifier;
  const std::vector<Row> rows = {
      {"Ctrl + D, Cancel", Qt::Key_D, ctrl, mbCancel, false, true, true, "text a"},
      {"Ctrl + D, No", Qt::Key_D, ctrl, mbNo, false, true, false, "text a"},
      {"Ctrl + D, Yes", Qt::Key_D, ctrl, mbYes, false, true, false, "changed a"},
      {"Ctrl + G", Qt::Key_G, ctrl, 0, false, true, true, "changed a"},
      {"Ctrl + Y, Cancel", Qt::Key_Y, ctrl, mbCancel, false, true, true, "text a"},
      {"Ctrl + Y, Yes", Qt::Key_Y, ctrl, mbYes, false, false, false, "changed a"},
      {"Ctrl + R, Cancel", Qt::Key_R, ctrl, mbCancel, false, true, true, "text a"},
      {"Ctrl + R, No", Qt::Key_R, ctrl, mbNo, true, true, true, "text a"},
      {"Shift + Space, Cancel", Qt::Key_Space, Qt::ShiftModifier, mbCancel, false, true, true, "text a"},
      {"Shift + Space, Yes", Qt::Key_Space, Qt::ShiftModifier, mbYes, true, true, true, "changed a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetBookCommandsUnit();
    std::filesystem::remove(Book());
    Create("alpha", {}, {{"", "a", "text a"}});
    ResetBookCommandsUnit();
    TModalScript script;
    script.Then(OpenDocumentNamed("a"));
    keys.Enter({"alpha"});
    form->FormDropFiles({Book()});
    ASSERT_EQ(Group(), " a ");
    form->Memo1->setPlainText("changed a");
    ui.Messages.clear();
    ui.Answers.clear();
    if (row.answer) ui.Answer({row.answer});
    script.Then([](QDialog& d) { d.reject(); });

    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, static_cast<Qt::Key>(row.key), row.modifiers);

    EXPECT_EQ(ui.MessageTexts(), row.answer ? std::vector<std::string>{"Document a was changed. Save changes?"}
                                            : std::vector<std::string>{});
    EXPECT_EQ(script.Shown, row.windowShown ? 2 : 1);
    EXPECT_EQ(!BookFileName.empty(), row.bookOpen);
    EXPECT_EQ(OpenDocument != nullptr, row.documentOpen);
    EXPECT_EQ(Group(), row.documentOpen ? " a " : PlainTextCaption);
    if (row.bookOpen) {
      EXPECT_EQ(Editor(), "changed a");  // the text stays unless the book closes
    }
    ResetBookCommandsUnit();
    ASSERT_EQ(Reopen("alpha"), brOpened);
    EXPECT_EQ(Text(Document("a")), row.saved);
    form->CloseBookToTextMode();
  }
}

TEST_F(BookMainWindowTest, BookButtonHints) {
  const std::vector<std::pair<QPushButton*, std::string>> rows = {
      {form->BitBtnb0, "Ctrl + R"}, {form->BitBtnb1, "Ctrl + R"}, {form->BitBtnb2, "Ctrl + R"}, {form->BitBtnb22, "Ctrl + G"}};
  for (const auto& [button, hint] : rows) EXPECT_EQ(FromQ(button->toolTip()), hint) << FromQ(button->objectName());
}

TEST_F(BookMainWindowTest, FailedSaveKeepsTheDocumentOpenAndChanged) {
  Create("alpha", {}, {{"", "a", "text a"}});
  ResetBookCommandsUnit();
  TModalScript script;
  script.Then(OpenDocumentNamed("a"));
  keys.Enter({"alpha"});
  form->FormDropFiles({Book()});
  form->Memo1->setPlainText("changed a");
  const std::string before = Read();
  SetBookFaultHook([](TBookFault stage) { return stage == bfRename; });
  form->BitBtnb22Click();
  SetBookFaultHook(nullptr);
  EXPECT_TRUE(Read() == before);
  EXPECT_EQ(BookFileName, Book());
  EXPECT_EQ(Editor(), "changed a");
  EXPECT_EQ(Group(), " a ");
  EXPECT_TRUE(form->BitBtnb22->isEnabled());
  form->BitBtnb22Click();
  ResetBookCommandsUnit();
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Text(Document("a")), "changed a");
}

}  // namespace
