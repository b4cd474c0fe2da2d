/*
 * Builds the program's key entry window on top of TKeyEntryWindow and uses it to serve key
 * requests. CreateKeyWindows makes the single TForm6 and routes every key request to its Request,
 * which stores the purpose in Tag and runs the window modally. On each showing, FormShow takes the
 * caption and the visible accept, open and random-key buttons from the Purposes table, then
 * BeginShow starts the entry. The buttons and shortcuts drive the entry's steps, and AfterStep
 * copies the entry's Tag back so that Request can report it. The private-mode label is shown
 * through a hook that is installed only while the window is open.
 */
#include "keys/Decr.h"

#include "dialogs/Info.h"
#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeyGenerator.h"
#include "keys/KeySetup.h"
#include "keys/KeyWindowHelp.h"
#include "keys/SelDirUnit_Key.h"
#include "keys/Zoom.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>

// Null until CreateKeyWindows runs and again after DestroyKeyWindows, so the destructor clears it
// only when it still points at this window.
TForm6* Form6 = nullptr;

const char* const PrivateModeInfo =
    "The private mode is turned on after entering '.' (full-stop / period) as the first key.\r\n\r\n"
    "Encryption technology and security levels in the private mode and in standard mode are identical. "
    "Using the private mode instead of the standard mode to improve security is pointless.\r\n\r\n"
    "Technically: The private mode uses different initial values in internal key processing procedures "
    "and this way keys in the private mode are not compatible with keys in the standard mode.";

namespace {

// One row of the purpose table: the Tag it matches, the window caption, and whether OK, the two
// Open buttons and Create random key are visible for that purpose.
struct TPurpose {
  int32_t Tag;
  const char* Caption;
  bool Ok, Open, Random;
};
// OK and the Open buttons are never both set in one row, and Random is set only for the encrypting
// and new-key purposes. A purpose with no row here, such as KeyTagVerify, keeps the caption and
// buttons left by the previous showing, except for what FormShow sets after its loop.
constexpr TPurpose Purposes[] = {
    {KeyTagDecryptText, " Key input for decrypted text", true, false, false},
    {KeyTagOpenArchive, " Key input to open archive", false, true, false},
    {KeyTagEncryptArchive, " Input of key for encrypted archive", true, false, true},
    {KeyTagEncryptText, " Input of key for encrypted text", true, false, true},
    {KeyTagNewArchiveKey, " Input of new archive encryption key", true, false, true},
    {KeyTagNewBookKey, " Input of new key for encrypted book", true, false, true},
    {KeyTagEncryptSeparate, " Input of key for files encrypted separately", true, false, true},
    {KeyTagOpenBook, " Key input to open encrypted book", true, false, false},
    {KeyTagDecryptSeparate, " Input of key for files decrypted separately", true, false, false},
};

// A button of the shared set, given its caption and place.
void Place(QPushButton* b, const char* caption, QRect place) {
  SetCaption(b, caption);
  b->setGeometry(place);
}

// autoDefault is off so that a focused button never becomes the dialog's default for Enter, which
// leaves Enter to KeyDown. An empty hint sets no tooltip.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, const char* hint, QRect place) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  if (*hint) SetHint(b, hint);
  b->setAutoDefault(false);
  Place(b, caption, place);
  return b;
}

}  // namespace

