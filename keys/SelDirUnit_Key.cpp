/*
 * Drives the key generation window, where a key is made from mouse moves over the capture panel,
 * typed, or loaded from a file, and can then be saved, zoomed, followed by further keys or joined
 * with them. Form3 is the single window, created by the first RunKeyGenerator and run modally.
 * Standalone decides whether the window owns the key list and WorkKey, resetting them on show,
 * Reset and close, or continues the caller's entry at GeneratorKeyNumber. Generating and Edit1's
 * read-only flag hold the state: idle, mouse generation or keyboard entry. ToIdle returns to idle,
 * and done runs FormClose once per opening.
 */
#include "keys/SelDirUnit_Key.h"

#include "keys/KeyWindowHelp.h"

#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "engine/QelmCipher.h"
#include "keys/Decr.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/Zoom.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>

#include <cstdio>
#include <cstring>

// The one generator window. The destructor clears this pointer only when it points at the window
// being destroyed.
TForm3* Form3 = nullptr;

// Shown as right-click help for Save key, with the button's shortcut appended by WithShortcut.
const char* const SaveKeyHelp =
    "Saves the key in a text file. To insure against possible disk errors the key is saved in three copies in the "
    "file. At the end of the file a characteristic constant string is added which may help find the key on a "
    "damaged disk. The string is:\r\n\r\nuvdrakbcrhytckbsvsqeysnzzvampahwkhnmxkeawapswjdbtexwnaswe";
const char* const StatusLineHelp = KeyBitsHelp;

namespace {

constexpr const char* ClassesHelp =
    "Specifies, what characters are used to represent the key in text format. Depending on what characters are "
    "chosen to represent the key (digits, small/capital letters), the key in text format will have higher or lower "
    "length. This length  will be equivalent (or higher) than the selected length of binary key (e.g. 128-bits / "
    "16-bytes = 26 characters [0..9 / a..z]). The following letters are never used in the generated keys: I i; L l; "
    "O o.";
constexpr const char* SizeHelp =
    "Specifies the key size. The size of the key has direct influence on the complexity of breaking it. We "
    "recommend to use keys of standard 256 bit (32 bytes) size or at least 128 bits (16 bytes). Keys as short as "
    "e.g. 40 bits (5 bytes) can be broken using a desktop computer. Depending on what characters are chosen to "
    "represent the key (digits, small/capital letters), the key in text format will have higher or lower length. "
    "This length  will be equivalent (or higher) than the selected length of binary key (e.g. 128-bits / 16-bytes = "
    "26 characters [0..9 / a..z]).";

// An empty hint sets no hint. autoDefault is off so that a focused button does not become the
// dialog's default and get pressed by Enter; KeyDown decides what Enter does.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, const char* hint, QRect place) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  SetCaption(b, caption);
  if (*hint) SetHint(b, hint);
  b->setAutoDefault(false);
  b->setGeometry(place);
  return b;
}

QLabel* NewLabel(QWidget* parent, const char* text, QRect place) {
  auto* l = new QLabel(parent);
  SetPlainText(l, text);
  l->setGeometry(place);
  return l;
}

// Two upper-case hex digits with a leading zero, e.g. 10 gives "0A" and 255 gives "FF".
std::string Hex2(uint8_t v) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", v);
  return s;
}

std::string Number(int32_t n) { return std::to_string(n); }

}  // namespace

// Mouse tracking makes Qt report moves with no button pressed, so every move over the panel
// reaches the form's sampler.
TCapturePanel::TCapturePanel(TForm3* form, QWidget* parent) : QFrame(parent), Form(form) {
  setMouseTracking(true);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xF4, 0xF1, 0xE8));
  setPalette(p);
}

void TCapturePanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Coordinates are relative to the panel, whose geometry is 256 by 256.
  Form->Panel1MouseMove(at.x(), at.y());
  QFrame::mouseMoveEvent(event);
}

