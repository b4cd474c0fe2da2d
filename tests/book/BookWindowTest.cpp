// The book window with real widgets on the offscreen platform, driven through
// its handlers and keys; keys, questions and file dialogs answer from scripts.
#include "book/Unitb.h"
#include "tests/book/BookFixture.h"
#include "tests/dialogs/FileDialogDriver.h"

#include "app/SettingsFile.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace booktest;

// Each test gets a new book window sized 900 x 600, built after the test application is set up.
// TearDown first clears the fault hook that a test may have set, so later tests are unaffected
// even when a failed assertion leaves early, and then deletes the form.
class BookWindowTest : public BookTest {
public:
  void SetUp() override {
    TestApplication();
    Form = new TFormb;
    Form->resize(900, 600);
  }
  void TearDown() override {
    SetBookFaultHook(nullptr);
    delete Form;
  }

  // Folders Work (1) with Old (1\1) and Plans (2); documents in the main
  // folder and in Work; the window shows it as if opened from the dialog.
  void OpenSample() {
    // The state is reset both before the book is built and after it, so the window's open starts
    // from the reset state and not from what Create left behind.
    ResetBookCommandsUnit();
    Create("alpha", {{"1", "Work"}, {"1\\1", "Old"}, {"2", "Plans"}},
           {{"", "beta", "text beta"}, {"", "Alpha", "text alpha"}, {"1", "inner", "text inner"}});
    ResetBookCommandsUnit();
    Show();
    // The key queued here must match the first argument given to Create, which is the key the book
    // was made under. Reopen and later opens use it the same way.
    keys.Enter({"alpha"});
    // Mode 3 opens the path it is given, as the start switch does, while mode 0 asks through the
    // open dialog. ASSERT only leaves this helper, so callers must check HasFailure themselves.
    ASSERT_EQ(Form->UserOpenBook(3, Book()), 0);
  }

  // Focus moves only inside the active window.
  void Show() {
    Form->show();
    Form->activateWindow();
    // Key() relies on setFocus, and setFocus only takes effect once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  }

  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The focus events are delivered before the key is sent, so handlers that depend on which list
    // is active see the new focus. The key is a plain int, so table rows can hold it, and it is
    // cast back here.
    target->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  // The form is owned by the fixture through this raw pointer and deleted in TearDown.
  TFormb* Form = nullptr;
  // It records what the window hands over: the opened document's text and caption, whether the
  // window closed with a document, and whether encryption is enabled.
  TFakeBookHost host;
};

TEST_F(BookWindowTest, OpenedBookShowsTheMainFolder) {
  OpenSample();
  EXPECT_EQ(FromQ(Form->windowTitle()), " Encrypted book - " + Book());
  // Each row reads as "title|number", with "|marked" added when the document is marked. Numbers
  // follow the order of creation, so beta, made first, is 1 and Alpha is 2. Old is missing from
  // the folder rows because its id 1\1 puts it inside Work.
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"Alpha|2", "beta|1"}));
  EXPECT_EQ(Form->FolderRows(), (std::vector<std::string>{"Plans", "Work"}));
  EXPECT_EQ(FromQ(Form->Editf->text()), "Main Folder");
  EXPECT_EQ(Form->CaptionOfColumn(Form->Listb, 0), "Document  #");
  EXPECT_EQ(Form->CaptionOfColumn(Form->Listb, 1), "No");
  EXPECT_TRUE(Form->menuChangeKey->isEnabled());

  // Into Work and back: the up row names the shown folder, going up selects
  // the folder just left.
  Form->SelectFolderRow(1);
  Key(Form->Listf, Qt::Key_Return);
  // Inside a sub-folder, row 0 is the up row, so Old is row 1 here. The same holds in the
  // reorganising test.
  EXPECT_EQ(Form->FolderRows(), (std::vector<std::string>{" . . (Work)", "Old"}));
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"inner|1"}));
  EXPECT_EQ(FromQ(Form->Editf->text()), "Work");
  Key(Form->Listf, Qt::Key_Backspace);
  EXPECT_EQ(CurrentBookFolder.View(), "");
  EXPECT_EQ(Form->SelectedFolder()->Name.View(), "Work");
  // A second Backspace leaves the main folder and its rows as they were.
  Key(Form->Listf, Qt::Key_Backspace);  // nothing above the main folder
  EXPECT_EQ(Form->FolderRows(), (std::vector<std::string>{"Plans", "Work"}));
}

