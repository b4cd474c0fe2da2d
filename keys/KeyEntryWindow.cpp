/*
 * Implements the parts that both key windows share: the status line, the key edit with its Show
 * key box, the Next, Load, Clear, Cancel and Open buttons, and how a showing ends. A showing
 * starts in BeginShow, which begins Entry. The buttons take the key into CurrentKeyText and pass
 * the step Entry returns to AfterStep, which stays, clears the edit for the next key, or closes
 * the window. Every close runs through done, which calls FormClose once and finishes with 1 when
 * AcceptedFlag is set and 2 otherwise. TextGuard marks text set by code so that Edit1Change
 * ignores it.
 */
#include "keys/KeyEntryWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeyGenerator.h"
#include "keys/KeySetup.h"
#include "keys/KeyWindowHelp.h"

namespace {

// Creates a sunken panel for the status line and the bottom hint line. Plain text format means
// nothing shown in it is interpreted as rich text.
QLabel* NewPanel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setMinimumHeight(22);
  return l;
}

// autoDefault is off so a focused button never becomes the Enter default; the hint is the button's
// shortcut text.
QPushButton* NewButton(QWidget* parent, const char* name, const char* hint) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  SetHint(b, hint);
  return b;
}

}  // namespace

TKeyEntryWindow::TKeyEntryWindow(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  StaticText1 = NewPanel(this, "StaticText1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  MakeKeyEdit(Edit1);
  LimitKeyLength(Edit1);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  BitBtn14 = NewButton(this, "BitBtn14", "Ctrl + Enter");
  BitBtn7 = NewButton(this, "BitBtn7", "Insert");
  BitBtn3 = NewButton(this, "BitBtn3", "Esc");
  BitBtn2 = NewButton(this, "BitBtn2", "Shift + Esc");
  BitBtn4 = NewButton(this, "BitBtn4", "Enter");
  StatusBar1 = NewPanel(this, "StatusBar1");

  connect(BitBtn14, &QPushButton::clicked, this, &TKeyEntryWindow::BitBtn14Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TKeyEntryWindow::BitBtn3Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TKeyEntryWindow::BitBtn2Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TKeyEntryWindow::BitBtn7Click);
  connect(Edit1, &QLineEdit::textChanged, this, &TKeyEntryWindow::Edit1Change);
  connect(CheckBox1, &QCheckBox::clicked, this, &TKeyEntryWindow::CheckBox1Click);

  InstallRightClickHelp(Edit1, KeyEditHelp);
  InstallRightClickHelp(CheckBox1, ShowKeyHelp);
  InstallRightClickHelp(BitBtn7, [this] { return WithShortcut(LoadKeyHelp, BitBtn7); });
  InstallRightClickHelp(BitBtn2, [this] { return WithShortcut(ClearKeyHelp, BitBtn2); });
  InstallRightClickHelp(BitBtn3, [this] { return WithShortcut(CloseKeyWindowHelp, BitBtn3); });
  InstallRightClickHelp(BitBtn14, [this] { return WithShortcut(NextKeyHelp, BitBtn14); });
  InstallRightClickHelp(BitBtn4, [this] { return WithShortcut(OpenForDecryptionHelp, BitBtn4); });
}

// Closing and AcceptedFlag are reset first; otherwise done would ignore every close after the
// first showing, and a previous accept would carry over.
void TKeyEntryWindow::BeginShow(int32_t purpose) {
  Closing = false;
  AcceptedFlag = false;
  Entry.Begin(purpose);
  NoDataStatus();
  SetEditText("");
  KeyInEdit = true;
  Edit1->setFocus();
}

void TKeyEntryWindow::SetStatus(const std::string& text) { SetPlainText(StaticText1, text); }

void TKeyEntryWindow::NoDataStatus() { SetStatus(KeyStatusNoData(KeyNumber)); }

// TextGuard stops Edit1Change from treating text set by code as typing, which would otherwise put
// the window back into typing mode.
void TKeyEntryWindow::SetEditText(std::string_view text) {
  TextGuard = true;
  Edit1->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  TextGuard = false;
}

// Only a typed key is taken. A loaded or generated key already sits in CurrentKeyText, and the
// edit may be blank while it does.
void TKeyEntryWindow::TakeEditKey() {
  if (KeyInEdit) TakeKeyEditText(Edit1);
}

void TKeyEntryWindow::Edit1Change() {
  if (TextGuard) return;
  // The validator keeps the text within MaxKeyTextLength bytes.
  KeyInEdit = true;
  SetStatus(EnteredKeyStatus(KeyNumber, Edit1));
}

// Stay keeps the key. NextKey empties the edit for the entry's next key. Accepted and Cancelled
// set AcceptedFlag before close, because done reads it to choose the result.
void TKeyEntryWindow::AfterStep(TKeyStep step) {
  switch (step) {
    case TKeyStep::Stay:
      Edit1->setFocus();
      break;
    case TKeyStep::NextKey:
      SetEditText("");
      KeyInEdit = true;
      NoDataStatus();
      Edit1->setFocus();
      break;
    case TKeyStep::Accepted:
    case TKeyStep::Cancelled:
      AcceptedFlag = step == TKeyStep::Accepted;
      close();
      break;
  }
}

// RefuseKey lets a derived window keep the window open on a key it rejects; the entry step is
// taken only after the key passes.
void TKeyEntryWindow::BitBtn1Click() {
  TakeEditKey();
  if (RefuseKey()) return;
  AfterStep(Entry.Ok());
}

void TKeyEntryWindow::BitBtn14Click() {
  TakeEditKey();
  if (RefuseKey()) return;
  AfterStep(Entry.Next());
}

// Wipes the held key as well as the edit, so a key that was loaded or generated is gone too.
void TKeyEntryWindow::BitBtn2Click() {
  CurrentKeyText.Wipe();
  SetEditText("");
  NoDataStatus();
  KeyInEdit = true;
  Edit1->setFocus();
}

// Closes without accepting, so done ends the entry as not accepted and returns 2.
void TKeyEntryWindow::BitBtn3Click() {
  AcceptedFlag = false;
  close();
}

void TKeyEntryWindow::FocusAccept() { BitBtn4->setFocus(); }

// Any result other than the two listed counts as a loaded key.
void TKeyEntryWindow::BitBtn7Click() {
  switch (LoadKeyWithDialog(TKeyFileRole::KeyWindow)) {
    case KeyFileNotChosen:
      Edit1->setFocus();
      break;
    case KeyFileLoadError:
      SetEditText("");
      NoDataStatus();
      KeyInEdit = true;
      Edit1->setFocus();
      break;
    default:
      // The edit shows the loaded key only while Show key is checked. Setting KeyInEdit to false
      // makes TakeEditKey keep CurrentKeyText instead of the edit's text.
      SetEditText(CheckBox1->isChecked() ? CurrentKeyText.View() : std::string_view());
      SetStatus(KeyStatusBits(KeyNumber, CurrentKeyText.View(), "Loaded"));
      KeyInEdit = false;
      FocusAccept();
      break;
  }
}

// TextGuard covers both the echo mode change and the refill, so neither counts as typing.
void TKeyEntryWindow::CheckBox1Click() {
  TextGuard = true;
  Edit1->setEchoMode(CheckBox1->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
  // A loaded key is held outside the edit: shown only while asked for.
  if (!KeyInEdit) SetEditText(CheckBox1->isChecked() ? CurrentKeyText.View() : std::string_view());
  TextGuard = false;
  Edit1->setFocus();
}

bool TKeyEntryWindow::SharedKeyDown(TKeyStroke& k) {
  // A key with a virtual-key code from 48 to 126 (VirtualKeyCode) and no
  // modifier brings the focus back to the key, wherever it was.
  const int code = VirtualKeyCode(k);
  // For example, pressing A with no modifier while the focus is on Load key gives code 65, which
  // moves the focus back to the edit.
  if (code >= 48 && code <= 126 && k.Shift == ssNone && !Edit1->hasFocus()) Edit1->setFocus();
  if (k.Key == Qt::Key_Return || k.Key == Qt::Key_Escape) k.Suppress = true;
  if (KeyIs(k, Qt::Key_Return, ssCtrl))
    BitBtn14Click();
  else if (KeyIs(k, Qt::Key_Escape, ssNone))
    BitBtn3Click();
  else if (KeyIs(k, Qt::Key_Escape, ssShift))
    BitBtn2Click();
  else if (KeyIs(k, Qt::Key_Insert, ssNone)) {
    k.Suppress = true;
    BitBtn7Click();
  } else
    return k.Key == Qt::Key_Escape;
  return true;
}

// The edit is emptied before Entry.End so that no key text remains in the window after it closes.
void TKeyEntryWindow::FormClose() {
  SetEditText("");
  Entry.End(AcceptedFlag);
}

// Once Closing is set, further done calls do nothing until BeginShow resets it, so FormClose and
// Entry.End run once per showing.
void TKeyEntryWindow::done(int) {
  if (Closing) return;
  Closing = true;
  FormClose();
  QDialog::done(AcceptedFlag ? 1 : 2);
}