TForm6::TForm6(QWidget* parent) : TKeyEntryWindow(parent) {
  setObjectName("Form6");
  // Four columns of 160-pixel buttons with 8-pixel gaps inside a 10-pixel margin. The status line
  // is therefore 4*160+3*8+2*10 = 684 pixels wide, and that width becomes the window's width.
  constexpr int bw = 160, bh = 28, gap = 8, left = 10;
  StaticText1->setGeometry(0, 0, 4 * bw + 3 * gap + 2 * left, 22);
  // The edit spans the first three columns (3*160+2*8 = 496 pixels), and Show key takes the fourth
  // column at x = 10+3*168 = 514.
  Edit1->setGeometry(left, 32, 3 * bw + 2 * gap, 26);
  CheckBox1->setText("    Show key");
  CheckBox1->setGeometry(left + 3 * (bw + gap), 32, bw, 26);

  int y = 68;
  Place(BitBtn14, " Next key", {left, y, bw, bh});
  Place(BitBtn7, " Load key", {left + (bw + gap), y, bw, bh});
  BitBtn9 = NewButton(this, "BitBtn9", " Save key", "Ctrl + Space", {left + 2 * (bw + gap), y, bw, bh});
  BitBtn12 = NewButton(this, "BitBtn12", " Zoom key", "Shift + Space", {left + 3 * (bw + gap), y, bw, bh});
  y += bh + 10;
  CheckBoxKey = new QCheckBox(this);
  CheckBoxKey->setText("Remember key");
  CheckBoxKey->setGeometry(left, y, bw, 24);
  // The label sits to the right of Remember key and stays hidden until the private-mode hook
  // installed in FormShow shows it.
  Label_Priv = new QLabel(this);
  Label_Priv->setTextFormat(Qt::PlainText);
  QFont bold = Label_Priv->font();
  bold.setBold(true);
  Label_Priv->setFont(bold);
  Label_Priv->setText("Encryption in private mode  (click for information)");
  Label_Priv->setGeometry(left + bw + gap, y, 3 * bw + 2 * gap, 24);
  Label_Priv->setCursor(Qt::PointingHandCursor);
  Label_Priv->hide();
  y += 34;
  Place(BitBtn3, " Cancel", {left, y, bw, bh});
  Place(BitBtn2, " Clear", {left + (bw + gap), y, bw, bh});
  // Buttons that never show together share a place.
  const QRect slotA{left + 2 * (bw + gap), y, bw, bh}, slotB{left + 3 * (bw + gap), y, bw, bh};
  // Column three holds Create random key, Don't verify or Open for update, and column four holds
  // Open for decryption or OK. FormShow chooses which of them shows for each purpose.
  BitBtn6 = NewButton(this, "BitBtn6", " Create random key", "Ctrl + K", slotA);
  BitBtn8 = NewButton(this, "BitBtn8", " Don't verify", "Shift + Enter", slotA);
  BitBtn5 = NewButton(this, "BitBtn5", " Open for update", "Shift + Enter", slotA);
  Place(BitBtn4, " Open for decryption", slotB);
  BitBtn1 = NewButton(this, "BitBtn1", " OK", "Enter", slotB);
  // Of the buttons that share a place, only OK stays visible until the first FormShow.
  for (QPushButton* b : {BitBtn6, BitBtn8, BitBtn5, BitBtn4}) b->hide();
  y += bh + 8;
  StatusBar1->setText("Press right mouse button for more information");
  StatusBar1->setGeometry(0, y, StaticText1->width(), 22);

  connect(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm6::BitBtn4Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm6::BitBtn5Click);
  connect(BitBtn8, &QPushButton::clicked, this, &TForm6::BitBtn8Click);
  connect(BitBtn9, &QPushButton::clicked, this, &TForm6::BitBtn9Click);
  connect(BitBtn12, &QPushButton::clicked, this, &TForm6::BitBtn12Click);
  connect(BitBtn6, &QPushButton::clicked, this, &TForm6::BitBtn6Click);
  connect(CheckBoxKey, &QCheckBox::clicked, this, &TForm6::CheckBoxKeyClick);
  // A QLabel has no clicked signal, so clicks on the label are caught in eventFilter.
  Label_Priv->installEventFilter(this);

  // Every child that can hold the focus, and the window itself, sends its key presses to KeyDown,
  // so the shortcuts work wherever the focus is.
  InstallKeyHandler({Edit1, CheckBox1, BitBtn14, BitBtn7, BitBtn9, BitBtn12, CheckBoxKey, BitBtn3, BitBtn2,
                     BitBtn6, BitBtn8, BitBtn5, BitBtn4, BitBtn1, this},
                    [this](TKeyStroke& k) { KeyDown(k); });

  InstallRightClickHelp(BitBtn9, WithShortcut(SaveKeyHelp, BitBtn9));
  InstallRightClickHelp(BitBtn12, WithShortcut("Displays zoom of the key.", BitBtn12));
  InstallRightClickHelp(BitBtn1, WithShortcut(AcceptKeyHelp, BitBtn1));
  InstallRightClickHelp(
      BitBtn5, WithShortcut("Opens archive in update mode. This mode allows to change archive's parameters, add, "
                            "remove and update files/folders in the archive and change the archive's encryption key.",
                            BitBtn5));
  InstallRightClickHelp(
      BitBtn6,
      WithShortcut("Opens Key Generation Module. It allows to generate secure keys from random mouse moves.", BitBtn6));
  InstallRightClickHelp(CheckBoxKey,
                        "Sets that the once entered key is remembered and it is possible to encrypt and decrypt data "
                        "without entering the key each time. The key can be wiped from memory at any moment with the "
                        "'Remove key' button in the application's main window.");
  InstallRightClickHelp(
      BitBtn8,
      WithShortcut("Cancels verification key input. Data will be encrypted with the once input key.", BitBtn8));
  InstallRightClickHelp(StaticText1, StatusLineHelp);
  InstallRightClickHelp(Label_Priv, PrivateModeInfo);

  // Sizing is true only around setFixedSize, which is the one time FormCanResize allows the size
  // to change.
  Sizing = true;
  setFixedSize(StaticText1->width(), StatusBar1->y() + StatusBar1->height());
  Sizing = false;
}