// In the real open dialog a book's name typed without ".zlkb" opens it.
TEST_F(BookWindowTest, OpenTakesANameTypedWithoutItsExtension) {
  Create("alpha", {}, {{"", "beta", "text beta"}});
  ResetBookCommandsUnit();
  // The sample book is notes.zlkb in the temporary folder, as the link test below also shows, so
  // typing "notes" names it without its extension.
  OpenDialogb.InitialDir = temp.Path();
  // The real file dialog is used here instead of a scripted choice, so the typed name goes through
  // the dialog's own acceptance.
  TRealFileDialogs real(ui);
  TModalScript script;
  script.Then([](QDialog& d) { TypeIntoFileDialog(d, "notes"); });
  keys.Enter({"alpha"});
  EXPECT_EQ(Form->UserOpenBook(0, ""), 0);
  EXPECT_EQ(script.LeftOpen, 0) << "the dialog refused the name";
  EXPECT_EQ(BookFileName, Book());
}

// Every row starts from a freshly opened sample, with Work selected among the folders, Alpha
// selected among the documents and the document list focused. The row's key is then sent to its
// target and its check runs.
TEST_F(BookWindowTest, KeyTable) {
  struct Row {
    const char* name;
    std::function<QWidget*(TFormb&)> target;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void(BookWindowTest&)> check;
  };
  // A target is a function rather than a widget, so a row can prepare state, as the phrase row
  // does, after the common set-up and before its key.
  const auto docs = [](TFormb& f) -> QWidget* { return f.Listb; };
  const auto folders = [](TFormb& f) -> QWidget* { return f.Listf; };
  const std::vector<Row> rows = {
      {"Space marks the selected document", docs, Qt::Key_Space, Qt::NoModifier,
       [](BookWindowTest& t) { EXPECT_EQ(t.Form->DocumentRows()[0], "Alpha|2|marked"); }},
      {"Space on a folder marks what is in it", folders, Qt::Key_Space, Qt::NoModifier,
       [](BookWindowTest& t) {
         EXPECT_EQ(t.Form->FolderRows(), (std::vector<std::string>{"Plans", "Work|marked"}));
         EXPECT_EQ(t.Document("inner").Status, bsMarked);
       }},
      {"Shift + Space puts marked rows on top", docs, Qt::Key_Space, Qt::ShiftModifier,
       [](BookWindowTest& t) {
         EXPECT_TRUE(MarkedOnTop);
         EXPECT_EQ(t.Form->CaptionOfColumn(t.Form->Listb, 0), "Document  #  |  marked at the top");
         EXPECT_EQ(t.Form->CaptionOfColumn(t.Form->Listf, 0), "Folder  |  marked at the top");
       }},
      {"Ctrl + A selects every row, Space then marks them all", docs, Qt::Key_A, Qt::ControlModifier,
       [](BookWindowTest& t) {
         EXPECT_EQ(t.Form->SelectedDocuments().size(), 2u);
         t.Key(t.Form->Listb, Qt::Key_Space);
         EXPECT_EQ(t.Form->DocumentRows(), (std::vector<std::string>{"Alpha|2|marked", "beta|1|marked"}));
         EXPECT_EQ(t.Form->SelectedDocuments().size(), 2u);
       }},
      {"Right arrow goes to the folders", docs, Qt::Key_Right, Qt::NoModifier,
       [](BookWindowTest& t) { EXPECT_FALSE(t.Form->DocumentsActive()); }},
      {"Insert proposes a title", docs, Qt::Key_Insert, Qt::NoModifier,
       [](BookWindowTest& t) {
         // The number 3 follows the main folder's two documents, 1 and 2. The folder proposal "New
         // Folder 3" likewise follows Work and Plans.
         EXPECT_EQ(FromQ(t.Form->Editb->text()), "Document 3");
         EXPECT_TRUE(t.Form->EditHoldsUserText());
       }},
      {"Insert on the folders proposes a name", folders, Qt::Key_Insert, Qt::NoModifier,
       [](BookWindowTest& t) { EXPECT_EQ(FromQ(t.Form->Editb->text()), "New Folder 3"); }},
      {"Ctrl + M starts renaming", docs, Qt::Key_M, Qt::ControlModifier,
       [](BookWindowTest& t) {
         EXPECT_TRUE(t.Form->RenameMode());
         EXPECT_EQ(FromQ(t.Form->Editb->text()), "Alpha");
       }},
      {"Enter opens the document and closes the window", docs, Qt::Key_Return, Qt::NoModifier,
       [](BookWindowTest& t) {
         EXPECT_EQ(t.host.Text.View(), "text alpha");
         EXPECT_EQ(t.host.Caption, " Alpha ");
         EXPECT_FALSE(t.Form->isVisible());
         EXPECT_TRUE(t.host.ClosedWithDocument);
       }},
      {"Ctrl + F with no phrase goes to the phrase", docs, Qt::Key_F, Qt::ControlModifier,
       [](BookWindowTest& t) { EXPECT_EQ(QApplication::focusWidget(), t.Form->Edits); }},
      {"Esc closes the window", docs, Qt::Key_Escape, Qt::NoModifier,
       [](BookWindowTest& t) { EXPECT_FALSE(t.Form->isVisible()); }},
      {"Shift + Esc closes the book", folders, Qt::Key_Escape, Qt::ShiftModifier,
       [](BookWindowTest& t) {
         EXPECT_TRUE(BookFileName.empty());
         EXPECT_FALSE(t.Form->isVisible());
       }},
      {"Ctrl + Y closes the book from the title line", [](TFormb& f) -> QWidget* { return f.Editf; }, Qt::Key_Y,
       Qt::ControlModifier, [](BookWindowTest&) { EXPECT_TRUE(BookFileName.empty()); }},
      {"Esc in a phrase empties it first", [](TFormb& f) -> QWidget* {
         f.Edits->setText("abc");
         return f.Edits;
       },
       Qt::Key_Escape, Qt::NoModifier,
       [](BookWindowTest& t) {
         EXPECT_TRUE(t.Form->Edits->text().isEmpty());
         EXPECT_TRUE(t.Form->isVisible());
       }},
  };
  // The book file is removed so each row's Create builds it from nothing. Rows that close or
  // change the book then leave no trace, and neither does the text a previous row opened, which is
  // wiped.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(Book());
    host.Text.Wipe();
    OpenSample();
    // When OpenSample has failed, the loop stops here instead of sending keys to a window that
    // never opened.
    if (HasFailure()) return;
    Form->SelectFolderRow(1);
    Form->Listb->setFocus();
    Form->SelectDocument(&Document("Alpha"));
    QWidget* target = row.target(*Form);
    Key(target, row.key, row.modifiers);
    row.check(*this);
  }
}

