// Text mode of the main window: the editor Memo1 with its commands, the four
// sub-modes and their follow-up options, text files, the clipboard and the
// e-mail link, and the key handler shared by the text-mode controls. The
// decisions live in text/TextModeRules and mainwindow/TextModeKeys.
#include "mainwindow/SelDirUnit.h"

#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "keys/KeyRequest.h"
#include "mainwindow/TextModeKeys.h"
#include "platform/Attributes.h"
#include "platform/Files.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <sys/stat.h>

namespace {

// StartFontSize is one of these sizes, so setCurrentText on the combo selects an existing item.
constexpr int FontSizes[] = {8, 10, 12, 14, 18, 24};
constexpr int StartFontSize = 10;

}  // namespace

// Prepares the editor once. It fills the font combo and applies the start size, and lets Tab
// insert a tab instead of moving focus. It turns wrapping on and calls CheckBoxWrapClick directly
// so the editor matches the box. Finally it sets shortcut hints and sends every text change to
// Memo1Change.
void TForm1::InitTextMode() {
  ComboBox1->clear();
  for (int size : FontSizes) ComboBox1->addItem(QString::number(size));
  ComboBox1->setCurrentText(QString::number(StartFontSize));
  QFont font = Memo1->font();
  font.setPointSize(StartFontSize);
  Memo1->setFont(font);
  Memo1->setTabChangesFocus(false);
  CheckBoxWrap->setChecked(true);
  CheckBoxWrapClick();
  SetHint(BitBtn18, "Ctrl + Enter");
  SetHint(BitBtn2, "Ctrl + Q");
  SetHint(BitBtn4, "Ctrl + W");
  SetHint(BitBtn6, "Ctrl + E");
  SetHint(BitBtn9, "Ctrl + O");
  SetHint(BitBtn10, "Ctrl + S");
  SetHint(BitBtn17, "Ctrl + B");
  SetHint(BitBtn38, "Ctrl + L");
  SetHint(BitBtn36, "Ctrl + N");
  SetHint(BitBtn37, "Ctrl + M");
  SetHint(BitBtnCop1, "Ctrl + 1");
  SetHint(BitBtnCop2, "Ctrl + 2");
  SetHint(BitBtnCop3, "Ctrl + 3");
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { Memo1Change(); });
}

// --- The editor's text ---------------------------------------------------------

QString TForm1::EditorCharacters() const {
  // The raw text keeps no-break spaces and line separators; blocks are
  // joined by paragraph separators.
  QString raw = Memo1->document()->toRawText();
  // Only the separators between blocks (U+2029) become '\n' here; line separators and no-break
  // spaces stay as they are.
  for (QChar& c : raw)
    if (c == QChar::ParagraphSeparator) c = u'\n';
  return raw;
}

// Returns the editor text as UTF-8 in a TSecretText. Unlike EditorCharacters, line separators also
// become '\n'. The QString and byte-array copies are wiped once their contents have been copied.
TSecretText TForm1::EditorText() const {
  // A line separator breaks the line the user sees, so it ends the line.
  QString raw = EditorCharacters();
  for (QChar& c : raw)
    if (c == QChar::LineSeparator) c = u'\n';
  QByteArray utf8 = raw.toUtf8();
  WipeQString(raw);
  TSecretText text(utf8.begin(), utf8.end());
  WipeBytes(utf8.data(), static_cast<size_t>(utf8.size()));
  return text;
}

void TForm1::SetEditorText(const TSecretText& Text) {
  // The temporary QString is wiped after the editor takes the text. The undo history is cleared so
  // an earlier text, such as the plain text before encryption, cannot be restored with undo.
  QString shown = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  Memo1->setPlainText(shown);
  WipeQString(shown);
  Memo1->document()->clearUndoRedoStacks();
  QTextCursor cursor = Memo1->textCursor();
  cursor.movePosition(QTextCursor::Start);
  Memo1->setTextCursor(cursor);
}

// Runs on every edit of the editor, including programmatic ones through setPlainText.
void TForm1::Memo1Change() {
  HideStartupNotice();
  TextBookDocumentEdited();
  UpdateCloseButtonCaption();
}

// --- Encrypting and decrypting ---------------------------------------------------

void TForm1::BitBtnEncrTxt() {
  // The hook is installed only for the duration of EncryptEditorText, so a key remembered
  // mid-operation updates the dimmed buttons at once. It is cleared before anything else runs. The
  // editor is overwritten only when TextEncrypted reports success.
  TSecretText text = EditorText();
  SetKeyRememberedHook([this] { ShowDimmedTwins(); });
  EncryptEditorText(text);
  SetKeyRememberedHook(nullptr);
  if (TextEncrypted) SetEditorText(text);
  ShowDimmedTwins();  // a remembered key shows " Remove key"
  QTextCursor cursor = Memo1->textCursor();
  cursor.movePosition(QTextCursor::Start);
  Memo1->setTextCursor(cursor);
  Memo1->setFocus();
}

