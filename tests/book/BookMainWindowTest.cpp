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
