// Text mode of the main window with real widgets: the handlers and keys run
// as the user drives them, keys and dialogs answer from scripts.
#include "mainwindow/SelDirUnit.h"
#include "mainwindow/TextModeKeys.h"

#include "app/SettingsFile.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "engine/Base64_Unit.h"
#include "engine/QelmCipher.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainList.h"
#include "platform/Shell.h"
#include "tests/dialogs/FileDialogDriver.h"
#include "tests/platform/TempFolder.h"
#include "text/EncryptedText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// The clipboard is read and set as plain text; tests put a sentinel there first, so a command that
// wrote to it shows.
std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
void SetClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

// Clears the global state of every unit the main window uses. It runs when a test starts and again
// when it ends, so no mode, key, flag or text carries from one test to the next.
void ResetUnits() {
  ResetMainWindowState();
  ResetMainListUnit();
  ResetFileListUnit();
  ResetEncryptedTextUnit();
  ResetKeyRequestUnit();
  ResetKeySetupUnit();
  ResetCipherUnit();
  ResetSettingsState();
}

// Units start clean before the scripted key entry installs itself.
struct TCleanUnits {
  TCleanUnits() {
    TestApplication();
    ResetUnits();
  }
};

struct TextModeTest : TCleanUnits, ::testing::Test {
  void SetUp() override {
    ReportAfterOperation = true;
    // The hook records each URL and reports success, so mail links and documents never reach the
    // desktop.
    SetShellHook([this](const std::string& url) {
      Opened.push_back(url);
      return true;
    });
    form = std::make_unique<TForm1>();
    form->show();
    // Every test here starts in text mode, entered through BitBtn27's handler.
    form->BitBtn27Click();
    SetClipboard("");
  }
  void TearDown() override {
    // The form is destroyed while the hook still records, so nothing it does while closing reaches
    // the desktop.
    form.reset();
    SetShellHook(nullptr);
  }
  // The destructor body runs before keys and ui are destroyed, so the units are reset while the
  // scripted key entry and interface are still in place.
  ~TextModeTest() override { ResetUnits(); }

  void Press(int key, TShiftState shift = ssNone) {
    // Calls the editor's key handler directly, skipping Qt's event delivery; tests that need the
    // real path through the widgets use QTest::keyClick.
    TKeyStroke k;
    k.Key = key;
    k.Shift = shift;
    form->Memo1KeyDown(k);
  }
  std::string Text() const { return form->Memo1->toPlainText().toStdString(); }
  void SetText(const std::string& text) { form->Memo1->setPlainText(QString::fromStdString(text)); }
  // Encrypts text under key in Text sub-mode and leaves the result in the editor.
  std::string Sealed(const std::string& text, const std::string& key) {
    SetText(text);
    // Encryption asks for the key and then for it again to confirm, so two entries are queued.
    keys.Enter({key});
    keys.Enter({key});
    form->BitBtnEncrTxt();
    return Text();
  }
  std::vector<std::string> Messages() const { return ui.MessageTexts(); }

  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  std::vector<std::string> Opened;  // URLs handed to the desktop
  std::unique_ptr<TForm1> form;
};

TEST_F(TextModeTest, SubModeButtonsSetOptionsKeyPresetAndStyle) {
  TForm1& f = *form;
  EXPECT_EQ(MainMode, modeText);
  EXPECT_TRUE(f.BitBtn27->isEnabled());
  // Without a book: " Open book" only.
  EXPECT_TRUE(f.BitBtnb2->isVisibleTo(&f) && f.BitBtnb2->isEnabled());
  for (QPushButton* b : {f.BitBtnb1, f.BitBtnb22}) EXPECT_FALSE(b->isVisibleTo(&f));
  struct TRow {
    QPushButton* Button;
    int Key;
    int SubMode;
    std::vector<QCheckBox*> Checked;
    bool Remembers;
  };
  const std::vector<TRow> rows = {
      {f.BitBtn17, Qt::Key_B, 3, {f.CheckBoxCopy, f.CheckBoxPaste}, true},
      {f.BitBtn38, Qt::Key_L, 2, {f.CheckBoxSave, f.CheckBoxLoad}, true},
      {f.BitBtn36, Qt::Key_N, 0, {f.CheckBoxSend, f.CheckBoxPaste}, false},
      {f.BitBtn37, Qt::Key_M, 1, {}, false},
  };
  // Each row is tried by click and by its Ctrl key. Either way it must set the sub-mode, the
  // options and the key preset alike, mark only its own button bold and underlined, and give the
  // focus back to the editor.
  for (bool byKey : {false, true})
    for (const TRow& r : rows) {
      SCOPED_TRACE(r.Button->objectName().toStdString() + (byKey ? " by key" : " by click"));
      // The focus is moved away first, so the last check proves the command gave it back to the
      // editor.
      f.CheckBoxWrap->setFocus();
      if (byKey) Press(r.Key, ssCtrl);
      else r.Button->click();
      EXPECT_EQ(TextSubMode, r.SubMode);
      EXPECT_EQ(TextModeRemembersKey, r.Remembers);
      for (QCheckBox* c : {f.CheckBoxCopy, f.CheckBoxSend, f.CheckBoxSave, f.CheckBoxPaste, f.CheckBoxLoad})
        EXPECT_EQ(c->isChecked(), std::count(r.Checked.begin(), r.Checked.end(), c) == 1) << c->objectName().toStdString();
      for (QPushButton* b : {f.BitBtn17, f.BitBtn38, f.BitBtn36, f.BitBtn37}) {
        EXPECT_EQ(b->font().underline(), b == r.Button) << b->objectName().toStdString();
        EXPECT_EQ(b->font().bold(), b == r.Button);
      }
      EXPECT_EQ(f.focusWidget(), f.Memo1);
    }

  // Leaving and entering text mode applies a sub-mode chosen meanwhile.
  f.BitBtn28Click();
  EXPECT_EQ(MainMode, modeFiles);
  // TextSubMode is changed while in file mode; entering text mode again must check and mark the
  // options of sub-mode 3, Chat.
  TextSubMode = 3;
  f.BitBtn27Click();
  EXPECT_TRUE(f.CheckBoxCopy->isChecked());
  EXPECT_TRUE(f.BitBtn17->font().underline());
}