void TForm1::BitBtnDecrTxt() {
  TSecretText text = EditorText();
  // The copy lets the editor be left alone when decryption neither showed nor changed the text. In
  // that case the undo history and the cursor survive.
  const TSecretText before = text;
  bool shown = false;
  // The user reads the MAC messages looking at the decrypted text.
  SetTextShownHook([this, &shown](const TSecretText& t) {
    shown = true;
    SetEditorText(t);
  });
  SetKeyRememberedHook([this] { ShowDimmedTwins(); });
  DecryptEditorText(text);
  SetTextShownHook(nullptr);
  SetKeyRememberedHook(nullptr);
  // The final text is written even if the hook already showed an earlier one, so the editor ends
  // with what DecryptEditorText left in text.
  if (shown || text != before) SetEditorText(text);
  ShowDimmedTwins();
  Memo1->setFocus();
}

// Encrypts, then runs at most one follow-up, in the order copy, send, save. Only the first checked
// box acts.
void TForm1::BitBtn18Click() {
  HideStartupNotice();
  BitBtnEncrTxt();
  UserInterface().ProcessMessages();
  // Only a text that is now encrypted goes on: never the plain text.
  if (!TextEncrypted || !TextMemoryOk) return;
  if (CheckBoxCopy->isChecked()) BitBtn2Click();
  else if (CheckBoxSend->isChecked()) BitBtn6Click();
  else if (CheckBoxSave->isChecked()) BitBtn10Click();
}

void TForm1::BitBtn31Click() {
  HideStartupNotice();
  // Set first so that a cancelled or failed load through BitBtn9Click, which clears the flag,
  // skips decryption. Paste through BitBtn4Click sets it again.
  HaveTextToDecrypt = true;
  if (CheckBoxPaste->isChecked()) BitBtn4Click();
  else if (CheckBoxLoad->isChecked()) BitBtn9Click();
  if (HaveTextToDecrypt) BitBtnDecrTxt();
}

// --- Clipboard and e-mail ----------------------------------------------------------

void TForm1::CopyToClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }

// Copies the whole editor text without selecting it, then wipes the temporary copy.
void TForm1::BitBtn2Click() {
  HideStartupNotice();
  // Straight to the clipboard: selecting would also hand the text to the
  // desktop's selection buffer. The characters go as they are, as with the
  // row copies.
  QString text = EditorCharacters();
  CopyToClipboard(text);
  WipeQString(text);
  Memo1->setFocus();
}

void TForm1::BitBtn4Click() {
  HideStartupNotice();
  // Paste replaces the whole editor text, clears undo, puts the cursor at the end and marks the
  // text as ready to decrypt.
  Memo1->setPlainText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
  Memo1->document()->clearUndoRedoStacks();
  Memo1->moveCursor(QTextCursor::End);
  HaveTextToDecrypt = true;
  Memo1->setFocus();
}

void TForm1::BitBtn6Click() {
  BitBtn2Click();
  // After copying, the mail link is opened with no address or body, so the user pastes the text
  // into the message.
  OpenUrl("mailto:");
}

// A negative line, or one past the last block, copies nothing, but the editor still gets focus
// back.
void TForm1::CopyEditorLine(int line) {
  HideStartupNotice();
  const QTextBlock block = Memo1->document()->findBlockByNumber(line);
  if (line >= 0 && block.isValid()) CopyToClipboard(block.text());
  Memo1->setFocus();
}

namespace {

// Returns one entry per block, in document order, with each block's length in UTF-16 units.
std::vector<int> LineLengths(const QTextDocument& document) {
  std::vector<int> lengths;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) lengths.push_back(static_cast<int>(b.text().size()));
  return lengths;
}

}  // namespace

// The block lengths and the row number 1, 2 or 3 go to NonEmptyLineIndex, and the block at the
// index it returns is copied.
void TForm1::BitBtnCop1Click() { CopyEditorLine(NonEmptyLineIndex(LineLengths(*Memo1->document()), 1)); }
void TForm1::BitBtnCop2Click() { CopyEditorLine(NonEmptyLineIndex(LineLengths(*Memo1->document()), 2)); }
void TForm1::BitBtnCop3Click() { CopyEditorLine(NonEmptyLineIndex(LineLengths(*Memo1->document()), 3)); }
void TForm1::BitBtnCopKClick() { CopyEditorLine(Memo1->textCursor().blockNumber()); }

// --- Text files ------------------------------------------------------------------------

void TForm1::OpenDroppedTextFile(const std::string& path) {
  // The path is handed over through DroppedTextFile_; BitBtn9Click takes it and skips the open
  // dialog.
  DroppedTextFile_ = path;
  BitBtn9Click();
}