TEST_F(BookWindowTest, ShownAgainTheWindowKeepsRowsSelectionAndEditLine) {
  OpenSample();
  Key(Form->Listb, Qt::Key_A, Qt::ControlModifier);
  Form->SelectFolderRow(1);
  Key(Form->Listf, Qt::Key_Insert);  // a folder name proposed in the edit line
  ASSERT_EQ(FromQ(Form->Editb->text()), "New Folder 3");
  // The window is closed through the menu and then shown again, and the events are processed so
  // any handling done on showing runs before the checks.
  Form->menuCloseWindow->trigger();
  ASSERT_FALSE(Form->isVisible());
  Show();
  QCoreApplication::processEvents();
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"Alpha|2", "beta|1"}));
  EXPECT_EQ(Form->SelectedDocuments().size(), 2u);
  ASSERT_NE(Form->SelectedFolder(), nullptr);
  EXPECT_EQ(Form->SelectedFolder()->Name.View(), "Work");
  EXPECT_EQ(FromQ(Form->Editb->text()), "New Folder 3");
  EXPECT_TRUE(Form->EditHoldsUserText());
}

TEST_F(BookWindowTest, NewBookFromTheEditLineToTheFirstSave) {
  ResetBookCommandsUnit();
  Show();
  // A new book has no file yet, so the title says "new" and the first proposal is "Document 1".
  Form->UserNewBook();
  EXPECT_EQ(FromQ(Form->windowTitle()), " Encrypted book - new");
  EXPECT_EQ(FromQ(Form->Editb->text()), "Document 1");
  EXPECT_FALSE(Form->BitBtn4->isEnabled());
  EXPECT_FALSE(Form->menuChangeKey->isEnabled());
  Key(Form->Editb, Qt::Key_Return);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(host.EncryptEnabled);
  EXPECT_EQ(host.Caption, " Document 1 ");

  host.Text = "first words";
  DocumentState = 1;
  // The file dialog answers "diary" without an extension. The book is saved as diary.zlkb, while
  // the dialog had proposed the name "book".
  ui.ChooseFile(temp / "diary");
  // The key is queued twice, once for each time the save asks for it.
  keys.Enter({"k1"});
  keys.Enter({"k1"});
  ASSERT_EQ(Form->UserSzyfrujRozdzial(opSaveDocument), 0);
  EXPECT_EQ(ui.FileDialogs.back().FileName, "book");
  EXPECT_EQ(BookFileName, temp / "diary.zlkb");
  EXPECT_FALSE(host.EncryptEnabled);
  EXPECT_TRUE(Form->BitBtn4->isEnabled());

  // The next new book is proposed beside it.
  Form->NewBookClick();
  host.Text = "x";
  Show();
  Key(Form->Editb, Qt::Key_Return);
  // Cancelling the file dialog makes the save return 1 instead of 0. The proposal, book1 in the
  // same folder, shows that the next name steps past the one already used there.
  ui.CancelFile();
  EXPECT_EQ(Form->UserSzyfrujRozdzial(opSaveDocument), 1);
  EXPECT_EQ(ui.FileDialogs.back().FileName, temp / "book1");
}