TEST_F(TextModeTest, CheckedOptionClearsTheOthersOfItsGroup) {
  TForm1& f = *form;
  f.BitBtn17Click();  // Copy and Paste
  // Checking Save clears Copy but leaves Paste, which belongs to the other pair; checking Load
  // clears Paste.
  f.CheckBoxSave->click();
  EXPECT_TRUE(f.CheckBoxSave->isChecked());
  EXPECT_FALSE(f.CheckBoxCopy->isChecked());
  EXPECT_TRUE(f.CheckBoxPaste->isChecked());
  f.CheckBoxLoad->click();
  EXPECT_FALSE(f.CheckBoxPaste->isChecked());
  f.CheckBoxLoad->click();  // unchecking brings nothing back
  EXPECT_FALSE(f.CheckBoxLoad->isChecked());
  EXPECT_FALSE(f.CheckBoxPaste->isChecked());
  EXPECT_EQ(f.focusWidget(), f.Memo1);

  // Without " Copy" nothing follows the encryption in Chat.
  f.BitBtn17Click();
  f.CheckBoxCopy->click();
  SetClipboard("before");
  SetText("hello");
  keys.Enter({"k"});
  keys.Enter({"k"});
  // Encryption succeeds, yet the clipboard keeps "before" because Copy is unchecked.
  Press(Qt::Key_Return, ssCtrl);
  EXPECT_TRUE(TextEncrypted);
  EXPECT_EQ(Clipboard(), "before");
}

TEST_F(TextModeTest, EncryptAndDecryptInEachSubMode) {
  TForm1& f = *form;
  TTempFolder dir;
  const std::string plain = "Meet at noon.\n\nBring \xE2\x82\xAC 20.";
  // Each row runs the same text through one sub-mode and back; its flags say where the encrypted
  // text goes and whether the key is kept.
  struct TRow {
    QPushButton* Button;
    bool Copied;      // the encrypted text is on the clipboard afterwards
    bool Mailed;      // a new e-mail was asked for
    bool Saved;       // it went to a file
    bool Remembered;  // the key window's preset keeps the key
    bool Reported;    // "MAC: OK" after decrypting
  };
  const std::vector<TRow> rows = {
      {f.BitBtn17, true, false, false, true, false},
      {f.BitBtn36, true, true, false, false, true},
      {f.BitBtn38, false, false, true, true, false},
      {f.BitBtn37, false, false, false, false, true},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Button->objectName().toStdString());
    // Removes a key the previous row kept, so each row asks for the key afresh.
    f.BitBtnKeyClick();
    r.Button->click();
    ui.Messages.clear();
    keys.Purposes.clear();
    Opened.clear();
    SetClipboard("unrelated");
    SetText(plain);
    const std::string file = dir / (r.Button->objectName().toStdString() + ".txt");
    if (r.Saved) ui.ChooseFile(file);
    keys.Enter({"chat key"});
    // The confirming entry ticks "remember" exactly when the sub-mode presets it.
    keys.Enter({"chat key"}, TKeyEntryClose::Ok, TextModeRemembersKey);
    Press(Qt::Key_Return, ssCtrl);

    const std::string sealed = Text();
    ASSERT_TRUE(TextEncrypted);
    EXPECT_NE(sealed, plain);
    // The encrypted text holds only Base64 characters and line breaks.
    EXPECT_EQ(sealed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n"),
              std::string::npos);
    EXPECT_EQ(Clipboard(), r.Copied ? sealed : "unrelated");
    EXPECT_EQ(Opened, r.Mailed ? std::vector<std::string>{"mailto:"} : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(file), r.Saved);
    EXPECT_EQ(KeyRemembered, r.Remembered);
    EXPECT_EQ(f.BitBtnKey->isVisible(), r.Remembered);

    // The way back: the text arrives as the sub-mode expects it.
    if (r.Saved) {
      SetText("something else");
      ui.ChooseFile(file);
    } else if (r.Copied) {
      SetText("something else");
    }
    // Without a remembered key, decryption asks again, so Purposes counts the two requests of
    // encryption plus one: 3, or 2 when the key was kept.
    if (!r.Remembered) keys.Enter({"chat key"});
    ui.Messages.clear();
    Press(Qt::Key_Space, ssCtrl);
    EXPECT_EQ(Text(), plain);
    EXPECT_EQ(keys.Purposes.size(), r.Remembered ? 2u : 3u);
    EXPECT_EQ(Messages(), r.Reported ? std::vector<std::string>{MacOkMessage} : std::vector<std::string>{});
  }
}