void TForm1::BitBtn9Click() {
  HideStartupNotice();
  const bool dropped = !DroppedTextFile_.empty();
  // The string is moved out and then cleared, because a moved-from string's contents are
  // unspecified. The next click would otherwise see a stale path.
  std::string name = std::move(DroppedTextFile_);
  DroppedTextFile_.clear();
  if (!dropped) {
    // Cancelling the dialog clears HaveTextToDecrypt, so BitBtn31Click does not decrypt the
    // unchanged editor.
    if (!OpenDialog1.Execute()) {
      HaveTextToDecrypt = false;
      Memo1->setFocus();
      return;
    }
    name = OpenDialog1.FileName;
  }
  TSecretText text;
  if (!ReadTextFile(name, text)) {
    // The old text stays, and it is not what the user asked to decrypt.
    HaveTextToDecrypt = false;
    ShowMessageDialog(TextReadFailedMessage + name, mbOK, mkError);
    Memo1->setFocus();
    return;
  }
  SetEditorText(text);
  SaveDialog1.FileName = name;
  // Tag 1 makes BitBtn10Click keep this file name instead of proposing a new one.
  SaveDialog1Tag = 1;
  // Only a dropped file decrypts here. When BitBtn31Click calls this through the Load option, no
  // path was dropped, so decryption runs once, in BitBtn31Click.
  if (dropped && CheckBoxLoad->isChecked()) BitBtnDecrTxt();
  Memo1->setFocus();
}

void TForm1::BitBtn10Click() {
  HideStartupNotice();
  // With tag 0 (no file read or saved yet), ProposeTextFileName suggests a name, with FileExists
  // passed so it can check for clashes.
  if (SaveDialog1Tag == 0) SaveDialog1.FileName = ProposeTextFileName(SaveDialog1.FileName, SaveDialog1.FilterIndex, FileExists);
  if (!SaveDialog1.Execute()) {
    Memo1->setFocus();
    return;
  }
  const std::string name = SaveDialog1.FileName;
  // Any answer but Yes, including Cancel, abandons the save.
  if (FileExists(name)) {
    if (ShowMessageDialog("File " + name + " already exists. Replace it with new file?", mbYes | mbNo | mbCancel,
                          mkCaution) != mbYes) {
      Memo1->setFocus();
      return;
    }
    // The new file takes the old one's permissions; a link is replaced, so
    // what it points to is left alone.
    struct stat st {};
    // lstat does not follow a link, so ClearReadOnlyAttribute is applied only to a regular file at
    // this path.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ClearReadOnlyAttribute(name);
  }
  // The name is remembered for the open dialog whether or not the write succeeded.
  if (WriteTextFile(name, EditorText())) SaveDialog1Tag = 1;
  else ShowMessageDialog(TextWriteFailedMessage + name, mbOK, mkError);
  OpenDialog1.FileName = name;
  Memo1->setFocus();
}

// --- Sub-modes and options -------------------------------------------------------------

void TForm1::SelectTextSubMode(int subMode) {
  HideStartupNotice();
  TextSubMode = subMode;
  const TTextSubMode m = TextSubModeOf(subMode);
  ShowTextOptions(m.Options);
  TextModeRemembersKey = m.RemembersKey;
  const std::pair<QPushButton*, int> buttons[] = {
      {BitBtn36, tsmEmail}, {BitBtn37, tsmText}, {BitBtn38, tsmFile}, {BitBtn17, tsmChat}};
  for (auto [button, value] : buttons) {
    QFont font = button->font();
    font.setUnderline(value == subMode);
    font.setBold(value == subMode);
    button->setFont(font);
  }
  Memo1->setFocus();
}

void TForm1::BitBtn17Click() { SelectTextSubMode(tsmChat); }
void TForm1::BitBtn38Click() { SelectTextSubMode(tsmFile); }
void TForm1::BitBtn36Click() { SelectTextSubMode(tsmEmail); }
void TForm1::BitBtn37Click() { SelectTextSubMode(tsmText); }

TTextOptions TForm1::TextOptions() const {
  return {CheckBoxCopy->isChecked(), CheckBoxSend->isChecked(), CheckBoxSave->isChecked(), CheckBoxPaste->isChecked(),
          CheckBoxLoad->isChecked()};
}

void TForm1::ShowTextOptions(const TTextOptions& o) {
  CheckBoxCopy->setChecked(o.Copy);
  CheckBoxSend->setChecked(o.Send);
  CheckBoxSave->setChecked(o.Save);
  CheckBoxPaste->setChecked(o.Paste);
  CheckBoxLoad->setChecked(o.Load);
}