// Until a new book is first saved, "New book" and "Close document" are
// disabled, and so are their keys.
TEST_F(BookWindowTest, KeysOfDisabledFileItemsDoNothing) {
  ResetBookCommandsUnit();
  Show();
  Form->UserNewBook();
  ASSERT_FALSE(Form->menuNewBook->isEnabled());
  ASSERT_FALSE(Form->menuCloseDocument->isEnabled());
  Form->Editb->setText("Diary");
  // Ctrl + B would start a new book and propose "Document 1"; since the item is disabled, the
  // typed "Diary" stays.
  Key(Form->Editb, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(FromQ(Form->Editb->text()), "Diary");  // no fresh book's "Document 1"
  Key(Form->Editb, Qt::Key_Return);
  ASSERT_NE(OpenDocument, nullptr);
  Show();
  // Ctrl + D, the disabled "Close document", neither hides the window nor drops the open document.
  Key(Form->Listb, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(Form->isVisible());
  ASSERT_NE(OpenDocument, nullptr);
  EXPECT_EQ(OpenDocument->Title.View(), "Diary");
}

TEST_F(BookWindowTest, CreateRenameAndDeleteFromTheWindow) {
  OpenSample();
  // A new folder from the edit line.
  Form->Listf->setFocus();
  // BitBtn4 creates a folder here only because the folder list has focus, as the help test below
  // also shows.
  Form->BitBtn4Click();
  Form->Editb->setText("Archive");
  Key(Form->Editb, Qt::Key_Return);
  EXPECT_EQ(Form->FolderRows(), (std::vector<std::string>{"Archive", "Plans", "Work"}));
  // A clash is refused.
  Form->BitBtn4Click();
  Form->Editb->setText("archive");
  // "archive" clashes with "Archive", so folder names are compared without regard to case.
  Key(Form->Editb, Qt::Key_Return);
  EXPECT_EQ(ui.MessageTexts().back(), "Folder archive already exists");

  // Rename a document; a case-only rename of a saved one is refused silently.
  Form->Listb->setFocus();
  Form->SelectDocument(&Document("beta"));
  Form->BitBtn3Click();
  Form->Editb->setText("Gamma");
  Key(Form->Editb, Qt::Key_Return);
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"Alpha|2", "Gamma|1"}));
  const size_t shown = ui.Messages.size();
  Form->SelectDocument(&Document("Gamma"));
  Form->BitBtn3Click();
  Form->Editb->setText("GAMMA");
  Key(Form->Editb, Qt::Key_Return);
  // The refused case-only rename keeps the window in rename mode, and the message count is
  // unchanged.
  EXPECT_TRUE(Form->RenameMode());
  EXPECT_EQ(ui.Messages.size(), shown);

  // Delete the marked document after Yes.
  Form->Listb->setFocus();
  Form->SelectDocument(&Document("Alpha"));
  Key(Form->Listb, Qt::Key_Space);
  // The Yes answer is queued before the key, because the question comes up inside the key's
  // handler.
  ui.Answer({mbYes});
  Key(Form->Listb, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(ui.Messages.back().Text, "Are you sure to DELETE  1  selected document?");
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"Gamma|1"}));

  ResetBookCommandsUnit();
  EXPECT_EQ(Reopen("alpha"), brOpened);
  // Tree rows read as F id name for folders and D folder number title = text for documents. The
  // main folder's empty id gives the double space. Archive got id 3 and Gamma kept beta's number
  // and text.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"F 1 Work", "F 1\\1 Old", "F 2 Plans", "F 3 Archive",
                                              "D  1 Gamma = text beta", "D 1 1 inner = text inner"}));
}

