#include "sfx/SfxKeyWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeyGenerator.h"
#include "keys/KeySetup.h"
#include "keys/KeyWindowHelp.h"
#include "keys/KeyFile.h"

namespace Sfx {

TForm6* Form6 = nullptr;

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const char* hint) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setMinimumSize(150, 28);
  SetHint(b, hint);
  return b;
}

QLabel* NewPanel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setMinimumHeight(22);
  return l;
}

}  // namespace

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setObjectName("Form6");
  StaticText1 = NewPanel(this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setEchoMode(QLineEdit::Password);
  LimitKeyLength(Edit1);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  BitBtn14 = NewButton(this, "BitBtn14", "Ctrl + Enter");
  BitBtn7 = NewButton(this, "BitBtn7", "Insert");
  BitBtn3 = NewButton(this, "BitBtn3", "Esc");
  BitBtn2 = NewButton(this, "BitBtn2", "Shift + Esc");
  BitBtn4 = NewButton(this, "BitBtn4", "Enter");
  StatusBar1 = NewPanel(this);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(8);
  grid->addWidget(StaticText1, 0, 0, 1, 3);
  auto* inner = new QGridLayout;
  inner->setContentsMargins(10, 0, 10, 0);
  inner->setSpacing(8);
  inner->addWidget(Edit1, 0, 0, 1, 2);
  inner->addWidget(CheckBox1, 0, 2);
  inner->addWidget(BitBtn14, 1, 0);
  inner->addWidget(BitBtn7, 1, 1);
  inner->addWidget(BitBtn3, 2, 0);
  inner->addWidget(BitBtn2, 2, 1);
  inner->addWidget(BitBtn4, 2, 2);
  grid->addLayout(inner, 1, 0, 1, 3);
  grid->addWidget(StatusBar1, 2, 0, 1, 3);
  grid->setSizeConstraint(QLayout::SetFixedSize);

  connect(BitBtn4, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
  connect(BitBtn14, &QPushButton::clicked, this, &TForm6::BitBtn14Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm6::BitBtn3Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm6::BitBtn7Click);
  connect(Edit1, &QLineEdit::textChanged, this, &TForm6::Edit1Change);
  connect(CheckBox1, &QCheckBox::clicked, this, &TForm6::CheckBox1Click);
  InstallKeyHandler({Edit1, CheckBox1, BitBtn14, BitBtn7, BitBtn3, BitBtn2, BitBtn4, this},
                    [this](TKeyStroke& k) { KeyDown(k); });

  InstallRightClickHelp(Edit1, KeyEditHelp);
  InstallRightClickHelp(BitBtn7, [this] { return WithShortcut(LoadKeyHelp, BitBtn7); });
  InstallRightClickHelp(BitBtn2, [this] { return WithShortcut(ClearKeyHelp, BitBtn2); });
  InstallRightClickHelp(CheckBox1, ShowKeyHelp);
  InstallRightClickHelp(BitBtn3, [this] { return WithShortcut(CloseKeyWindowHelp, BitBtn3); });
  InstallRightClickHelp(BitBtn14, [this] { return WithShortcut(NextKeyHelp, BitBtn14); });
  InstallRightClickHelp(BitBtn4, [this] { return WithShortcut(OpenForDecryptionHelp, BitBtn4); });
  InstallRightClickHelp(StaticText1, KeyBitsHelp);
}

TKeyRequestResult TForm6::Request(int32_t Purpose) {
  TKeyRequestResult r;
  r.Tag = Purpose;
  r.Accepted = RunModal(*this) == 1;
  return r;
}

void TForm6::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TForm6::FormShow() {
  Closing = false;
  AcceptedFlag = false;
  adjustSize();
  CentreOnMainWindow(this);
  setWindowTitle(" Key input for archive decryption");
  Entry.Begin(KeyTagOpenArchive);
  NoDataStatus();
  SetEditText("");
  KeyInEdit = true;
  Edit1->setFocus();
}

void TForm6::SetStatus(const std::string& text) { SetPlainText(StaticText1, text); }
void TForm6::NoDataStatus() { SetStatus(KeyStatusNoData(KeyNumber)); }

void TForm6::SetEditText(std::string_view text) {
  TextGuard = true;
  Edit1->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  TextGuard = false;
}

void TForm6::TakeEditKey() {
  if (KeyInEdit) TakeKeyEditText(Edit1);
}

void TForm6::Edit1Change() {
  if (TextGuard) return;
  KeyInEdit = true;
  SetStatus(EnteredKeyStatus(KeyNumber, Edit1));
}

// Key 1 "." would start the program's private mode, which this program
// cannot open: it is refused and the key cleared.
bool TForm6::RefuseDotKey() {
  if (KeyNumber != 1 || CurrentKeyText.View() != ".") return false;
  ShowMessageDialog(DotKeyMessage, mbOK, mkCaution);
  BitBtn2Click();
  return true;
}

void TForm6::AfterStep(TKeyStep step) {
  switch (step) {
    case TKeyStep::NextKey:
      SetEditText("");
      KeyInEdit = true;
      NoDataStatus();
      Edit1->setFocus();
      break;
    case TKeyStep::Accepted:
      AcceptedFlag = true;
      close();
      break;
    case TKeyStep::Cancelled:
      AcceptedFlag = false;
      close();
      break;
    case TKeyStep::Stay:
      Edit1->setFocus();
      break;
  }
}

void TForm6::BitBtn1Click() {
  TakeEditKey();
  if (RefuseDotKey()) return;
  AfterStep(Entry.Ok());
}

void TForm6::BitBtn14Click() {
  TakeEditKey();
  if (RefuseDotKey()) return;
  AfterStep(Entry.Next());
}

void TForm6::BitBtn2Click() {
  CurrentKeyText.Wipe();
  SetEditText("");
  NoDataStatus();
  KeyInEdit = true;
  Edit1->setFocus();
}

void TForm6::BitBtn3Click() {
  AcceptedFlag = false;
  close();
}

void TForm6::BitBtn7Click() {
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
      SetEditText(CheckBox1->isChecked() ? CurrentKeyText.View() : std::string_view());
      SetStatus(KeyStatusBits(KeyNumber, CurrentKeyText.View(), "Loaded"));
      KeyInEdit = false;
      BitBtn4->setFocus();
      break;
  }
}