// The current boxes are read, changed by ApplyOptionClick's rules for the clicked option, then
// written back. The boxes therefore show the ruled result rather than the raw click.
void TForm1::TextOptionClicked(TTextOption option) {
  HideStartupNotice();
  TTextOptions o = TextOptions();
  ApplyOptionClick(o, option);
  ShowTextOptions(o);
  Memo1->setFocus();
}

void TForm1::CheckBoxCopyClick() { TextOptionClicked(toCopy); }
void TForm1::CheckBoxSendClick() { TextOptionClicked(toSend); }
void TForm1::CheckBoxSaveClick() { TextOptionClicked(toSave); }
void TForm1::CheckBoxPasteClick() { TextOptionClicked(toPaste); }
void TForm1::CheckBoxLoadClick() { TextOptionClicked(toLoad); }

// With wrapping on, the horizontal scroll bar is always hidden; with it off, the bar appears when
// needed.
void TForm1::CheckBoxWrapClick() {
  HideStartupNotice();
  const bool wrap = CheckBoxWrap->isChecked();
  Memo1->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TForm1::ComboBox1Select() {
  HideStartupNotice();
  bool ok = false;
  const int size = ComboBox1->currentText().toInt(&ok);
  // Text that is not a number, or a size of zero or less, leaves the font unchanged.
  if (ok && size > 0) {
    QFont font = Memo1->font();
    font.setPointSize(size);
    Memo1->setFont(font);
  }
  Memo1->setFocus();
}

// --- Keys ----------------------------------------------------------------------------------

void TForm1::Memo1KeyDown(TKeyStroke& Key) {
  HideStartupNotice();
  SuppressKeyPress = false;
  TTextKeyContext context;
  // isVisibleTo(this) asks whether a button would be visible with the form shown, so the context
  // does not depend on the window itself being on screen.
  context.EncryptShown = BitBtn18->isVisibleTo(this);
  context.DecryptShown = BitBtn31->isVisibleTo(this);
  context.CopyCursorShown = BitBtnCopK->isVisibleTo(this);
  context.SubModesShown = BitBtn17->isVisibleTo(this);
  context.BookOpen = TextBookOpen();
  const TTextKeyAction action = TextModeKeyAction(Key, context);
  // Both flags are set only for keys the text map consumes; other keys reach the editor as typed.
  if (action.Swallow) SuppressKeyPress = Key.Suppress = true;
  // Book commands go through this helper, which runs a handler only when its button is visible and
  // enabled. The other commands call their handlers directly.
  const auto runEnabled = [](QPushButton* button, void (TForm1::*handler)(), TForm1* form) {
    if (button->isVisibleTo(form) && button->isEnabled()) (form->*handler)();
  };
  switch (action.Command) {
    case tkNone: break;
    case tkClearUndo: Memo1->document()->clearUndoRedoStacks(); break;
    case tkFileMode: BitBtn28Click(); break;
    case tkEncrypt: BitBtn18Click(); break;
    case tkExit: BitBtn8Click(); break;
    // BitBtnb1 is preferred when it is visible; otherwise BitBtnb2 is used, and only if it is
    // enabled.
    case tkBook:
      if (BitBtnb1->isVisibleTo(this)) runEnabled(BitBtnb1, &TForm1::BitBtnb1Click, this);
      else runEnabled(BitBtnb2, &TForm1::BitBtnb2Click, this);
      break;
    case tkDecrypt: BitBtn31Click(); break;
    case tkRemoveKey: BitBtnKeyClick(); break;
    case tkCopyCursor: BitBtnCopKClick(); break;
    case tkCopyRow1: BitBtnCop1Click(); break;
    case tkCopyRow2: BitBtnCop2Click(); break;
    case tkCopyRow3: BitBtnCop3Click(); break;
    case tkSelectAll: Memo1->selectAll(); break;
    case tkChat: BitBtn17Click(); break;
    case tkCloseDocument: TextBookCloseDocument(); break;
    case tkSend: BitBtn6Click(); break;
    case tkSearch:
      if (EditSrch->text().isEmpty()) EditSrch->setFocus();
      else BitBtnSrchClick();
      break;
    // With a book open, the document is saved into the book; without one, the key opens a book
    // instead.
    case tkBookDocument:
      if (TextBookOpen()) runEnabled(BitBtnb22, &TForm1::BitBtnb22Click, this);
      else runEnabled(BitBtnb2, &TForm1::BitBtnb2Click, this);
      break;
    case tkCreateKey: BitBtn30Click(); break;
    case tkFile: BitBtn38Click(); break;
    case tkText: BitBtn37Click(); break;
    case tkEmail: BitBtn36Click(); break;
    case tkOpenFile: BitBtn9Click(); break;
    case tkCopy: BitBtn2Click(); break;
    case tkSaveFile: BitBtn10Click(); break;
    case tkPaste: BitBtn4Click(); break;
    case tkCloseBook: CloseBookToTextMode(); break;
    case tkSetup: Button3Click(); break;
  }
}