TEST_F(BookWindowTest, ReorganiseAndReKeyWithTheKeys) {
  OpenSample();
  // Mark beta, go into Work and move it there, copy inner beside it.
  Form->SelectDocument(&Document("beta"));
  Key(Form->Listb, Qt::Key_Space);
  Form->SelectFolderRow(1);
  Key(Form->Listf, Qt::Key_Return);
  // Ctrl + Shift + V moves the marked beta into Work, where it takes number 2 after inner's 1.
  // Ctrl + V below copies inner as inner_1 with number 3. The rows show no marks afterwards.
  Key(Form->Listf, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"beta|2", "inner|1"}));
  Form->SelectDocument(&Document("inner"));
  Key(Form->Listb, Qt::Key_Space);
  Key(Form->Listb, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"beta|2", "inner|1", "inner_1|3"}));
  // Delete the sub-folder Old with everything in it.
  Form->SelectFolderRow(1);
  ui.Answer({mbYes});
  Key(Form->Listf, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ui.Messages.back().Text, "Are you sure to DELETE FOLDER \"Old\" and ALL OF ITS CONTENT?");
  EXPECT_EQ(Form->FolderRows(), (std::vector<std::string>{" . . (Work)"}));
  // A new key, then the book is closed and opened under it.
  keys.Enter({"beta"});
  keys.Enter({"beta"});
  Key(Form->Listb, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(ui.MessageTexts().back(), BookKeyChangedMessage);
  // Ctrl + Y closes the book, so the open below must use the new key "beta" and not "alpha".
  Key(Form->Listb, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(BookFileName.empty());
  Show();
  keys.Enter({"beta"});
  ASSERT_EQ(Form->UserOpenBook(3, Book()), 0);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"F 1 Work", "F 2 Plans", "D 1 2 beta = text beta", "D  1 Alpha = text alpha",
                                              "D 1 1 inner = text inner", "D 1 3 inner_1 = text inner"}));
}