TForm6::~TForm6() {
  if (Form6 == this) Form6 = nullptr;
}

// During the entry, AfterStep replaces Tag with the entry's Tag, so the caller gets the final
// purpose from r.Tag. done finishes the dialog with 1 only when the key was accepted.
// ArchiveOpenMode is the value last set by BitBtn4Click or BitBtn5Click.
TKeyRequestResult TForm6::Request(int32_t Purpose) {
  Tag = Purpose;
  TKeyRequestResult r;
  r.Accepted = RunModal(*this) == 1;
  r.Tag = Tag;
  r.ArchiveOpenMode = Entry.ArchiveOpenMode;
  r.RememberKey = CheckBoxKey->isChecked();
  return r;
}

void TForm6::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show requested by the program restarts the entry. A spontaneous show, which comes from
  // the window system, keeps the key typed so far.
  if (!event->spontaneous()) FormShow();
}

void TForm6::FormShow() {
  // While ShowInProgress is true, CheckBoxKeyClick ignores calls, so setting the box below cannot
  // change RememberKeyDefault.
  ShowInProgress = true;
  Sizing = true;
  setFixedSize(StaticText1->width(), StatusBar1->y() + StatusBar1->height());
  Sizing = false;
  CentreOnMainWindow(this);
  // The two book purposes use only the stored default, even in text mode. For other purposes in
  // text mode, the box is also checked when text mode remembers keys.
  const bool textMode = TextModeActive && Tag != KeyTagNewBookKey && Tag != KeyTagOpenBook;
  CheckBoxKey->setChecked(textMode ? (TextModeRemembersKey || RememberKeyDefault) : RememberKeyDefault);

  // A Tag with no row leaves the caption and these four buttons as the previous showing set them.
  for (const TPurpose& p : Purposes) {
    if (p.Tag != Tag) continue;
    setWindowTitle(p.Caption);
    BitBtn1->setVisible(p.Ok);
    BitBtn4->setVisible(p.Open);
    BitBtn5->setVisible(p.Open);
    BitBtn6->setVisible(p.Random);
  }
  BitBtn8->setVisible(Tag == KeyTagVerify);
  if (Tag == KeyTagVerify) {
    setWindowTitle(" Key verification");
    BitBtn6->hide();
    BitBtn5->hide();  // Don't verify takes its place
  }
  Label_Priv->hide();
  // The hook is called from outside the window when the private mode turns on. The isVisible check
  // keeps a late call from showing the label on a hidden window, and FormClose removes the hook.
  SetPrivateModeHook([this] {
    if (isVisible()) Label_Priv->show();
  });
  BeginShow(Tag);
  ShowInProgress = false;
}

// Overrides the base version, which focuses Open for decryption. Here OK is preferred when it is
// shown, and the focus stays where it is when neither button is visible.
void TForm6::FocusAccept() {
  if (BitBtn1->isVisible())
    BitBtn1->setFocus();
  else if (BitBtn4->isVisible())
    BitBtn4->setFocus();
}

// Tag is copied before the base step, because an Accepted or Cancelled step closes the window and
// Request then reads Tag.
void TForm6::AfterStep(TKeyStep Step) {
  Tag = Entry.Tag;
  TKeyEntryWindow::AfterStep(Step);
}

// The open mode is set before accepting, and Request hands it back as ArchiveOpenMode;
// BitBtn5Click does the same for update mode.
void TForm6::BitBtn4Click() {
  Entry.ArchiveOpenMode = OpenForDecryption;
  BitBtn1Click();
}