void TForm6::CheckBox1Click() {
  TextGuard = true;
  Edit1->setEchoMode(CheckBox1->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
  if (!KeyInEdit) SetEditText(CheckBox1->isChecked() ? CurrentKeyText.View() : std::string_view());
  TextGuard = false;
  Edit1->setFocus();
}

void TForm6::KeyDown(TKeyStroke& k) {
  if (k.Key >= 48 && k.Key <= 126 && k.Shift == ssNone && !Edit1->hasFocus()) Edit1->setFocus();
  if (k.Key == Qt::Key_Return) {
    k.Suppress = true;
    if (k.Shift == ssCtrl)
      BitBtn14Click();
    else if (k.Shift == ssNone)
      BitBtn1Click();
  } else if (k.Key == Qt::Key_Escape) {
    k.Suppress = true;
    if (k.Shift == ssShift)
      BitBtn2Click();
    else if (k.Shift == ssNone)
      BitBtn3Click();
  } else if (KeyIs(k, Qt::Key_Insert, ssNone)) {
    k.Suppress = true;
    BitBtn7Click();
  }
}

void TForm6::FormClose() {
  SetEditText("");
  Entry.End(AcceptedFlag);
}

void TForm6::done(int) {
  if (Closing) return;
  Closing = true;
  FormClose();
  QDialog::done(AcceptedFlag ? 1 : 2);
}

}  // namespace Sfx