TEST_F(BookWindowTest, FailedRenameShowsWhatIsOnDisk) {
  OpenSample();
  Form->Listb->setFocus();
  Form->SelectDocument(&Document("beta"));
  Form->BitBtn3Click();
  Form->Editb->setText("Gamma");
  // The hook is set only around the Enter, so the rename's write fails while the rest of the test
  // runs normally. The rows still show beta, and the book stays open.
  SetBookFaultHook(FailAtStage);
  Key(Form->Editb, Qt::Key_Return);
  SetBookFaultHook(nullptr);
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"Alpha|2", "beta|1"}));
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(BookFileName, Book());
}

TEST_F(BookWindowTest, FolderSearchStepsThroughTheRows) {
  Create("alpha", {{"1", "a-x"}, {"2", "b"}, {"3", "c-x"}, {"4", "d"}}, {});
  ResetBookCommandsUnit();
  Show();
  keys.Enter({"alpha"});
  ASSERT_EQ(Form->UserOpenBook(3, Book()), 0);
  Form->EditSF->setText("X");
  std::vector<std::string> found;
  // Each click selects the next folder that matches "X" regardless of case. After c-x there are
  // none left, so the click shows "Folder not found", and the next click starts again at a-x. A
  // click records either the new message or the name of the selected folder.
  for (int i = 0; i < 4; ++i) {
    const size_t before = ui.Messages.size();
    Form->BitBtnSFClick();
    found.push_back(ui.Messages.size() > before ? ui.Messages.back().Text
                                                : std::string(Form->SelectedFolder()->Name.View()));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"a-x", "c-x", "Folder not found", "a-x"}));
}