// Builds every widget at fixed pixel positions in a 720-pixel-wide window and connects each
// control to its handler. Then it installs key handling and right-click help on each.
TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setObjectName("Form3");
  setWindowTitle(" Key Generation Module");
  constexpr int W = 720;
  StaticText1 = new QLabel(this);
  StaticText1->setTextFormat(Qt::PlainText);
  StaticText1->setFrameShape(QFrame::Panel);
  StaticText1->setFrameShadow(QFrame::Sunken);
  StaticText1->setGeometry(0, 0, W, 22);
  Edit1 = new QLineEdit(this);
  // Edit1 stays read-only except during keyboard entry; the rest of the form uses that flag to
  // tell keyboard entry apart.
  MakeKeyEdit(Edit1);
  Edit1->setReadOnly(true);
  Edit1->setGeometry(10, 30, 560, 26);
  CheckBox1 = new QCheckBox("    Show key", this);
  CheckBox1->setGeometry(585, 30, 125, 26);

  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(10, 64, 470, 392);
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  PageControl1->addTab(TabSheet1, "Key generation");
  PageControl1->addTab(TabSheet2, "Save key");

  // "Key generation" tab: size, classes and the buttons on the left, the
  // capture area on the right.
  QWidget* t = TabSheet1;
  StaticText3 = NewLabel(t, "Key size in bytes (1..64):", {8, 10, 160, 22});
  Edit2 = new QLineEdit(t);
  // Two characters are enough for sizes up to 64; range checking happens in Edit2Exit.
  Edit2->setMaxLength(2);
  Edit2->setGeometry(8, 34, 40, 24);
  // A plain container holding two arrow buttons; each arrow steps the size through UpDown2Click.
  UpDown2 = new QWidget(t);
  UpDown2->setGeometry(48, 34, 18, 24);
  UpDown2Up = new QToolButton(UpDown2);
  UpDown2Up->setArrowType(Qt::UpArrow);
  UpDown2Up->setGeometry(0, 0, 18, 12);
  UpDown2Down = new QToolButton(UpDown2);
  UpDown2Down->setArrowType(Qt::DownArrow);
  UpDown2Down->setGeometry(0, 12, 18, 12);
  StaticText5 = NewLabel(t, "(256 bits)", {72, 34, 100, 24});
  Button2 = NewButton(t, "Button2", "128", "", {8, 64, 52, 26});
  Button1 = NewButton(t, "Button1", "256", "", {64, 64, 52, 26});
  Button3 = NewButton(t, "Button3", "512", "", {120, 64, 52, 26});
  GroupBox1 = new QGroupBox(" Use ", t);
  GroupBox1->setGeometry(8, 98, 164, 96);
  CheckBox4 = new QCheckBox("Digits 0..9", GroupBox1);
  CheckBox4->setGeometry(10, 20, 150, 22);
  CheckBox5 = new QCheckBox("Letters a..z", GroupBox1);
  CheckBox5->setGeometry(10, 44, 150, 22);
  CheckBox6 = new QCheckBox("Letters A..Z", GroupBox1);
  CheckBox6->setGeometry(10, 68, 150, 22);
  for (QCheckBox* c : {CheckBox4, CheckBox5, CheckBox6}) c->setChecked(true);
  // Buttons share places and are swapped by visibility: Generate key and the two Cancel buttons
  // sit in slotG, and Enter key and OK sit in slotE.
  const QRect slotG{8, 204, 164, 30}, slotE{8, 240, 164, 30};
  BitBtn6 = NewButton(t, "BitBtn6", " Generate key", "Ctrl + Space", slotG);
  BitBtn18 = NewButton(t, "BitBtn18", "  Cancel", "Esc", slotG);
  BitBtn9 = NewButton(t, "BitBtn9", "  Cancel", "Esc", slotG);
  BitBtn11 = NewButton(t, "BitBtn11", "  Enter key", "Shift + Space", slotE);
  BitBtn17 = NewButton(t, "BitBtn17", " OK", "Enter", slotE);
  BitBtn7 = NewButton(t, "BitBtn7", " Load key", "Insert", {8, 276, 164, 30});
  // At start only Generate key and Enter key are visible in their slots.
  for (QPushButton* b : {BitBtn18, BitBtn9, BitBtn17}) b->hide();
  Panel1 = new TCapturePanel(this, t);
  Panel1->setGeometry(184, 10, 256, 256);
  // The label passes mouse events through, so moves over its text still reach the panel.
  auto* panelText = NewLabel(Panel1, "Mouse position capture area", {0, 0, 256, 256});
  panelText->setAlignment(Qt::AlignCenter);
  panelText->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Its range is set at each start from the generator's SamplesNeeded.
  ProgressBar1 = new QProgressBar(t);
  ProgressBar1->setOrientation(Qt::Vertical);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setGeometry(444, 10, 14, 256);
  StaticText22 = NewLabel(t, "Cursor stamp:", {184, 274, 160, 20});
  StaticText25 = NewLabel(t, "0", {350, 274, 90, 20});
  StaticText24 = NewLabel(t, "Time stamp:", {184, 296, 160, 20});
  StaticText26 = NewLabel(t, "0", {350, 296, 90, 20});
  StaticText6 = NewLabel(t, "Random bits captured:", {184, 318, 160, 20});
  StaticText8 = NewLabel(t, "0", {350, 318, 90, 20});

  // "Save key" tab.
  t = TabSheet2;
  StaticText2 = NewLabel(t, "Key file:", {8, 12, 80, 22});
  Edit8 = new QLineEdit(t);
  Edit8->setReadOnly(true);
  Edit8->setGeometry(8, 36, 446, 24);
  BitBtn5 = NewButton(t, "BitBtn5", "  Save key", "Ctrl + Space", {8, 72, 164, 30});
  BitBtn12 = NewButton(t, "BitBtn12", " Zoom key", "Shift + Space", {8, 108, 164, 30});
  BitBtn14 = NewButton(t, "BitBtn14", " Next key", "Ctrl + N", {8, 164, 164, 30});
  BitBtn1 = NewButton(t, "BitBtn1", " Join keys", "Ctrl + J", {8, 200, 164, 30});

  Memo2 = new QPlainTextEdit(this);
  Memo2->setReadOnly(true);
  Memo2->setGeometry(490, 86, 220, 250);
  // Fills the break-time table before any size is chosen, joining the lines with newlines and
  // dropping the trailing one.
  Memo2->setPlainText([] {
    QString s;
    for (const std::string& l : InitialBreakTimeLines()) s += QString::fromStdString(l) + "\n";
    s.chop(1);
    return s;
  }());
  Image1 = NewLabel(this, "Quorvane 5", {490, 344, 220, 40});
  Image1->setAlignment(Qt::AlignCenter);
  QFont logo = Image1->font();
  logo.setBold(true);
  logo.setPointSize(logo.pointSize() + 4);
  Image1->setFont(logo);
  BitBtn2 = NewButton(this, "BitBtn2", " OK", "Ctrl + Enter", {490, 392, 70, 30});
  BitBtn3 = NewButton(this, "BitBtn3", " Reset", "Shift + Esc", {565, 392, 70, 30});
  BitBtn4 = NewButton(this, "BitBtn4", " Cancel", "Esc", {640, 392, 70, 30});
  StatusBar1 = NewLabel(this, "Press right mouse button for more information", {0, 464, W, 22});
  StatusBar1->setFrameShape(QFrame::Panel);
  StatusBar1->setFrameShadow(QFrame::Sunken);

  connect(BitBtn6, &QPushButton::clicked, this, &TForm3::BitBtn6Click);
  // Both Cancel buttons go to BitBtn6Click, which cancels whenever Generating is set: BitBtn18
  // cancels mouse generation and BitBtn9 cancels keyboard entry.
  connect(BitBtn18, &QPushButton::clicked, this, &TForm3::BitBtn6Click);
  connect(BitBtn9, &QPushButton::clicked, this, &TForm3::BitBtn6Click);
  connect(BitBtn11, &QPushButton::clicked, this, &TForm3::BitBtn11Click);
  // OK during keyboard entry runs the same handler as Enter key. With Edit1 writable, that handler
  // accepts the typed key.
  connect(BitBtn17, &QPushButton::clicked, this, &TForm3::BitBtn11Click);
  // textEdited is emitted only for user edits, not for setText. The cut-back in Edit1Change
  // therefore does not call itself again.
  connect(Edit1, &QLineEdit::textEdited, this, &TForm3::Edit1Change);
  connect(CheckBox1, &QCheckBox::clicked, this, &TForm3::CheckBox1Click);
  connect(UpDown2Up, &QToolButton::clicked, this, [this] { UpDown2Click(true); });
  connect(UpDown2Down, &QToolButton::clicked, this, [this] { UpDown2Click(false); });
  // editingFinished fires on Return or when focus leaves the edit, so both apply a typed size.
  connect(Edit2, &QLineEdit::editingFinished, this, &TForm3::Edit2Exit);
  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm3::Button3Click);
  for (QCheckBox* c : {CheckBox4, CheckBox5, CheckBox6}) connect(c, &QCheckBox::clicked, this, &TForm3::CheckBox4Click);
  // CheckBox4Exit runs only when focus leaves the group of three class boxes, not when it moves
  // between them. The connection is kept so that the destructor can cut it.
  FocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
    auto isBox = [this](QWidget* w) { return w == CheckBox4 || w == CheckBox5 || w == CheckBox6; };
    if (isBox(from) && !isBox(to)) CheckBox4Exit();
  });
  connect(BitBtn14, &QPushButton::clicked, this, &TForm3::BitBtn14Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm3::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm3::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm3::BitBtn4Click);
  connect(BitBtn12, &QPushButton::clicked, this, &TForm3::BitBtn12Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm3::BitBtn7Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm3::BitBtn5Click);

  // One handler serves every control and the form itself, so the shortcuts work wherever the focus
  // is.
  const TKeyHandler keys = [this](TKeyStroke& k) { KeyDown(k); };
  for (QWidget* w : std::initializer_list<QWidget*>{
           Edit1, CheckBox1, PageControl1, UpDown2Up, UpDown2Down, Button1, Button2, Button3, CheckBox4,
           CheckBox5, CheckBox6, BitBtn6, BitBtn18, BitBtn11, BitBtn17, BitBtn9, BitBtn7, Panel1, BitBtn5,
           BitBtn12, BitBtn14, BitBtn1, Memo2, BitBtn2, BitBtn3, BitBtn4, this})
    InstallKeyHandler(w, keys);
  // Enter in the size edit takes the typed size.
  InstallKeyHandler(Edit2, [this](TKeyStroke& k) {
    if (KeyIs(k, Qt::Key_Return, ssNone)) {
      k.Suppress = true;
      Edit2Exit();
    } else {
      KeyDown(k);
    }
  });
  // Return in the file name edit saves the key, as Save key does.
  InstallKeyHandler(Edit8, [this](TKeyStroke& k) {
    if (KeyIs(k, Qt::Key_Return, ssNone)) {
      k.Suppress = true;
      BitBtn5Click();
    } else {
      KeyDown(k);
    }
  });

  InstallRightClickHelp(Panel1,
                        "This is an area on the screen where position of mouse cursor and time intervals between mouse "
                        "moves mesured to a milisecond (1/1000 s) are captured. Basing on these information a key is "
                        "generated. The more chaotic and irregular the moves are, the higher the quality of the key "
                        "is.");
  // The size help goes on the label, the edit, the arrows and the bits label alike.
  for (QWidget* w : {static_cast<QWidget*>(StaticText3), static_cast<QWidget*>(Edit2), UpDown2,
                     static_cast<QWidget*>(StaticText5)})
    InstallRightClickHelp(w, SizeHelp);
  InstallRightClickHelp(Button1, "Sets default key size: 256 bits (32 bytes).");
  InstallRightClickHelp(Button2, "Sets key size to 128 bits (16 bytes).");
  InstallRightClickHelp(Button3, "Sets key size to 512 bits (64 bytes).");
  InstallRightClickHelp(CheckBox1,
                        "Unchecked by default. Specifies, whether the key is visible in the key edit window. "
                        "Unchecking the 'Show key' option allows to achieve better secrecy - the key will never "
                        "appear on the screen.");
  for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(CheckBox4),
                     static_cast<QWidget*>(CheckBox5), static_cast<QWidget*>(CheckBox6)})
    InstallRightClickHelp(w, ClassesHelp);
  InstallRightClickHelp(
      BitBtn6, WithShortcut("Starts generating key from random mouse moves. Key of selected length is generated from "
                            "temporary position of mouse cursor and from time intervals between mouse moves mesured "
                            "to a milisecond (1/1000 s).",
                            BitBtn6));
  InstallRightClickHelp(
      BitBtn11,
      WithShortcut("Enables to input key from keyboard (a password). According to the length of the typed password "
                   "and characters used in it the lenght of equivalent binary key (in bits) is assessed. We recommend "
                   "to use long passwords, such that their binary equivalent length is 256 bits or at least 128 bits. "
                   "Using short keys input from keyboard can however be helpful if we use multiple keys - e.g. when "
                   "the main (e.g. 128-bit) key is stored e.g. on a CD, pen-drive, etc. and the keyboard password is "
                   "an additional key to further increase the security level.",
                   BitBtn11));
  InstallRightClickHelp(
      BitBtn7, WithShortcut("Loads key from file. Any key can be saved to a file using 'Save key' button in the "
                            "'Save key' tab.",
                            BitBtn7));
  InstallRightClickHelp(Edit8,
                        "Specifies name of file to which the key was saved. To select file - use 'Save key' button.");
  InstallRightClickHelp(BitBtn5, WithShortcut(SaveKeyHelp, BitBtn5));
  InstallRightClickHelp(BitBtn12, WithShortcut("Displays zoom of the key.", BitBtn12));
  InstallRightClickHelp(
      BitBtn14,
      WithShortcut(
          "Allows to generate the next key. Using multiple keys to one encryption can be useful e.g. when data "
          "should be accessed (decrypted) only by a full group of authorised users. Each user owns his own key and "
          "successful decryption is possible only when all keys are input. This function can also be used to "
          "increase security level by a single user by using multiple keys. One key can for example be a 256-bit "
          "key generated from random mouse moves and stored on a CD or a pen-drive and another key, e.g. input from "
          "keyboard, cold further increase the security level. Number of keys possible to input is unlimited. "
          "Sequence of inputting the keys is irrelevant. If even one key is missing, breaking the ciphertext using "
          "all the remaining keys is as complex as breaking the missing key.",
          BitBtn14));
  InstallRightClickHelp(
      BitBtn1,
      WithShortcut(
          "Joins all the input keys into one accumulated key. To decrypt data only the resulting accumulated key "
          "should be input. This function can be useful in a multi-channel key agreement protocol, where parties "
          "exchange many keys using different channels (e.g. telephone, SMS, fax, Internet, personally, with "
          "traditional mail, PKI or other) and then join the keys into a single accumulated key, which will be used "
          "for encryption and decryption. The purpose of such solution is minimizing the risk that ALL the "
          "transmitted keys will be intercepted by hostile parties. A given set of keys always generates the same "
          "accumulated key, regardless of the sequence of inputting the keys. If even one key is missing, breaking "
          "the ciphertext or finding the accumulated key using all the remaining keys is as complex as breaking the "
          "missing key.",
          BitBtn1));
  InstallRightClickHelp(BitBtn2, WithShortcut("Closes the Key Generation Module. The generated key (or keys) are "
                                              "ready to use in encryption.",
                                              BitBtn2));
  InstallRightClickHelp(BitBtn4, WithShortcut("Closes the Key Generation Module. The generated key (or keys) are "
                                              "wiped from the RAM memory and encryption will not proceed.",
                                              BitBtn4));
  InstallRightClickHelp(
      BitBtn3, WithShortcut("Resets the Key Generation Module to its initial state. The generated key (or keys) are "
                            "wiped from the RAM memory and the Module is ready to generate the first key.",
                            BitBtn3));
  InstallRightClickHelp(Edit1, "Key edit window - specifies the generated key. The key is visible only if option "
                               "'Show key' in the 'Key generation' tab is checked.");
  InstallRightClickHelp(StaticText1, StatusLineHelp);
  InstallRightClickHelp(
      Memo2,
      "Shows how much time it would take to break a key of given length L in bits (searching through on average "
      "half of its possible values) i.e. performing 2^(L-1) operations on - respectively - 1 billion processors, "
      "from which each one can perform 1 trillion such operations per second (a total of 10^21 operations per "
      "second) and on 10 processors, from which each one can perform 10 billion such operations per second (a "
      "total of 10^11 operations per second).");

  Sizing = true;
  // The height ends at the bottom of the status bar: 464 + 22 = 486 pixels.
  setFixedSize(W, StatusBar1->y() + StatusBar1->height());
  Sizing = false;
}

