// The main window's side of the encrypted book: its book buttons, the editor
// as the place where a book document is read and written, the editor's
// controls while a document is edited, and the book opened at start-up or by
// a drop. The book window (book/Unitb) does the rest.
#include "mainwindow/SelDirUnit.h"

#include "book/Unitb.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/MainWindowState.h"
#include "text/EncryptedText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

namespace {

// The editor holds '\n' line breaks; a book document keeps the CR LF text.
class TMainBookHost : public TBookHost {
public:
  TSecretString EditorText() const override {
    TSecretString text;
    if (!Form1) return text;
    const TSecretText crlf = EditorToCrLf(Form1->EditorText());
    text = std::string_view(crlf.data(), crlf.size());
    return text;
  }
  void SetEditorText(std::string_view text) override {
    if (!Form1) return;
    TSecretText shown(text.begin(), text.end());
    CrLfToEditor(shown);
    Form1->SetEditorText(shown);
  }
  void SetDocumentCaption(const std::string& caption) override {
    TextGroupCaption = caption;
    if (Form1 && MainMode == modeText) Form1->GroupBox1->setTitle(ToQ(caption));
  }
  void EncryptDocumentEnabled(bool enabled) override {
    if (Form1) Form1->BitBtnb22->setEnabled(enabled);
    if (Formb) Formb->menuEncrypt->setEnabled(enabled);
  }
  void ShowBookButtons(bool) override {
    if (Form1) Form1->ShowBookButtons();
  }
  void BookWindowClosed(bool documentOpen) override {
    if (!Form1) return;
    Form1->BookDocumentLayout(documentOpen);
    Form1->UpdateCloseButtonCaption();
  }
};

TMainBookHost MainBookHost;

// The book window, made on first use over the main window.
TFormb& BookWindow() {
  if (!Formb) {
    Formb = new TFormb(Form1);
    SetBookHost(&MainBookHost);
  }
  return *Formb;
}

}  // namespace

// --- Hooks of the editor ---------------------------------------------------------------------

bool TForm1::TextBookOpen() const { return !BookFileName.empty(); }

bool TForm1::TextBookDocumentOpen() const { return TextBookOpen() && OpenDocument; }

void TForm1::TextBookDocumentEdited() {
  if (!OpenDocument || DocumentState != 0) return;
  DocumentState = 1;
  SyncBookHost();
}

void TForm1::TextBookCloseDocument() {
  if (!TextBookOpen()) return;
  // A changed document is saved or given up first; Cancel keeps it open.
  TFormb& book = BookWindow();
  if (book.PromptSave()) {
    book.CloseDocumentClick();
    DocumentState = 2;
    BookDocumentLayout(false);
  }
  UpdateCloseButtonCaption();
  Memo1->setFocus();
}

// --- Buttons and layout -----------------------------------------------------------------------

void TForm1::ShowBookButtons() {
  const bool text = MainMode == modeText;
  const bool open = TextBookOpen();
  BitBtnb2->setVisible(text && !open);
  BitBtnb1->setVisible(text && open);
  BitBtnb22->setVisible(text && open);
  BitBtnb3->setVisible(false);
  BitBtnb22->setEnabled(EncryptDocumentAllowed());
}

void TForm1::BookDocumentLayout(bool documentOpen) {
  if (MainMode != modeText) return;
  // While a book document is edited, the plain-text commands make way for
  // the row-copy buttons.
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn18, BitBtn31, CheckBoxCopy, CheckBoxSend, CheckBoxSave,
                                                    CheckBoxPaste, CheckBoxLoad, BitBtn17, BitBtn38, BitBtn37,
                                                    BitBtn36})
    w->setVisible(!documentOpen);
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtnCop1, BitBtnCop2, BitBtnCop3, BitBtnCopK}) w->show();
  if (!documentOpen && TextGroupCaption != ExportedCaption) TextGroupCaption = PlainTextCaption;
  GroupBox1->setTitle(ToQ(TextGroupCaption));
  ShowBookButtons();
}

// --- Commands ---------------------------------------------------------------------------------

void TForm1::ShowBookWindow() {
  RunModal(BookWindow());
  ShowBookButtons();
  ShowDimmedTwins();  // a key remembered in the book shows " Remove key"
}

void TForm1::BitBtnb0Click() {
  HideStartupNotice();
  const uint8_t before = MainMode;
  SetMainListMode(modeText);
  TFormb& book = BookWindow();
  if (TextBookOpen()) {
    if (!book.PromptSave()) {
      Memo1->setFocus();
      return;
    }
  } else {
    book.OpenRequest = true;
  }
  ShowBookWindow();
  if (before == modeText || TextBookOpen()) {
    Memo1->setFocus();
  } else {
    SetMainListMode(before);
    ListView1->setFocus();
  }
}

void TForm1::BitBtnb1Click() {
  HideStartupNotice();
  TFormb& book = BookWindow();
  if (!TextBookOpen()) {
    book.UserNewBook();
  } else if (!book.PromptSave()) {
    Memo1->setFocus();
    return;
  }
  ShowBookWindow();
  Memo1->setFocus();
}

void TForm1::BitBtnb2Click() {
  HideStartupNotice();
  BookWindow().OpenRequest = true;
  ShowBookWindow();
  Memo1->setFocus();
}

void TForm1::BitBtnb22Click() {
  HideStartupNotice();
  if (EncryptDocumentAllowed()) BookWindow().UserSzyfrujRozdzial(opSaveDocument);
  ShowDimmedTwins();
  UpdateCloseButtonCaption();
  Memo1->setFocus();
}

void TForm1::CloseBookToTextMode() {
  if (TextBookOpen() && PromptSave()) {
    BookWindow().UserCloseBook();
    DocumentState = 2;
    TextGroupCaption = PlainTextCaption;
    BookDocumentLayout(false);
  }
  UpdateCloseButtonCaption();
  Memo1->setFocus();
}

void TForm1::OpenBookAtStart(const std::string& path) {
  SetMainListMode(modeText);
  Memo1->setFocus();
  if (BookWindow().UserOpenBook(3, path) != 0) {
    BookDocumentLayout(false);
    return;
  }
  OpenSwitch = switchNone;
  ShowBookWindow();
  Memo1->setFocus();
}

bool TForm1::OpenDroppedBook(const std::string& path) {
  const bool opened = BookWindow().UserOpenBook(2, path) == 0;
  // The book that was open has been closed either way.
  BookDocumentLayout(false);
  return opened;
}