TEST_F(BookWindowTest, MarkedDocumentsOpenTogetherWithCtrlEnter) {
  OpenSample();
  Form->SelectDocument(&Document("Alpha"));
  Key(Form->Listb, Qt::Key_Space);
  Form->SelectDocument(&Document("beta"));
  Key(Form->Listb, Qt::Key_Space);
  Key(Form->Listb, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(Form->isVisible());
  // Marked documents open together under ExportedCaption with both texts. Unlike a single
  // document, the window is not closed with a document.
  EXPECT_EQ(host.Caption, ExportedCaption);
  EXPECT_NE(host.Text.View().find("text alpha"), std::string_view::npos);
  EXPECT_NE(host.Text.View().find("text beta"), std::string_view::npos);
  EXPECT_FALSE(host.ClosedWithDocument);
}

// What the window shows at the moment a message comes up.
struct TWindowAtMessage : TScriptedInterface {
  explicit TWindowAtMessage(TFormb* form) : Form(form) {}
  // The window is captured at the moment the message comes up, before the scripted answer closes
  // the message, so the test can compare it with the state afterwards.
  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override {
    Seen = Look(*Form);
    return TScriptedInterface::MessageDialog(text, buttons, kind);
  }
  // Rows, the first column's caption and the icons of the folder rows.
  static std::vector<std::string> Look(TFormb& form) {
    std::vector<std::string> look = form.DocumentRows();
    look.push_back(form.CaptionOfColumn(form.Listb, 0));
    for (int i = 0; i < form.Listf->topLevelItemCount(); ++i)
      look.push_back(std::to_string(form.Listf->topLevelItem(i)->icon(0).cacheKey()));
    return look;
  }
  TFormb* Form;
  std::vector<std::string> Seen;
};

// The finds are sorted on top, with their icons, before the count is shown.
TEST_F(BookWindowTest, SearchShowsTheFindsOnTopBeforeTheCount) {
  struct Row {
    const char* phrase;
    bool content;
    std::vector<std::string> rows;
  };
  // "TA" matches only beta's title, regardless of case, which puts beta on top and marks it.
  // "INNER", with content searched, finds only inner inside Work, so the main folder rows keep
  // their order, unmarked, while the count is still 1.
  const std::vector<Row> rows = {{"TA", false, {"beta|1|marked", "Alpha|2"}},
                                 {"INNER", true, {"Alpha|2", "beta|1"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.phrase);
    std::filesystem::remove(Book());
    OpenSample();
    TWindowAtMessage watch(Form);
    Form->CheckBoxs1->setChecked(row.content);
    Form->Edits->setText(row.phrase);
    Key(Form->Edits, Qt::Key_Return);
    EXPECT_EQ(watch.MessageTexts(), std::vector<std::string>{"1 document found"});
    EXPECT_EQ(Form->DocumentRows(), row.rows);
    EXPECT_EQ(Form->CaptionOfColumn(Form->Listb, 0), "Document  #  |  marked at the top");
    EXPECT_EQ(watch.Seen, TWindowAtMessage::Look(*Form));
  }
}

TEST_F(BookWindowTest, NumberColumnSortsAndIsRemembered) {
  OpenSample();
  // The flags start from their defaults, so flag 16 is checked from a known state.
  OptionFlags = DefaultOptionFlags;
  Form->Listb->header()->sectionClicked(1);
  EXPECT_EQ(OptionFlag(16), '1');
  EXPECT_EQ(Form->DocumentRows(), (std::vector<std::string>{"beta|1", "Alpha|2"}));
  EXPECT_EQ(Form->CaptionOfColumn(Form->Listb, 1), "No  #");
  // A second window built now still sorts by number, since the order lives in BookSortOrder.
  TFormb next;
  EXPECT_EQ(BookSortOrder, sbNumber);
  Form->Listb->header()->sectionClicked(0);
  EXPECT_EQ(OptionFlag(16), '0');
}

TEST_F(BookWindowTest, RightClickHelpFollowsTheActiveList) {
  OpenSample();
  Form->Listb->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->HelpTextOf(Form->BitBtn4).starts_with("Creates a new document."));
  Form->Listf->setFocus();
  // The events are processed so the focus change reaches the window before its help text is read.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->HelpTextOf(Form->BitBtn4).starts_with("Creates a new folder."));
  EXPECT_EQ(Form->HelpTextOf(Form->BitBtn47), "Opens selected folder.\r\n\r\nKeyboard shortcut: Enter");
}

// However the book is opened, a link to it opens the real file, and the
// caption names it.
TEST_F(BookWindowTest, BookOpenedThroughALinkShowsItsRealFile) {
  Create("alpha", {}, {{"", "a", "text a"}});
  std::filesystem::create_directory(temp / "links");
  const std::string link = temp / "links/book.zlkb";
  // The relative target resolves from the links folder to the book itself. Each row then opens the
  // book through this link by a different route and expects the real path.
  std::filesystem::create_symlink("../notes.zlkb", link);
  struct Row {
    const char* name;
    std::function<void(BookWindowTest&)> open;
  };
  const std::vector<Row> rows = {
      {"open dialog",
       [link](BookWindowTest& t) {
         t.ui.ChooseFile(link);
         t.Form->UserOpenBook(0);
       }},
      {"drop", [link](BookWindowTest& t) { t.Form->DropFiles({link}); }},
      {"start switch", [link](BookWindowTest& t) { t.Form->UserOpenBook(3, link); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetBookCommandsUnit();
    Show();
    keys.Enter({"alpha"});
    row.open(*this);
    EXPECT_EQ(BookFileName, Book());
    EXPECT_EQ(FromQ(Form->windowTitle()), " Encrypted book - " + Book());
    EXPECT_EQ(Form->DocumentRows(), std::vector<std::string>{"a|1"});
  }
}

TEST_F(BookWindowTest, DroppedBookIsOpenedOnlyAlone) {
  OpenSample();
  const std::string second = temp / "other.zlkb";
  std::filesystem::copy_file(Book(), second);
  // Dropping two files opens neither, and no key is asked. Dropping the copy alone opens it, with
  // its key queued first.
  Form->DropFiles({second, Book()});
  EXPECT_EQ(BookFileName, Book());
  keys.Enter({"alpha"});
  Form->DropFiles({second});
  EXPECT_EQ(BookFileName, second);
}

}  // namespace