TForm3::~TForm3() {
  // Focus moves while the widgets are taken down; this form is gone by then.
  disconnect(FocusWatch);
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::SetStatus(const std::string& Text) { SetPlainText(StaticText1, Text); }

// Built straight from the key's own buffer: no copy of the key is left behind
// on every mouse move.
void TForm3::SetEditText(std::string_view Text) {
  QString old = Edit1->text();
  old.fill(QChar(0));
  // The length is passed explicitly because View does not end in a zero byte.
  Edit1->setText(QString::fromUtf8(Text.data(), qsizetype(Text.size())));
}

// Refreshes the edit from the key only when Show key is checked; otherwise the edit is left as it
// is.
void TForm3::ShowKeyIfAsked() {
  if (CheckBox1->isChecked()) SetEditText(CurrentKeyText.View());
}

// Rebuilds the break-time table for a key of Bits bits, one line per entry.
void TForm3::ShowBreakTimeLines(int32_t Bits) {
  const TBreakTimeLines lines = ShowBreakTime(Bits);
  QString s;
  for (const std::string& l : lines) s += QString::fromStdString(l) + "\n";
  s.chop(1);
  Memo2->setPlainText(s);
}

// Resets the progress bar and the three stamp labels to 0.
void TForm3::ClearStamps() {
  ProgressBar1->setValue(0);
  for (QLabel* l : {StaticText25, StaticText26, StaticText8}) l->setText("0");
}

// Non-spontaneous show events come from the program's own show call and not from the window
// system, so FormShow runs once per opening.
void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

// Prepares a new opening. A standalone window starts at key 1 with WorkKey zero-filled; otherwise
// it continues at GeneratorKeyNumber and keeps WorkKey. It ends with the Reset path, which also
// makes a fresh initialization vector.
void TForm3::FormShow() {
  // Cleared so that done runs FormClose once for this opening.
  Closing = false;
  CentreOnMainWindow(this);
  AcceptedFlag = false;
  CurrentKeyText.Wipe();
  BitBtn14->setEnabled(true);
  BitBtn1->setEnabled(true);
  // Enter key, Load key, Reset and OK exist only in standalone use. Otherwise a finished
  // generation accepts at once from Panel1MouseMove.
  for (QPushButton* b : {BitBtn11, BitBtn7, BitBtn3, BitBtn2}) b->setVisible(Standalone);
  BitBtn17->hide();
  if (Standalone) {
    KeyNumber = 1;
    WipeBytes(WorkKey, sizeof WorkKey);
  } else {
    KeyNumber = GeneratorKeyNumber;
  }
  PageControl1->setTabVisible(0, true);
  // The Save key tab is offered only in standalone use.
  PageControl1->setTabVisible(1, Standalone);
  Edit8->clear();
  SetKeySize(KeySizeBytes);
  CheckBox4Click();
  SetStatus(KeyStatusNoData(KeyNumber));
  BitBtn3Click();
}

// The size and class settings, loading and OK can be used only while idle.
void TForm3::SetIdleControls(bool Enabled) {
  for (QWidget* w : {static_cast<QWidget*>(Edit2), UpDown2, static_cast<QWidget*>(BitBtn7),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                     static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(BitBtn2)})
    w->setEnabled(Enabled);
  if (Standalone) PageControl1->setTabVisible(1, Enabled);
}

void TForm3::ButtonsOff() { SetIdleControls(false); }
void TForm3::ButtonsOn() { SetIdleControls(true); }

// Back to idle after a generation or an entry, with or without a key: the
// buttons that start one are in front again.
void TForm3::ToIdle() {
  Generating = false;
  BitBtn18->hide();
  BitBtn9->hide();
  BitBtn6->show();
  BitBtn6->setEnabled(true);
  BitBtn17->hide();
  BitBtn11->setVisible(Standalone);
  BitBtn11->setEnabled(true);
  Edit1->setReadOnly(true);
  Edit1->setEchoMode(CheckBox1->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
  ButtonsOn();
}

// BitBtn6Click toggles. While Generating is set (mouse generation or keyboard entry), it cancels:
// back to idle, generator cancelled, stamps and edit cleared. Otherwise it starts a mouse
// generation.
void TForm3::BitBtn6Click() {
  if (Generating) {
    ToIdle();
    BitBtn6->setFocus();
    SetStatus(KeyStatusNoData(KeyNumber));
    Generator.Cancel();
    ClearStamps();
    SetEditText("");
    return;
  }
  // If the generator cannot start, the message is shown and the window stays idle with nothing
  // changed.
  if (!Generator.Start()) {
    ShowMessageDialog(GeneratorRandomFailedMessage, mbOK, mkError);
    return;
  }
  BitBtn6->hide();
  BitBtn9->hide();
  BitBtn18->show();
  BitBtn18->setEnabled(true);
  BitBtn18->setFocus();
  // The status shows the planned size and text length, e.g. 32 bytes gives "256 bits".
  SetStatus("Key " + Number(KeyNumber) + "  [" + Number(KeySizeBytes * 8) + " bits  /  " + Number(KeyTextLength) +
            " characters]  --  Generating");
  ShowBreakTimeLines(KeySizeBytes * 8);
  ButtonsOff();
  BitBtn17->hide();
  BitBtn11->setEnabled(false);
  BitBtn11->setVisible(Standalone);
  Edit1->setReadOnly(true);
  ProgressBar1->setRange(0, Generator.SamplesNeeded());
  ClearStamps();
  SetEditText("");
}

// Panel1MouseMove takes moves only during mouse generation; a writable Edit1 means keyboard entry,
// and those moves are ignored. The time stamp is shown on every move, but progress and the bits
// count only when a sample counted or the key finished. The bits shown are SampleCount × 8, e.g.
// 20 samples show 160.
void TForm3::Panel1MouseMove(int X, int Y) {
  if (!Generating || !Edit1->isReadOnly()) return;
  const TKeyGenerator::TSample s = Generator.Sample(X, Y);
  StaticText26->setText(QString::fromStdString(Hex2(s.TimeStamp)));
  ShowKeyIfAsked();
  if (s.Counted || s.Finished) {
    // Clamped so that a count past the planned samples does not overrun the bar.
    ProgressBar1->setValue(std::min(SampleCount, ProgressBar1->maximum()));
    StaticText8->setText(QString::number(SampleCount * 8));
    if (s.Counted) StaticText25->setText(QString::fromStdString(Hex2(s.CursorStamp)));
  }
  if (!s.Finished) return;
  ProgressBar1->setValue(ProgressBar1->maximum());
  ToIdle();
  SetStatus("Key " + Number(KeyNumber) + "  [" + Number(KeySizeBytes * 8) + " bits  /  " +
            Number(int32_t(CurrentKeyText.Length())) + " characters]  --  Generated");
  ShowBreakTimeLines(KeySizeBytes * 8);
  // When finished, standalone use goes to the Save key tab. Otherwise the key is accepted at once
  // and the window closes.
  if (Standalone) {
    PageControl1->setCurrentIndex(1);
    BitBtn5->setFocus();
  } else {
    BitBtn2Click();
  }
}

// BitBtn11Click has two roles, chosen by Edit1's read-only flag. The first click switches to
// keyboard entry with an empty key; the second accepts the typed text.
void TForm3::BitBtn11Click() {
  if (Edit1->isReadOnly()) {
    ClearStamps();
    SetEditText("");
    // Generating is set during keyboard entry so that Escape and the Cancel buttons take
    // BitBtn6Click's cancel path. Mouse moves stay ignored because Edit1 is writable.
    Generating = true;
    SetStatus("Key " + Number(KeyNumber) + "  --  From keyboard");
    CurrentKeyText.Wipe();
    GeneratedKeyLength();
    ButtonsOff();
    BitBtn11->hide();
    BitBtn17->show();
    BitBtn17->setEnabled(true);
    BitBtn6->hide();
    BitBtn18->hide();
    BitBtn9->show();
    BitBtn9->setEnabled(true);
    Edit1->setReadOnly(false);
    Edit1->setFocus();
    return;
  }
  // An empty edit is not accepted; focus returns to it and entry goes on.
  if (Edit1->text().isEmpty()) {
    Edit1->setFocus();
    return;
  }
  TakeKeyEditText(Edit1);
  // The bits and the status are read from CurrentKeyText once the edit text has been taken.
  const int32_t bits = KeyRandomnessBits(CurrentKeyText.View());
  // A hidden key does not stay in the edit after acceptance.
  if (!CheckBox1->isChecked()) SetEditText("");
  ToIdle();
  SetStatus(KeyStatusBits(KeyNumber, CurrentKeyText.View(), "Entered"));
  ShowBreakTimeLines(bits);
  PageControl1->setCurrentIndex(1);
  BitBtn5->setFocus();
}

// Edit1Change keeps the typed text within MaxKeyTextLength UTF-8 bytes and updates the status on
// every edit. Example: 154 ASCII characters plus one two-byte character make 156 bytes, so that
// character is chopped and 154 bytes remain.
void TForm3::Edit1Change() {
  if (Edit1->isReadOnly()) return;
  QString text = Edit1->text();
  if (Utf8Length(text) > MaxKeyTextLength) {
    // The limit counts bytes: cut the text back to whole characters, counted
    // in place so that no byte copy of the key is made on the way.
    while (!text.isEmpty() && Utf8Length(text) > MaxKeyTextLength)
      text.chop(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
    Edit1->setText(text);
  }
  SetStatus(EnteredKeyStatus(KeyNumber, Edit1));
}

// Outside keyboard entry, the edit shows the key or is emptied; during keyboard entry only the
// echo mode changes and the typed text stays.
void TForm3::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    Edit1->setEchoMode(QLineEdit::Normal);
    if (Edit1->isReadOnly()) SetEditText(CurrentKeyText.View());
  } else {
    Edit1->setEchoMode(QLineEdit::Password);
    if (Edit1->isReadOnly()) SetEditText("");
  }
}

// SetKeySize expects a size already within range. It updates the stored size, the edit, the bits
// label, the planned text length and the break times, e.g. 32 shows "(256 bits)".
void TForm3::SetKeySize(int Bytes) {
  KeySizeBytes = uint8_t(Bytes);
  Edit2->setText(QString::number(Bytes));
  SetPlainText(StaticText5, "(" + Number(Bytes * 8) + " bits)");
  GeneratedKeyLength();
  ShowBreakTimeLines(Bytes * 8);
}

// If no character class is checked, all three are checked first. The step is clamped to
// MinKeySizeBytes..MaxKeySizeBytes, so Up at the top leaves the size unchanged.
void TForm3::UpDown2Click(bool Up) {
  if (!CheckBox4->isChecked() && !CheckBox5->isChecked() && !CheckBox6->isChecked()) {
    for (QCheckBox* c : {CheckBox4, CheckBox5, CheckBox6}) c->setChecked(true);
    CheckBox4Click();
  }
  SetKeySize(std::clamp(KeySizeBytes + (Up ? 1 : -1), int(MinKeySizeBytes), int(MaxKeySizeBytes)));
}

// Text that is not a number or is out of range puts back the current size, e.g. "70" or "x"
// redisplays it.
void TForm3::Edit2Exit() {
  bool ok = false;
  const int n = Edit2->text().trimmed().toInt(&ok);
  SetKeySize(ok && n >= MinKeySizeBytes && n <= MaxKeySizeBytes ? n : KeySizeBytes);
}

void TForm3::Button1Click() { SetKeySize(32); }
void TForm3::Button2Click() { SetKeySize(16); }
void TForm3::Button3Click() { SetKeySize(64); }

// Shared by all three class boxes: passes the current choice of digits, lower case and upper case
// to the alphabet.
void TForm3::CheckBox4Click() {
  SetKeyAlphabet(CheckBox4->isChecked(), CheckBox5->isChecked(), CheckBox6->isChecked());
}

// When focus leaves with no class checked, digits and lower-case letters are checked but not upper
// case. UpDown2Click, by contrast, checks all three.
void TForm3::CheckBox4Exit() {
  if (CheckBox4->isChecked() || CheckBox5->isChecked() || CheckBox6->isChecked()) return;
  CheckBox4->setChecked(true);
  CheckBox5->setChecked(true);
  CheckBox6->setChecked(false);
  CheckBox4Click();
}

// BitBtn14Click adds the finished key to the list and starts the next, in standalone use only.
// Empty and TooLong change nothing here. A repeated key shows the warning and resets, dropping
// every key entered. Done shows the status for the new KeyNumber and returns to the generation
// tab.
void TForm3::BitBtn14Click() {
  if (!Standalone) {
    ShowMessageDialog("'Next key' function can be used only in the basic key-input window or after pressing the "
                      "'Generate key' button in the application's main window",
                      mbOK, mkCaution);
    return;
  }
  switch (GeneratorNextKey()) {
    case TJoinStep::Empty:
    case TJoinStep::TooLong:
      return;
    case TJoinStep::Repeat:
      ShowMessageDialog(KeysRepeatMessage, mbOK, mkCaution);
      BitBtn3Click();
      return;
    case TJoinStep::Done:
      SetStatus(KeyStatusNoData(KeyNumber));
      ClearStamps();
      SetEditText("");
      PageControl1->setCurrentIndex(0);
      return;
  }
}

// BitBtn1Click needs standalone use and at least two keys, so KeyNumber must exceed 1.
void TForm3::BitBtn1Click() {
  if (!Standalone) {
    ShowMessageDialog("'Join keys' function can be used after pressing the 'Generate key' button in the "
                      "application's main window",
                      mbOK, mkCaution);
    return;
  }
  if (KeyNumber <= 1) {
    ShowMessageDialog("'Join keys' function can be used only when at least 2 keys are input", mbOK, mkCaution);
    return;
  }
  TJoinedKey joined;
  switch (JoinKeys(joined)) {
    case TJoinStep::Empty:
      return;
    case TJoinStep::TooLong:
      ShowMessageDialog(JoinTooLongMessage, mbOK, mkCaution);
      return;
    case TJoinStep::Repeat:
      ShowMessageDialog(KeysRepeatMessage, mbOK, mkCaution);
      BitBtn3Click();
      return;
    case TJoinStep::Done:
      break;
  }
  ShowKeyIfAsked();
  SetStatus("Key  [" + Number(joined.SizeBytes * 8) + " bits  /  " + Number(joined.Length) +
            " characters]  --  Joining of " + Number(joined.Count) + " keys");
  ShowBreakTimeLines(joined.SizeBytes * 8);
  ClearStamps();
  // After joining, the generation tab is hidden and Next key and Join keys are disabled. The
  // joined key can then only be saved, zoomed or accepted.
  PageControl1->setTabVisible(0, false);
  BitBtn14->setEnabled(false);
  BitBtn1->setEnabled(false);
  if (ReportAfterOperation)
    ShowMessageDialog(Number(joined.Count) + " keys were joined into a single " + Number(joined.SizeBytes * 8) +
                          "-bit key",
                      mbOK, mkInformation);
}

// The key counts as accepted only when a key text exists; OK with no key closes as not accepted.
void TForm3::BitBtn2Click() {
  AcceptedFlag = !CurrentKeyText.Empty();
  close();
}

// BitBtn3Click resets to a fresh entry. Standalone use also drops the key list and WorkKey, while
// otherwise the keys already given stay. Generating is forced on so that BitBtn6Click always takes
// its cancel path and lands in idle, whatever state the window was in. A fresh initialization
// vector follows.
void TForm3::BitBtn3Click() {
  if (Standalone) {
    ClearKeyList();
    WipeBytes(WorkKey, sizeof WorkKey);
  }
  WipeBytes(KeyWorkBuffer, sizeof KeyWorkBuffer);
  CurrentKeyText.Wipe();
  KeyNumber = Standalone ? 1 : GeneratorKeyNumber;
  JoinedKeySize = 1;
  PageControl1->setTabVisible(0, true);
  BitBtn14->setEnabled(true);
  BitBtn1->setEnabled(true);
  PageControl1->setCurrentIndex(0);
  Generating = true;
  BitBtn6Click();
  MakeInitVector();
  ShowBreakTimeLines(KeySizeBytes * 8);
  CheckBox4Click();
}

// close goes through done, which runs FormClose and reports the result.
void TForm3::BitBtn4Click() { close(); }

// During keyboard entry the typed text is taken first, so the zoom shows what is in the edit.
void TForm3::BitBtn12Click() {
  if (KeyboardEntry()) {
    TakeKeyEditText(Edit1);
  }
  ShowZoomKey();
}

// No file chosen leaves everything as it was. A loaded key updates status, break times and the
// Save key tab; any other result only reports the error.
void TForm3::BitBtn7Click() {
  const int32_t r = LoadKeyWithDialog(TKeyFileRole::Generator);
  if (r == KeyFileNotChosen) return;
  ClearStamps();
  if (r == KeyFileLoaded) {
    const int32_t bits = KeyRandomnessBits(CurrentKeyText.View());
    SetStatus(KeyStatusBits(KeyNumber, CurrentKeyText.View(), "Loaded"));
    ShowBreakTimeLines(bits);
    PageControl1->setCurrentIndex(1);
    ShowKeyIfAsked();
  } else {
    SetStatus("Key " + Number(KeyNumber) + "  --  Error in loading");
  }
}

// The file name is shown only when the dialog returns one.
void TForm3::BitBtn5Click() {
  std::string name;
  SaveKeyWithDialog(TKeyFileRole::Generator, &name);
  if (!name.empty()) Edit8->setText(QString::fromStdString(name));
}

void TForm3::Image1Click() {}

// A writable edit means keyboard entry is in progress.
bool TForm3::KeyboardEntry() const { return !Edit1->isReadOnly(); }

// KeyDown handles shortcuts by tab. On the generation tab, Enter is always consumed: plain Enter
// accepts a typed key, and Ctrl+Enter means OK only while OK is visible and enabled. Escape
// cancels while generating and closes otherwise; Shift+Escape resets. Space is left alone during
// keyboard entry so it can be typed. On the Save key tab, Ctrl+Enter, Escape, Shift+Space,
// Ctrl+Space, Ctrl+J and Ctrl+N map straight to their buttons.
void TForm3::KeyDown(TKeyStroke& k) {
  const bool visibleOk = BitBtn2->isVisible() && BitBtn2->isEnabled();
  if (PageControl1->currentIndex() == 0) {
    if (k.Key == Qt::Key_Return) {
      // Enter during a keyboard entry accepts the typed key.
      if (KeyboardEntry() && k.Shift == ssNone) {
        k.Suppress = true;
        BitBtn11Click();
        return;
      }
      k.Suppress = true;
      if (k.Shift == ssCtrl && visibleOk) BitBtn2Click();
    } else if (k.Key == Qt::Key_Escape) {
      k.Suppress = true;
      if (k.Shift == ssShift && BitBtn3->isVisible())
        BitBtn3Click();
      else if (k.Shift == ssNone)
        Generating ? BitBtn6Click() : BitBtn4Click();
    } else if (k.Key == Qt::Key_Space && !KeyboardEntry()) {
      k.Suppress = true;
      if (k.Shift == ssCtrl && !Generating)
        BitBtn6Click();
      else if (k.Shift == ssShift && BitBtn11->isVisible() && !Generating)
        BitBtn11Click();
    } else if (KeyIs(k, Qt::Key_Insert, ssNone) && BitBtn7->isVisible() && !KeyboardEntry()) {
      k.Suppress = true;
      BitBtn7Click();
    }
    return;
  }
  if (KeyIs(k, Qt::Key_Return, ssCtrl)) {
    k.Suppress = true;
    BitBtn2Click();
  } else if (k.Key == Qt::Key_Escape) {
    k.Suppress = true;
    if (k.Shift == ssShift)
      BitBtn3Click();
    else if (k.Shift == ssNone)
      BitBtn4Click();
  } else if (KeyIs(k, Qt::Key_Space, ssShift)) {
    k.Suppress = true;
    BitBtn12Click();
  } else if (KeyIs(k, Qt::Key_Space, ssCtrl)) {
    k.Suppress = true;
    BitBtn5Click();
  } else if (KeyIs(k, Qt::Key_J, ssCtrl)) {
    k.Suppress = true;
    BitBtn1Click();
  } else if (KeyIs(k, Qt::Key_N, ssCtrl)) {
    k.Suppress = true;
    BitBtn14Click();
  }
}

// FormClose always wipes the work buffer, resets LiveState to the start table and stops sampling.
// Standalone use also drops the key list, WorkKey and the key text. Otherwise the key text
// survives only when accepted, so the caller can use it.
void TForm3::FormClose() {
  WipeBytes(KeyWorkBuffer, sizeof KeyWorkBuffer);
  std::memcpy(LiveState.Perm, NormalStartTable.data(), sizeof LiveState.Perm);
  LiveState.S = 0;
  LiveState.N = 0;
  Generating = false;
  SampleCount = 0;
  SetEditText("");
  Edit1->setReadOnly(true);
  if (Standalone) {
    ClearKeyList();
    WipeBytes(WorkKey, sizeof WorkKey);
    CurrentKeyText.Wipe();
  }
  if (!AcceptedFlag) CurrentKeyText.Wipe();
}

// The Closing guard makes FormClose run once even if done is reached again. The result is 1 when
// accepted and 2 otherwise; the code passed in is ignored.
void TForm3::done(int) {
  if (Closing) return;
  Closing = true;
  FormClose();
  QDialog::done(AcceptedFlag ? 1 : 2);
}

// Creates the window on first use. In standalone use the key entry window, if it exists, is tagged
// as serving the standalone generator. Returns the modal result, 1 or 2.
int RunKeyGenerator(bool Standalone) {
  if (!Form3) Form3 = new TForm3;
  Form3->Standalone = Standalone;
  if (Standalone && Form6) Form6->Tag = KeyTagStandaloneGenerator;
  return RunModal(*Form3);
}

// Deleting a null pointer does nothing, so this may be called when no window was made.
void DestroyKeyGenerator() {
  delete Form3;
  Form3 = nullptr;
}