TEST_F(TextModeTest, FailedKeyConfirmationCopiesSendsAndSavesNothing) {
  TForm1& f = *form;
  struct TRow {
    const char* Name;
    QPushButton* Button;
    std::vector<TScriptedKey> Entries;
  };
  // Each row ends encryption before anything is produced: the confirmation is cancelled, the two
  // keys differ, or the first entry is cancelled. Afterwards the editor still holds the plain
  // text, and the clipboard, the shell and the file dialogs are untouched.
  const std::vector<TRow> rows = {
      {"chat, verification cancelled", f.BitBtn17, {{{"k"}}, {{"k"}, TKeyEntryClose::Cancel}}},
      {"email, verification cancelled", f.BitBtn36, {{{"k"}}, {{"k"}, TKeyEntryClose::Cancel}}},
      {"file, verification cancelled", f.BitBtn38, {{{"k"}}, {{"k"}, TKeyEntryClose::Cancel}}},
      {"chat, keys differ", f.BitBtn17, {{{"k1"}}, {{"k2"}}}},
      {"email, first entry cancelled", f.BitBtn36, {{{"k"}, TKeyEntryClose::Cancel}}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    r.Button->click();
    SetClipboard("sentinel");
    Opened.clear();
    ui.FileDialogs.clear();
    SetText("the plain text");
    for (const TScriptedKey& k : r.Entries) keys.Enter(k.Keys, k.Close);
    f.BitBtn18Click();
    EXPECT_FALSE(TextEncrypted);
    EXPECT_EQ(Text(), "the plain text");
    EXPECT_EQ(Clipboard(), "sentinel");
    EXPECT_TRUE(Opened.empty());
    EXPECT_TRUE(ui.FileDialogs.empty());
  }
}

// In File sub-mode, decryption begins by opening a text file. When that brings no text, because
// the dialog is cancelled or the file is missing, no key is asked for and the encrypted text
// stays.
TEST_F(TextModeTest, OpenThatBringsNoTextDoesNotDecrypt) {
  TForm1& f = *form;
  TTempFolder dir;
  const std::string sealed = Sealed("kept secret", "k");
  f.BitBtn38Click();  // File: " Open" before decrypting
  struct TRow {
    const char* Name;
    bool Cancel;
    std::string File;
    std::vector<std::string> Messages;
  };
  const std::vector<TRow> rows = {
      {"dialog cancelled", true, "", {}},
      {"file missing", false, dir / "gone.txt", {TextReadFailedMessage + (dir / "gone.txt")}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    ui.Messages.clear();
    keys.Purposes.clear();
    if (r.Cancel) ui.CancelFile();
    else ui.ChooseFile(r.File);
    // A key is queued anyway, so an empty Purposes shows that no key was requested; the unused
    // entry is cleared at the end of the row.
    keys.Enter({"k"});  // would be taken if decryption started
    Press(Qt::Key_Space, ssCtrl);
    EXPECT_TRUE(keys.Purposes.empty());
    EXPECT_EQ(Text(), sealed);
    EXPECT_EQ(Messages(), r.Messages);
    keys.Entries.clear();
  }
}

// Editors that save UTF-8 often put a byte order mark in front; it marks the
// encoding and is no part of the text.
TEST_F(TextModeTest, TextFileWithAByteOrderMarkOpensAndDecrypts) {
  TForm1& f = *form;
  TTempFolder dir;
  const std::string sealed = Sealed("marked file", "k");
  std::string disk;
  // Line breaks are written as CR LF and the mark is put in front, so opening must drop both to
  // get the encrypted text back.
  for (char c : sealed) disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  TTempFolder::Write(dir / "marked.txt", "\xEF\xBB\xBF" + disk);
  f.BitBtn38Click();  // File: " Open" before decrypting
  SetText("");
  ui.ChooseFile(dir / "marked.txt");
  keys.Enter({"k"});
  Press(Qt::Key_Space, ssCtrl);
  EXPECT_EQ(Text(), "marked file");
  EXPECT_EQ(Messages(), std::vector<std::string>{});
}

// " Search" in text mode: from the end of the selection on, case-insensitive,
// and from the beginning again when the user agrees.
TEST_F(TextModeTest, SearchFindsTextAfterTheSelectionAndOffersToStartOver) {
  TForm1& f = *form;
  // Trace of the rows: "ALPHA" finds 0 to 5 regardless of case, and "alpha" searches from 5 and
  // finds 11. "beta" has no match after 16, so Yes starts over and finds 6, and the non-ASCII
  // letters are found at 19. "gamma" cancelled keeps 19; after Yes it is not found again, and the
  // caret ends at 0 with nothing selected.
  SetText("alpha beta\nALPHA Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
  struct TRow {
    const char* Name;
    std::string Wanted;
    std::vector<int32_t> Answers;  // to "Text not found. Search from the beginning?"
    int Start;                     // selection afterwards
    int Length;
  };
  const std::vector<TRow> rows = {
      {"first", "ALPHA", {}, 0, 5},
      {"next one, other case", "alpha", {}, 11, 5},
      {"only before the selection: start over", "beta", {mbYes}, 6, 4},
      {"letters beyond ASCII", "\xC5\xBB\xC3\x93\xC5\x81", {}, 19, 3},
      {"nowhere: cancelled", "gamma", {mbCancel}, 19, 3},
      {"nowhere: start over, then cancelled", "gamma", {mbYes, mbCancel}, 0, 0},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    ui.Messages.clear();
    f.EditSrch->setText(QString::fromUtf8(r.Wanted.c_str()));
    // Answers are queued before the click, and one message is expected per answer.
    for (int32_t answer : r.Answers) ui.Answers.push_back(answer);
    f.BitBtnSrchClick();
    EXPECT_EQ(Messages(), std::vector<std::string>(r.Answers.size(), "Text not found. Search from the beginning?"));
    for (const TShownMessage& m : ui.Messages) {
      EXPECT_EQ(m.Buttons, mbYes | mbCancel);
      EXPECT_EQ(m.Kind, mkInformation);
    }
    const QTextCursor cursor = f.Memo1->textCursor();
    EXPECT_EQ(cursor.selectionStart(), r.Start);
    EXPECT_EQ(cursor.selectionEnd() - cursor.selectionStart(), r.Length);
  }
  // An empty search box asks nothing; Ctrl+F then goes to the box, F3 searches.
  f.EditSrch->clear();
  ui.Messages.clear();
  f.BitBtnSrchClick();
  EXPECT_TRUE(ui.Messages.empty());
  f.EditSrch->setText("beta");
  // With the caret at the start, F3 finds the first "beta", searching for what the box holds.
  f.Memo1->setTextCursor(QTextCursor(f.Memo1->document()));
  Press(Qt::Key_F3);
  EXPECT_EQ(f.Memo1->textCursor().selectedText().toStdString(), "beta");
}

// The list modes and text mode have one search box: what was typed to find a
// list item is what " Search" then looks for in the editor, and it is still
// there back in the list.
TEST_F(TextModeTest, ListAndTextModeShareTheSearchBox) {
  TForm1& f = *form;
  f.BitBtn28Click();
  ASSERT_EQ(MainMode, modeFiles);
  // Typed with key clicks, so the box's own input handling runs while in file mode.
  QTest::keyClicks(f.EditSrch, "beta");
  f.BitBtn27Click();
  ASSERT_EQ(MainMode, modeText);
  EXPECT_TRUE(f.EditSrch->isVisible());
  EXPECT_EQ(FromQ(f.EditSrch->text()), "beta");
  SetText("alpha beta");
  f.BitBtnSrchClick();
  EXPECT_EQ(f.Memo1->textCursor().selectedText().toStdString(), "beta");
  f.BitBtn28Click();
  EXPECT_EQ(FromQ(f.EditSrch->text()), "beta");
}

TEST_F(TextModeTest, CopyRowAndCopyCursor) {
  TForm1& f = *form;
  struct TRow {
    std::string Text;
    QPushButton* Button;
    int CaretLine;  // for " Copy cursor"
    std::string Copied;
  };
  // Row buttons count only lines that hold text: in "a\n\nb" row 2 is "b" and there is no row 3,
  // so the clipboard keeps "(unchanged)". The spaces around "  second  " are kept, and Copy cursor
  // copies the caret's line even when it is empty.
  const std::vector<TRow> rows = {
      {"a\n\nb", f.BitBtnCop2, 0, "b"},
      {"a\n\nb", f.BitBtnCop1, 0, "a"},
      {"a\n\nb", f.BitBtnCop3, 0, "(unchanged)"},
      {"\n\nfirst line\n\n  second  \nthird", f.BitBtnCop3, 0, "third"},
      {"\n\nfirst line\n\n  second  \nthird", f.BitBtnCop2, 0, "  second  "},
      {"one\n\nthree", f.BitBtnCopK, 1, ""},
      {"one\n\nthree", f.BitBtnCopK, 2, "three"},
      {"one\ntwo", f.BitBtnCopK, 0, "one"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Text + " " + r.Button->objectName().toStdString());
    SetClipboard("(unchanged)");
    SetText(r.Text);
    // The caret goes to the end of the chosen line; after the copy it must be back there with
    // nothing selected.
    QTextCursor cursor(f.Memo1->document()->findBlockByNumber(r.CaretLine));
    cursor.movePosition(QTextCursor::EndOfBlock);
    f.Memo1->setTextCursor(cursor);
    const int caret = cursor.position();
    r.Button->click();
    EXPECT_EQ(Clipboard(), r.Copied);
    EXPECT_EQ(f.Memo1->textCursor().position(), caret);
    EXPECT_FALSE(f.Memo1->textCursor().hasSelection());
  }
}

// " Copy" and "Send" copy the characters as the editor holds them, as the row
// copies do: a no-break space stays one, a line separator stays one.
TEST_F(TextModeTest, CopyAndSendCopyTheEditorsExactCharacters) {
  const std::string text = "a\u00A0b\u2028c\nd";
  struct TRow {
    const char* Name;
    int Key;
    std::string Copied;
    size_t Mails;  // e-mail links opened
  };
  // Row 1 ends at the newline, not at the line separator.
  const std::vector<TRow> rows = {{"Copy", Qt::Key_Q, text, 0}, {"Send", Qt::Key_E, text, 1},
                                  {"Copy row 1", Qt::Key_1, "a\u00A0b\u2028c", 0}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    Opened.clear();
    SetClipboard("");
    form->Memo1->setPlainText(QString::fromUtf8(text));
    // The keys go through Qt to the editor rather than to Press, so the shortcut path of a real
    // key press is covered.
    QTest::keyClick(form->Memo1, static_cast<Qt::Key>(r.Key), Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), r.Copied);
    EXPECT_EQ(Opened.size(), r.Mails);
  }
}

// In the real open dialog a text file's name typed without ".txt" opens it.
TEST_F(TextModeTest, OpenTakesANameTypedWithoutItsExtension) {
  TTempFolder dir;
  TTempFolder::Write(dir / "notes.txt", "from the file\r\n");
  form->OpenDialog1.FileName.clear();
  form->OpenDialog1.InitialDir = dir.Path();
  // TRealFileDialogs lets the real open dialog appear, and the script types only "notes" into it.
  TRealFileDialogs real(ui);
  TModalScript script;
  script.Then([](QDialog& d) { TypeIntoFileDialog(d, "notes"); });
  form->BitBtn9Click();
  EXPECT_EQ(script.LeftOpen, 0) << "the dialog refused the name";
  // The trailing CR LF of the file does not reach the editor.
  EXPECT_EQ(Text(), "from the file");
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(TextModeTest, SaveProposesAFreeNameAndAsksBeforeReplacing) {
  TForm1& f = *form;
  TTempFolder dir;
  TTempFolder::Write(dir / "text1.txt", "1");
  TTempFolder::Write(dir / "text2.txt", "2");
  f.SaveDialog1.FileName = dir / "a";  // as start-up leaves it
  SetText("line one\nline two");

  // text1 and text2 exist, so the first save proposes "text3" without an extension. The file is
  // written with CR LF and a final line end, SaveDialog1Tag 1 marks the text as named, and the
  // open dialog follows to text3.txt.
  ui.ChooseFile(dir / "text3");
  f.BitBtn10Click();
  ASSERT_EQ(ui.FileDialogs.size(), 1u);
  EXPECT_EQ(ui.FileDialogs[0].FileName, dir / "text3");
  EXPECT_EQ(TTempFolder::Read(dir / "text3.txt"), "line one\r\nline two\r\n");
  EXPECT_EQ(f.SaveDialog1Tag, 1);
  EXPECT_EQ(f.OpenDialog1.FileName, dir / "text3.txt");

  // A text with a name keeps it; replacing asks first.
  SetText("changed");
  struct TRow {
    int32_t Answer;
    std::string Content;
  };
  // No and Cancel both keep the old content; only Yes replaces it, and every row proposes the
  // saved name again.
  for (const TRow& r : std::vector<TRow>{{mbNo, "line one\r\nline two\r\n"},
                                          {mbCancel, "line one\r\nline two\r\n"}, {mbYes, "changed\r\n"}}) {
    SCOPED_TRACE(r.Answer);
    ui.Messages.clear();
    ui.ChooseFile(dir / "text3.txt");
    ui.Answer({r.Answer});
    f.BitBtn10Click();
    EXPECT_EQ(ui.FileDialogs.back().FileName, dir / "text3.txt");
    EXPECT_EQ(Messages(), std::vector<std::string>{"File " + (dir / "text3.txt") + " already exists. Replace it with new file?"});
    EXPECT_EQ(TTempFolder::Read(dir / "text3.txt"), r.Content);
  }

  // A read-only file is replaced and can be written again.
  std::filesystem::permissions(dir / "text1.txt", std::filesystem::perms::owner_read);
  ui.ChooseFile(dir / "text1.txt");
  ui.Answer({mbYes});
  f.BitBtn10Click();
  EXPECT_EQ(TTempFolder::Read(dir / "text1.txt"), "changed\r\n");
  EXPECT_NE(std::filesystem::status(dir / "text1.txt").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);

  // A failed save says so and leaves what was there.
  std::filesystem::create_directories(dir / "busy.txt/inside");
  ui.Messages.clear();
  ui.ChooseFile(dir / "busy.txt");
  ui.Answer({mbYes});
  f.BitBtn10Click();
  EXPECT_EQ(Messages().back(), TextWriteFailedMessage + (dir / "busy.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "busy.txt/inside"));

  // Clearing the editor forgets the name: the next save proposes again.
  Press(Qt::Key_Escape);
  EXPECT_EQ(f.SaveDialog1Tag, 0);
  SetText("new");
  ui.CancelFile();
  f.BitBtn10Click();
  EXPECT_EQ(ui.FileDialogs.back().FileName, dir / "text4");
}

TEST_F(TextModeTest, UndoHistoryNeverGivesAnEarlierTextBack) {
  TForm1& f = *form;
  f.Memo1->setFocus();
  QTest::keyClicks(f.Memo1, "secret");
  // Typing leaves undo steps; encrypting, decrypting and clearing must each drop them, so undo
  // cannot bring back the plain text or the encrypted one.
  ASSERT_TRUE(f.Memo1->document()->isUndoAvailable());
  keys.Enter({"k"});
  keys.Enter({"k"});
  f.BitBtn18Click();
  ASSERT_TRUE(TextEncrypted);
  EXPECT_FALSE(f.Memo1->document()->isUndoAvailable());

  keys.Enter({"k"});
  f.BitBtn31Click();
  ASSERT_EQ(Text(), "secret");
  EXPECT_FALSE(f.Memo1->document()->isUndoAvailable());

  QTest::keyClicks(f.Memo1, "x");
  ASSERT_TRUE(f.Memo1->document()->isUndoAvailable());
  Press(Qt::Key_Escape);  // Clear
  EXPECT_EQ(Text(), "");
  EXPECT_FALSE(f.Memo1->document()->isUndoAvailable());
  // With the editor empty, BitBtn8 reads " Exit" again; with text in the editor it clears.
  EXPECT_EQ(f.BitBtn8->text().toStdString(), " Exit");

  // Space and Enter start a new undo history; the key still types.
  QTest::keyClicks(f.Memo1, "word");
  QTest::keyClick(f.Memo1, Qt::Key_Space);
  EXPECT_EQ(Text(), "word ");
  f.Memo1->undo();
  EXPECT_EQ(Text(), "word");
  f.Memo1->undo();
  EXPECT_EQ(Text(), "word");
}

// Encrypted text that was cut short or damaged on its way: one clear message
// every time, and the editor keeps what it held once the user restores it.
TEST_F(TextModeTest, DamagedOrTruncatedTextGivesOneMessageAndKeepsTheEditor) {
  TForm1& f = *form;
  f.BitBtn37Click();  // Text: a success is reported
  SetText("A message long enough to fill a few lines of encrypted text.");
  keys.Enter({"k"});
  keys.Enter({"k"}, TKeyEntryClose::Ok, true);  // remembered: a MAC error offers to restore
  f.BitBtnEncrTxt();
  const std::string sealed = Text();
  ASSERT_TRUE(KeyRemembered);
  // Decodes Base64 to bytes, so a damaged text can be compared with the original by content;
  // changes that Base64Decode passes over leave the bytes alike.
  const auto decoded = [](const std::string& text) {
    std::string out(Base64DecodeCapacity(text.size()), '\0');
    out.resize(Base64Decode(text.data(), reinterpret_cast<uint8_t*>(out.data()), text.size()));
    return out;
  };

  // Damage tried: every shorter prefix; each character in turn replaced by a Base64 letter, by
  // characters outside Base64, by a space or by a non-ASCII character, or removed; the text twice;
  // and the text without its first line.
  std::vector<std::string> damaged;
  for (size_t n = 1; n < sealed.size(); ++n) damaged.push_back(sealed.substr(0, n));
  for (size_t at = 0; at < sealed.size(); ++at)
    for (const std::string by : {"A", "-", ">", " ", "\xC3\xA9", ""})
      damaged.push_back(sealed.substr(0, at) + by + sealed.substr(at + 1));
  damaged.push_back(sealed + "\n" + sealed);
  damaged.push_back(sealed.substr(sealed.find('\n') + 1));

  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    const std::string bytes = decoded(text);
    ui.Messages.clear();
    SetText(text);
    // A change that decodes to the same bytes must still decrypt and report "MAC: OK".
    if (bytes == decoded(sealed)) {  // only blanks or breaks changed
      f.BitBtn31Click();
      EXPECT_EQ(Messages(), std::vector<std::string>{MacOkMessage});
      continue;
    }
    // Bytes no more than TextOverhead cannot hold a message, so the format message comes without a
    // question. Longer ones fail the MAC check and ask whether to restore; the answer is Yes,
    // after which the editor holds the damaged text again.
    const bool tooShort = bytes.size() <= TextOverhead;
    if (!tooShort) ui.Answer({mbYes});
    f.BitBtn31Click();
    EXPECT_EQ(Messages(), std::vector<std::string>{tooShort ? TextFormatMessage : MacErrorRestoreQuestion});
    EXPECT_EQ(ui.Messages.back().Kind, mkError);
    EXPECT_EQ(Text(), text);
  }
  EXPECT_TRUE(ui.Answers.empty());  // every MAC error asked
}

TEST_F(TextModeTest, DecryptionPutsNothingOnTheClipboard) {
  TForm1& f = *form;
  const std::string sealed = Sealed("private", "k");
  // Answer 0 decrypts with the right key, while mbCancel answers the MAC question after a wrong
  // key; in both cases the clipboard keeps its sentinel.
  for (int32_t answer : {0, mbCancel}) {
    SCOPED_TRACE(answer);
    SetClipboard("sentinel");
    SetText(sealed);
    keys.Enter({answer ? "wrong" : "k"});
    if (answer) ui.Answer({answer});  // keep the wrongly decrypted text
    f.BitBtn31Click();
    EXPECT_EQ(Clipboard(), "sentinel");
    if (!answer) {
      EXPECT_EQ(Text(), "private");
    }
  }
}

TEST_F(TextModeTest, DroppedTextFileOpensAndDecryptsWithOpenChecked) {
  TForm1& f = *form;
  TTempFolder dir;
  const std::string sealed = Sealed("dropped secret", "k");
  const std::string file = dir / "message.TXT";
  TTempFolder::Write(file, sealed);

  // An upper-case ".TXT" still counts as a text file. In Text sub-mode the drop only loads the
  // file, which then becomes the name Save proposes.
  f.BitBtn37Click();  // Text: loaded only
  SetText("");
  f.FormDropFiles({file});
  EXPECT_EQ(Text(), sealed);
  EXPECT_EQ(f.SaveDialog1.FileName, file);
  EXPECT_EQ(f.SaveDialog1Tag, 1);

  f.BitBtn38Click();  // File: "  Open" is checked
  SetText("");
  keys.Enter({"k"});
  // With Open checked in File sub-mode, the dropped file is read and decrypted at once, and no
  // open dialog is shown.
  f.FormDropFiles({file});
  EXPECT_EQ(Text(), "dropped secret");
  EXPECT_TRUE(ui.FileDialogs.empty());

  // A folder named like a text file goes to the file list.
  std::filesystem::create_directory(dir / "folder.txt");
  f.FormDropFiles({dir / "folder.txt"});
  EXPECT_EQ(MainMode, modeFiles);
  EXPECT_EQ(FileListCount(), 1u);
}

// The editor is most of the window: a file dropped on it opens as a drop on
// the rest of the window does, its address is not typed; dragged text still
// goes into the text.
TEST_F(TextModeTest, FileDroppedOnTheEditorOpensAsOnTheWindow) {
  TTempFolder dir;
  const std::string file = dir / "note.txt";
  TTempFolder::Write(file, "text of the file");
  form->BitBtn37Click();
  SetText("typed before");
  QWidget* editor = form->Memo1->viewport();
  // Sends enter, move and drop to the centre of the editor's viewport, as a mouse drag would, and
  // returns whether the drop was accepted.
  auto drag = [&](QMimeData& mime) {
    const QPoint at(editor->width() / 2, editor->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &drop);
    QCoreApplication::processEvents();  // a drop is handled after it returned
    return drop.isAccepted();
  };
  QMimeData files;  // as a file manager offers it: the address also as text
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  files.setUrls({url});
  // The address is also set as text, so the editor could type it in; the checks below show that
  // the file was opened instead and became the save name.
  files.setText(url.toString());
  EXPECT_TRUE(drag(files));
  EXPECT_EQ(Text(), "text of the file");
  EXPECT_EQ(form->SaveDialog1.FileName, file);

  QMimeData words;
  words.setText("dragged words");
  // Plain text has no URL, so it goes into the text, and the file's text stays.
  drag(words);
  EXPECT_NE(Text().find("dragged words"), std::string::npos);
  EXPECT_NE(Text().find("text of the file"), std::string::npos);
}

TEST_F(TextModeTest, KeyTableOfTextMode) {
  // TextModeKeyAction turns a key with its modifiers, plus what the window shows, into a command
  // and whether the key is swallowed; a key that is not swallowed still reaches the editor.
  struct TRow {
    int Key;
    TShiftState Shift;
    TTextKeyContext Context;
    TTextKeyCommand Expected;
    bool Swallow;
  };
  // A default context has everything shown and no book open; the others hide controls or open a
  // book.
  const TTextKeyContext shown;
  TTextKeyContext noDecrypt;
  noDecrypt.DecryptShown = false;
  TTextKeyContext neither = noDecrypt;
  neither.CopyCursorShown = false;
  TTextKeyContext book;
  book.BookOpen = true;
  book.SubModesShown = false;
  TTextKeyContext noEncrypt;
  noEncrypt.EncryptShown = false;
  // Rows to note: Ctrl+Space decrypts, falls back to Copy cursor when Decrypt is hidden and does
  // nothing when both are hidden, yet is swallowed each time. With a book open, Ctrl+B and Ctrl+L
  // do nothing while Ctrl+D and Ctrl+Y close. Plain Enter and Space clear the undo history but
  // pass on, and Ctrl+C and Ctrl+V go to the editor.
  const std::vector<TRow> rows = {
      {Qt::Key_Tab, ssCtrl, shown, tkFileMode, true},
      {Qt::Key_Tab, ssNone, shown, tkNone, false},
      {Qt::Key_Return, ssCtrl, shown, tkEncrypt, true},
      {Qt::Key_Return, ssCtrl, noEncrypt, tkNone, true},
      {Qt::Key_Return, ssCtrl | ssShift, shown, tkNone, false},
      {Qt::Key_Return, ssNone, shown, tkClearUndo, false},
      {Qt::Key_Space, ssNone, shown, tkClearUndo, false},
      {Qt::Key_Escape, ssNone, shown, tkExit, true},
      {Qt::Key_Escape, ssShift, shown, tkExit, true},
      {Qt::Key_Space, ssShift, shown, tkBook, true},
      {Qt::Key_Space, ssCtrl, shown, tkDecrypt, true},
      {Qt::Key_Space, ssCtrl, noDecrypt, tkCopyCursor, true},
      {Qt::Key_Space, ssCtrl, neither, tkNone, true},
      {Qt::Key_Space, ssCtrl | ssAlt, shown, tkNone, false},
      {Qt::Key_Delete, ssCtrl, shown, tkRemoveKey, true},
      {Qt::Key_Delete, ssNone, shown, tkNone, false},
      {Qt::Key_0, ssCtrl, shown, tkCopyCursor, true},
      {Qt::Key_1, ssCtrl, shown, tkCopyRow1, true},
      {Qt::Key_2, ssCtrl, shown, tkCopyRow2, true},
      {Qt::Key_3, ssCtrl, shown, tkCopyRow3, true},
      {Qt::Key_4, ssCtrl, shown, tkNone, false},
      {Qt::Key_A, ssCtrl, shown, tkSelectAll, true},
      {Qt::Key_A, ssNone, shown, tkNone, false},
      {Qt::Key_B, ssCtrl, shown, tkChat, true},
      {Qt::Key_B, ssCtrl, book, tkNone, true},
      {Qt::Key_D, ssCtrl, shown, tkNone, true},
      {Qt::Key_D, ssCtrl, book, tkCloseDocument, true},
      {Qt::Key_E, ssCtrl, shown, tkSend, true},
      {Qt::Key_E, ssCtrl | ssShift, shown, tkNone, false},
      {Qt::Key_F, ssCtrl, shown, tkSearch, true},
      {Qt::Key_F3, ssNone, shown, tkSearch, true},
      {Qt::Key_F3, ssCtrl | ssShift, shown, tkSearch, true},
      {Qt::Key_G, ssCtrl, shown, tkBookDocument, true},
      {Qt::Key_K, ssCtrl, shown, tkCreateKey, true},
      {Qt::Key_L, ssCtrl, shown, tkFile, true},
      {Qt::Key_M, ssCtrl, shown, tkText, true},
      {Qt::Key_N, ssCtrl, shown, tkEmail, true},
      {Qt::Key_L, ssCtrl, book, tkNone, true},
      {Qt::Key_O, ssCtrl, shown, tkOpenFile, true},
      {Qt::Key_Q, ssCtrl, shown, tkCopy, true},
      {Qt::Key_R, ssCtrl, shown, tkBook, true},
      {Qt::Key_S, ssCtrl, shown, tkSaveFile, true},
      {Qt::Key_W, ssCtrl, shown, tkPaste, true},
      {Qt::Key_W, ssCtrl | ssAlt, shown, tkNone, false},
      {Qt::Key_Y, ssCtrl, shown, tkNone, true},
      {Qt::Key_Y, ssCtrl, book, tkCloseBook, true},
      {Qt::Key_F1, ssNone, shown, tkSetup, true},
      {Qt::Key_C, ssCtrl, shown, tkNone, false},  // the editor's own copy
      {Qt::Key_V, ssCtrl, shown, tkNone, false},
  };
  for (const TRow& r : rows) {
    TKeyStroke k;
    k.Key = r.Key;
    k.Shift = r.Shift;
    const TTextKeyAction a = TextModeKeyAction(k, r.Context);
    EXPECT_EQ(a.Command, r.Expected) << "key " << r.Key << " shift " << r.Shift;
    EXPECT_EQ(a.Swallow, r.Swallow) << "key " << r.Key << " shift " << r.Shift;
  }
}

TEST_F(TextModeTest, ShortcutsTypedIntoTheEditorRunAndTypeNothing) {
  TForm1& f = *form;
  f.BitBtn37Click();
  SetText("first\nsecond");
  f.Memo1->setFocus();
  // Ctrl+Q copies the whole text, Ctrl+2 the second row, and Ctrl+W replaces the text with the
  // clipboard; none of these keys types a character.
  QTest::keyClick(f.Memo1, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "first\nsecond");
  QTest::keyClick(f.Memo1, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "second");
  SetClipboard("from elsewhere");
  QTest::keyClick(f.Memo1, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(Text(), "from elsewhere");
  // The shortcut works from the buttons and options too.
  f.CheckBoxLoad->setFocus();
  // Ctrl+B from an option box reaches the same handler and picks Chat, sub-mode 3.
  QTest::keyClick(f.CheckBoxLoad, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(TextSubMode, 3);
  QTest::keyClick(f.Memo1, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(MainMode, modeFiles);
  EXPECT_EQ(Text(), "from elsewhere");  // kept across modes
}

// One key handler serves the editor and every button and option of text
// mode, the key buttons included.
TEST_F(TextModeTest, ShortcutsWorkFromEveryTextModeControl) {
  TForm1& f = *form;
  // Remembering a key shows BitBtnKey, so it can be among the controls.
  f.RememberKey();  // " Remove key" in place of " Create key"
  ASSERT_TRUE(f.BitBtnKey->isVisible());
  const std::vector<QWidget*> controls = {
      f.Memo1,      f.BitBtn2,   f.BitBtn4,     f.BitBtn6,      f.BitBtn9,        f.BitBtn10,     f.BitBtn17,
      f.BitBtn38,   f.BitBtn36,  f.BitBtn37,    f.BitBtn18,     f.BitBtn31,       f.BitBtnCop1,   f.BitBtnCopK,
      f.CheckBoxCopy, f.CheckBoxLoad, f.CheckBoxWrap, f.ComboBox1, f.BitBtn28,   f.BitBtn8,      f.BitBtnKey};
  // Each control starts in Chat, so Ctrl+M must change the sub-mode to Text for the key to have
  // been handled.
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    f.BitBtn17Click();
    QTest::keyClick(control, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(TextSubMode, tsmText);
  }
  // Removing the key shows BitBtn30 in its place, and it gets the same check.
  f.BitBtnKeyClick();
  ASSERT_TRUE(f.BitBtn30->isVisible());
  f.BitBtn17Click();
  QTest::keyClick(f.BitBtn30, Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(TextSubMode, tsmText);
  // In the list modes the key buttons take no text-mode keys.
  f.BitBtn28Click();
  // In file mode, Ctrl+Tab on BitBtn30 must leave the window in file mode.
  QTest::keyClick(f.BitBtn30, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(MainMode, modeFiles);
}

// The start-up notice lies over the list area; every text-mode command and
// every change of the text takes it away.
TEST_F(TextModeTest, EveryTextModeCommandHidesTheStartupNotice) {
  TForm1& f = *form;
  struct TRow {
    const char* Name;
    std::function<void()> Run;
  };
  // Each command runs on an empty editor, or is cancelled where it would open a window, and still
  // hides the notice; the last row only changes the text.
  const std::vector<TRow> rows = {
      {"Encrypt, empty editor", [&] { f.BitBtn18Click(); }},
      {"Decrypt, empty editor", [&] { f.BitBtn31Click(); }},
      {"Copy", [&] { f.BitBtn2Click(); }},
      {"Paste", [&] { f.BitBtn4Click(); }},
      {"Send", [&] { f.BitBtn6Click(); }},
      {"Copy row 1", [&] { f.BitBtnCop1Click(); }},
      {"Copy cursor", [&] { f.BitBtnCopKClick(); }},
      {"Open file, cancelled", [&] { ui.CancelFile(); f.BitBtn9Click(); }},
      {"Save to file, cancelled", [&] { ui.CancelFile(); f.BitBtn10Click(); }},
      {"Create key",
       [&] {
         // The script rejects the create-key window as soon as it shows.
         TModalScript script;
         script.Then([](QDialog& d) { d.reject(); });
         f.BitBtn30Click();
       }},
      {"Chat", [&] { f.BitBtn17Click(); }},
      {"Copy option", [&] { f.CheckBoxCopyClick(); }},
      {"Wrap text", [&] { f.CheckBoxWrapClick(); }},
      {"Font size", [&] { f.ComboBox1Select(); }},
      {"Text changed", [&] { SetText("changed"); }},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    // The editor is emptied before the notice is shown, so the last row's text is a real change.
    SetText("");
    f.ShowStartupNotice("line 1", "line 2");
    ASSERT_TRUE(StartupNoticeShown);
    r.Run();
    EXPECT_FALSE(StartupNoticeShown);
    EXPECT_FALSE(f.Panel0->isVisible());
  }
}

// Moving on from the editor to another control takes the notice away; the
// window losing the focus to another window (the start-up help) does not.
TEST_F(TextModeTest, LeavingTheEditorHidesTheStartupNotice) {
  TForm1& f = *form;
  struct TRow {
    Qt::FocusReason Reason;
    bool Hidden;
  };
  // Tab, Backtab, mouse and other reasons hide the notice; the ActiveWindow and Popup reasons keep
  // it.
  const std::vector<TRow> rows = {{Qt::TabFocusReason, true},
                                  {Qt::BacktabFocusReason, true},
                                  {Qt::MouseFocusReason, true},
                                  {Qt::OtherFocusReason, true},
                                  {Qt::ActiveWindowFocusReason, false},
                                  {Qt::PopupFocusReason, false}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Reason);
    f.ShowStartupNotice("line 1", "line 2");
    // A FocusOut event with the row's reason is sent straight to the editor.
    QFocusEvent leave(QEvent::FocusOut, r.Reason);
    QApplication::sendEvent(f.Memo1, &leave);
    EXPECT_EQ(!StartupNoticeShown, r.Hidden);
  }
}

TEST_F(TextModeTest, RightClickHelpOfTextModeControls) {
  TForm1& f = *form;
  struct TRow {
    QWidget* Control;
    std::string Ending;
  };
  // Only the end of each help text is compared: the shortcut line, or for some controls the whole
  // text.
  const std::vector<TRow> rows = {
      {f.BitBtn17, "Keyboard shortcut: Ctrl + B"},  {f.BitBtn38, "Keyboard shortcut: Ctrl + L"},
      {f.BitBtn36, "Keyboard shortcut: Ctrl + N"},  {f.BitBtn37, "Keyboard shortcut: Ctrl + M"},
      {f.BitBtn2, "Keyboard shortcut: Ctrl + Q"},   {f.BitBtn4, "Keyboard shortcut: Ctrl + W"},
      {f.BitBtn6, "Keyboard shortcut: Ctrl + E"},   {f.BitBtn9, "Keyboard shortcut: Ctrl + O"},
      {f.BitBtn10, "Keyboard shortcut: Ctrl + S"},  {f.BitBtn18, "Keyboard shortcut: Ctrl + Enter"},
      {f.BitBtn31, "Keyboard shortcut: Ctrl + Space"}, {f.BitBtnCop2, "Keyboard shortcut: Ctrl + 2"},
      {f.BitBtnCopK, "Keyboard shortcut: Ctrl + Space  /  Ctrl + 0"},
      {f.BitBtn28, "Keyboard shortcut: Ctrl + Tab"},
      {f.BitBtnBack, "Moves the cursor to the beginning of the text.\r\n\r\nKeyboard shortcut: Ctrl + Home"},
      {f.BitBtn8, "Exits the application.\r\n\r\nKeyboard shortcut: Esc"},
      {f.CheckBoxWrap, "Selects whether long lines are automatically wrapped."},
      {f.CheckBoxLoad, "Selects whether text is automatically loaded from a file before decryption."},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Control->objectName().toStdString());
    ui.InfoTexts.clear();
    QTest::mouseClick(r.Control, Qt::RightButton);
    ASSERT_EQ(ui.InfoTexts.size(), 1u);
    const std::string& text = ui.InfoTexts[0].Text;
    ASSERT_GE(text.size(), r.Ending.size());
    EXPECT_EQ(text.substr(text.size() - r.Ending.size()), r.Ending);
  }
  // With text in the editor, BitBtn8 clears rather than exits, and its help changes with it.
  SetText("x");
  ui.InfoTexts.clear();
  QTest::mouseClick(f.BitBtn8, Qt::RightButton);
  ASSERT_EQ(ui.InfoTexts.size(), 1u);
  EXPECT_EQ(ui.InfoTexts[0].Text, "Clears text edit window.\r\n\r\nKeyboard shortcut: Esc");
}

TEST_F(TextModeTest, WrapAndFontSize) {
  TForm1& f = *form;
  // The size list runs from 8 to 24 with 10 chosen; index 4 is 18.
  EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "10");
  EXPECT_EQ(f.Memo1->font().pointSize(), 10);
  std::vector<std::string> sizes;
  for (int i = 0; i < f.ComboBox1->count(); ++i) sizes.push_back(f.ComboBox1->itemText(i).toStdString());
  EXPECT_EQ(sizes, (std::vector<std::string>{"8", "10", "12", "14", "18", "24"}));
  f.ComboBox1->setCurrentIndex(4);
  f.ComboBox1Select();
  EXPECT_EQ(f.Memo1->font().pointSize(), 18);
  EXPECT_EQ(f.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // Unchecking wrap stops wrapping at the widget's width and lets a horizontal scroll bar appear
  // when needed.
  f.CheckBoxWrap->click();
  EXPECT_EQ(f.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(f.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// Start-up: flag 2 picks text mode, flag 3 its sub-mode, flag 10 the wrap.
TEST(TextModeStartTest, OptionFlagsPickTheStartModeSubModeAndWrap) {
  // Flag 2 '0' asks for text mode. Flag 3, index 2, picks the sub-mode: '3' Chat, '0' Email, '2'
  // File, and any other digit, as '9', Text. Flag 10 '0' turns wrapping off. When an archive or an
  // encrypted file is opened at start, the window stays in file mode and flag 2 reads '1'
  // afterwards.
  TestApplication();
  struct TRow {
    const char* Name;
    std::string Flags;
    int32_t Switch;
    uint8_t Mode;
    int SubMode;  // -1: not in text mode
    bool Wrap;
    char Flag2After;
  };
  const std::vector<TRow> rows = {
      {"defaults", DefaultOptionFlags, switchNone, modeFiles, -1, true, '1'},
      {"text mode, chat, no wrap", "00311111100111101", switchNone, modeText, 3, false, '0'},
      {"text mode, email", "00011111110111101", switchNone, modeText, 0, true, '0'},
      {"text mode, file", "00211111110111101", switchNone, modeText, 2, true, '0'},
      {"text mode, other digit is text", "00911111110111101", switchNone, modeText, 1, true, '0'},
      {"archive opened at start", "00311111110111101", switchOpenArchive, modeFiles, -1, true, '1'},
      {"encrypted file opened at start", "00311111110111101", switchOpenSeparate, modeFiles, -1, true, '1'},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    ResetMainWindowState();
    ResetSettingsState();
    ResetKeyRequestUnit();
    OptionFlags = r.Flags;
    OpenSwitch = r.Switch;
    {
      // The form lives in its own scope, so it is destroyed before the next row resets the units.
      TForm1 form;
      form.show();
      form.ApplyOptionFlags();
      EXPECT_EQ(MainMode, r.Mode);
      EXPECT_EQ(OptionFlag(2), r.Flag2After);
      EXPECT_EQ(form.Memo1->lineWrapMode() == QPlainTextEdit::WidgetWidth, r.Wrap);
      if (r.SubMode >= 0) {
        EXPECT_EQ(TextSubMode, r.SubMode);
        EXPECT_EQ(form.CheckBoxCopy->isChecked(), r.SubMode == 3);
        EXPECT_EQ(form.CheckBoxSave->isChecked(), r.SubMode == 2);
        EXPECT_EQ(form.CheckBoxSend->isChecked(), r.SubMode == 0);
      }
    }
  }
  // The units are reset again, so the last row's mode and flags do not reach later tests.
  ResetMainWindowState();
  ResetSettingsState();
  ResetKeyRequestUnit();
}

}  // namespace