void TForm6::BitBtn5Click() {
  Entry.ArchiveOpenMode = OpenForUpdate;
  BitBtn1Click();
}

// Skips the verification key and passes the resulting step to AfterStep, the same way OK does.
void TForm6::BitBtn8Click() { AfterStep(Entry.DontVerify()); }

// Takes a typed key into CurrentKeyText first. A loaded or generated key is already there, because
// KeyInEdit is false in that case.
void TForm6::BitBtn9Click() {
  TakeEditKey();
  SaveKeyWithDialog(TKeyFileRole::KeyWindow);
}

void TForm6::BitBtn12Click() {
  TakeEditKey();
  ShowZoomKey();
}

// The current key is wiped before the generator runs, so a cancelled run leaves an empty key in
// typing mode. GeneratorKeyNumber tells the generator which key of the entry it fills.
void TForm6::BitBtn6Click() {
  CurrentKeyText.Wipe();
  SetEditText("");
  NoDataStatus();
  GeneratorKeyNumber = KeyNumber;
  if (RunKeyGenerator(false) == 1) {
    // The generated key lives in CurrentKeyText, and the edit shows it only while Show key is
    // checked. Setting KeyInEdit to false stops TakeEditKey from overwriting the key with the
    // edit's text.
    SetEditText(CheckBox1->isChecked() ? CurrentKeyText.View() : std::string_view());
    KeyInEdit = false;
    // For example, a KeySizeBytes of 32 shows as "[256 bits]".
    SetStatus("Key " + std::to_string(KeyNumber) + "  [" + std::to_string(KeySizeBytes * 8) +
              " bits]  --  Random key generated");
    if (BitBtn1->isVisible()) BitBtn1->setFocus();
  } else {
    Edit1->setFocus();
    KeyInEdit = true;
  }
}

// Only a user click while the window is up changes the default that later showings start from.
void TForm6::CheckBoxKeyClick() {
  if (!isVisible() || ShowInProgress) return;
  RememberKeyDefault = CheckBoxKey->isChecked();
  Edit1->setFocus();
}

void TForm6::Label_PrivClick() { ShowInfoText(PrivateModeInfo); }

// A left-button release on the label opens the explanation and is consumed; every other event goes
// on to QDialog.
bool TForm6::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label_Priv && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label_PrivClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Shared keys come first. A true result means the stroke was handled, or that it was an Esc
// combination the window must not act on.
void TForm6::KeyDown(TKeyStroke& k) {
  if (SharedKeyDown(k)) return;
  if (k.Key == Qt::Key_Return) {
    // Enter with any other modifiers opens or accepts as Enter alone does.
    if (k.Shift == ssShift && BitBtn5->isVisible())
      BitBtn5Click();
    else if (k.Shift == ssShift && BitBtn8->isVisible())
      BitBtn8Click();
    else
      BitBtn4->isVisible() ? BitBtn4Click() : BitBtn1Click();
  } else if (KeyIs(k, Qt::Key_Space, ssCtrl)) {
    // Suppress keeps the space from reaching the edit as part of the key; the same applies to the
    // other shortcuts below.
    k.Suppress = true;
    BitBtn9Click();
  } else if (KeyIs(k, Qt::Key_Space, ssShift)) {
    k.Suppress = true;
    BitBtn12Click();
  } else if (KeyIs(k, Qt::Key_K, ssCtrl) && BitBtn6->isVisible()) {
    k.Suppress = true;
    BitBtn6Click();
  }
}

// Hides the label, lets the base clear the edit and end the entry, and then removes the hook so
// the private-mode notice no longer reaches this window.
void TForm6::FormClose() {
  Label_Priv->hide();
  TKeyEntryWindow::FormClose();
  SetPrivateModeHook(nullptr);
}

// Calling this twice keeps the first window. The handler reads Form6 at each request rather than
// capturing it.
void CreateKeyWindows() {
  if (!Form6) Form6 = new TForm6;
  SetKeyRequestHandler([](int32_t Tag) { return Form6->Request(Tag); });
}

// The handler is removed before the window is deleted, so no request can reach a deleted window.
// The key generator and Form5 are torn down in the same call.
void DestroyKeyWindows() {
  SetKeyRequestHandler(nullptr);
  delete Form6;
  Form6 = nullptr;
  DestroyKeyGenerator();
  delete Form5;
  Form5 = nullptr;
}
