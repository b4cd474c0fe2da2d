/*
 * Builds and drives the main window, with a list area and a command column shared by four modes:
 * files, decrypt, update and text. The constructor creates the widgets, sets the English captions,
 * connects each button to a handler and enters files mode. BuildModeTable records which controls
 * each mode shows, and SetMainListMode switches between modes and keeps the captions and dimmed
 * twin buttons in step. Selection commands collect paths from DisplayList, apply the command,
 * recount the totals and refill the list. FormClose wipes the key buffers and lists once, whether
 * it is reached from the close event or from the destructor.
 */
#include "mainwindow/SelDirUnit.h"

#include "book/BookCommands.h"

#include "app/SettingsFile.h"
#include "app/StartupRules.h"
#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "keys/KeyRequest.h"
#include "mainwindow/SetupFlags.h"
#include "platform/ProgramPath.h"
#include "dialogs/Info.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeySetup.h"
#include "keys/SelDirUnit_Key.h"
#include "mainwindow/ChooserRules.h"
#include "mainwindow/MainListModel.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "engine/StreamDrivers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTextCursor>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

// Global pointer to the live form. The constructor sets it, and the destructor clears it only
// while it still points at that instance.
TForm1* Form1 = nullptr;

namespace {

// Turning autoDefault off keeps a focused button from becoming the default button. StrongFocus
// lets the button take focus by both tab and click.
QPushButton* NewButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

QCheckBox* NewCheck(QWidget* parent, const char* name) {
  auto* c = new QCheckBox(parent);
  c->setObjectName(name);
  return c;
}

// Labels show plain text, so a file name or caption that contains '<' or '&' is never read as rich
// text.
QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

// The order of steps matters: the widgets must exist before captions, connections, key handlers
// and help texts can reach them, and mode switching comes last.
TForm1::TForm1(QWidget* parent) : QWidget(parent), OpenDialog2(ArchiveOpenDialog()) {
  Form1 = this;
  setObjectName("Form1");
  setAcceptDrops(true);
  BuildControls();
  SetEnglishTexts();
  ConnectHandlers();
  InitTextMode();
  InstallKeyHandlers();
  InstallHelpTexts();
  // The form as designed shows the files-mode controls.
  MainMode = 0;
  // MainMode was just set to 0, so SetMainListMode does not take its early return for an unchanged
  // mode and lays out files mode in full.
  SetMainListMode(modeFiles);
  ClearSelectionTotals();
  // With full set to 1, ResetFileList calls SetMainListMode(modeFiles) again, which now returns at
  // once. It also clears the totals a second time and focuses the list.
  ResetFileList(1);
}

// Buffers are wiped even when the form is destroyed without a close event. The Closed_ flag inside
// FormClose keeps a close that already ran from wiping twice.
TForm1::~TForm1() {
  if (!Closed_) FormClose();
  if (Form1 == this) Form1 = nullptr;
}

// Every mode's controls are created here in one tree. Which ones are visible is decided later by
// ShowModeControls and ShowDimmedTwins.
void TForm1::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 6, 6, 4);
  // The first show sizes the window and sets its least size; the controls a
  // mode shows or hides must not resize it afterwards (showing a control lays
  // the window out at once, so a mode switch would otherwise widen it).
  root->setSizeConstraint(QLayout::SetNoConstraint);
  auto* middle = new QHBoxLayout;
  root->addLayout(middle, 1);

  // The list area.
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  auto* area = new QVBoxLayout(GroupBox1);
  auto* searchRow = new QHBoxLayout;
  BitBtnBack = NewButton(GroupBox1, "BitBtnBack");
  BitBtnBack->setText(QString::fromUtf8("\u25C0"));
  BitBtnBack->setFixedWidth(32);
  EditSrch = new QLineEdit(GroupBox1);
  EditSrch->setObjectName("EditSrch");
  BitBtnSrch = NewButton(GroupBox1, "BitBtnSrch");
  StaticText4 = NewLabel(GroupBox1, "StaticText4");
  ComboBox1 = new QComboBox(GroupBox1);
  ComboBox1->setObjectName("ComboBox1");
  CheckBoxWrap = NewCheck(GroupBox1, "CheckBoxWrap");
  searchRow->addWidget(BitBtnBack);
  searchRow->addWidget(EditSrch, 1);
  searchRow->addWidget(BitBtnSrch);
  searchRow->addSpacing(12);
  searchRow->addWidget(StaticText4);
  searchRow->addWidget(ComboBox1);
  searchRow->addWidget(CheckBoxWrap);
  area->addLayout(searchRow);

  // Panel0 is the startup notice box. It stays hidden until ShowStartupNotice fills and shows it.
  Panel0 = new QFrame(GroupBox1);
  Panel0->setObjectName("Panel0");
  Panel0->setFrameShape(QFrame::StyledPanel);
  auto* notice = new QVBoxLayout(Panel0);
  LabelP5 = NewLabel(Panel0, "LabelP5");
  LabelP6 = NewLabel(Panel0, "LabelP6");
  StaticText5 = NewLabel(Panel0, "StaticText5");
  LabelP5->setWordWrap(true);
  StaticText5->setWordWrap(true);
  notice->addWidget(LabelP5);
  notice->addWidget(StaticText5);
  notice->addWidget(LabelP6);
  Panel0->hide();
  area->addWidget(Panel0);

  // The list view is built over DisplayList. ListModel keeps its model at hand for header texts
  // and resets after a refill.
  ListView1 = new TMainListView(GroupBox1, DisplayList);
  ListModel = ListView1->Model;
  area->addWidget(ListView1, 1);
  // Memo1 is the text-mode editor. It shares the list area and stays hidden until text mode shows
  // it.
  Memo1 = new QPlainTextEdit(GroupBox1);
  Memo1->setObjectName("Memo1");
  Memo1->hide();
  area->addWidget(Memo1, 1);

  // Counts, options and the buttons under the list, one row each, so that the
  // list area stays narrow enough for a small screen.
  auto* bottom = new QVBoxLayout;
  StaticTextIm1 = NewLabel(GroupBox1, "StaticTextIm1");
  StaticTextIm2 = NewLabel(GroupBox1, "StaticTextIm2");
  StaticTextIm3 = NewLabel(GroupBox1, "StaticTextIm3");
  StaticTextIm4 = NewLabel(GroupBox1, "StaticTextIm4");
  StaticTextIm1->setStyleSheet("color: #007000;");
  StaticTextIm2->setStyleSheet("color: #b00000;");
  StaticTextIm3->setStyleSheet("color: #7000a0;");
  StaticTextIm4->setStyleSheet("color: #800000;");
  // Each call adds one horizontal line with a trailing stretch to the bottom block. It returns
  // that line so the caller can insert more widgets before the stretch.
  const auto row = [bottom](std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    for (QWidget* w : widgets) line->addWidget(w);
    line->addStretch(1);
    bottom->addLayout(line);
    return line;
  };
  row({StaticTextIm1, StaticTextIm2, StaticTextIm3, StaticTextIm4});

  CheckBox2 = NewCheck(GroupBox1, "CheckBox2");
  CheckBox3 = NewCheck(GroupBox1, "CheckBox3");
  CheckBox1 = NewCheck(GroupBox1, "CheckBox1");
  CheckBoxSep = NewCheck(GroupBox1, "CheckBoxSep");
  ComboBox2 = new QComboBox(GroupBox1);
  ComboBox2->setObjectName("ComboBox2");
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  // Preset round counts. The box is editable with NoInsert, so a typed value never joins the list;
  // ComboBox2Exit reads the typed value when focus leaves.
  for (int r : {0, 1, 2, 3, 5, 7, 10, 35}) ComboBox2->addItem(QString::number(r));
  ComboBox2->setFixedWidth(60);
  StaticText1 = NewLabel(GroupBox1, "StaticText1");
  row({CheckBox1, CheckBox2, CheckBox3, ComboBox2, StaticText1, CheckBoxSep});

  // The lambda assigns the member pointer through the reference and returns the button. Elements
  // of a braced list are evaluated left to right, so each pointer is set in the order listed.
  const auto button = [this](QPushButton*& b, const char* name) {
    b = NewButton(GroupBox1, name);
    return b;
  };
  row({button(BitBtn24, "BitBtn24"), button(BitBtn24dim, "BitBtn24dim"), button(BitBtn23, "BitBtn23"),
       button(BitBtn23dim, "BitBtn23dim"), button(BitBtn32, "BitBtn32"), button(BitBtn32dim, "BitBtn32dim"),
       button(BitBtn19, "BitBtn19"), button(BitBtn19dim, "BitBtn19dim"), button(BitBtn5, "BitBtn5"),
       button(BitBtn7, "BitBtn7"), button(BitBtn21, "BitBtn21"), button(BitBtn25, "BitBtn25"),
       button(BitBtn3, "BitBtn3"), button(BitBtn1, "BitBtn1"), button(BitBtn29, "BitBtn29"),
       button(BitBtn26, "BitBtn26"), button(BitBtnCop1, "BitBtnCop1"), button(BitBtnCop2, "BitBtnCop2"),
       button(BitBtnCop3, "BitBtnCop3"), button(BitBtnCopK, "BitBtnCopK")});
  CheckBoxCopy = NewCheck(GroupBox1, "CheckBoxCopy");
  CheckBoxSend = NewCheck(GroupBox1, "CheckBoxSend");
  CheckBoxSave = NewCheck(GroupBox1, "CheckBoxSave");
  CheckBoxPaste = NewCheck(GroupBox1, "CheckBoxPaste");
  CheckBoxLoad = NewCheck(GroupBox1, "CheckBoxLoad");
  // After encrypting, then before decrypting.
  QHBoxLayout* textOptions = row({CheckBoxCopy, CheckBoxSend, CheckBoxSave});
  // Trace: the row holds Copy, Save and Send at 0–2 and the stretch at 3. The 24 px gap goes in at
  // 3, then Paste at 4 and Open at 5, which leaves the stretch last and the decrypt options after
  // the gap.
  textOptions->insertSpacing(3, 24);
  textOptions->insertWidget(4, CheckBoxPaste);
  textOptions->insertWidget(5, CheckBoxLoad);
  area->addLayout(bottom);
  middle->addWidget(GroupBox1, 1);

  // The command column. Text mode's short commands stand in pairs, so that
  // its column is no taller than the list modes'.
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  Image3 = NewLabel(this, "Image3");
  Image3->setText("Quorvane");
  Image3->setAlignment(Qt::AlignCenter);
  Image3->setStyleSheet("font-size: 18pt; font-weight: bold; color: #1d4f91;");
  Image3->setCursor(Qt::PointingHandCursor);
  Label1 = NewLabel(this, "Label1");
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setCursor(Qt::PointingHandCursor);
  column->addWidget(Image3);
  column->addWidget(Label1);
  Button3 = NewButton(this, "Button3");
  column->addWidget(Button3);
  column->addSpacing(8);
  // Adds one full-width command button to the column. The pointer is stored through the member
  // reference.
  const auto addCmd = [&](QPushButton*& b, const char* name) {
    b = NewButton(this, name);
    column->addWidget(b);
  };
  // Puts two buttons side by side on one line of the column, so a pair of short commands takes the
  // height of one.
  const auto addPair = [&](QPushButton*& left, const char* leftName, QPushButton*& right, const char* rightName) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(4);
    left = NewButton(this, leftName);
    right = NewButton(this, rightName);
    pair->addWidget(left);
    pair->addWidget(right);
    column->addLayout(pair);
  };
  addCmd(BitBtn11, "BitBtn11");
  addCmd(BitBtn11dim, "BitBtn11dim");
  addCmd(BitBtn12, "BitBtn12");
  addPair(BitBtn9, "BitBtn9", BitBtn10, "BitBtn10");
  addCmd(BitBtn27, "BitBtn27");
  addCmd(BitBtn28, "BitBtn28");
  addCmd(BitBtnb0, "BitBtnb0");
  addCmd(BitBtnb1, "BitBtnb1");
  addCmd(BitBtnb2, "BitBtnb2");
  addCmd(BitBtnb3, "BitBtnb3");
  addCmd(BitBtnb22, "BitBtnb22");
  addCmd(BitBtn30, "BitBtn30");
  addCmd(BitBtnKey, "BitBtnKey");
  column->addSpacing(8);
  addPair(BitBtn36, "BitBtn36", BitBtn37, "BitBtn37");
  addPair(BitBtn38, "BitBtn38", BitBtn17, "BitBtn17");
  addPair(BitBtn2, "BitBtn2", BitBtn4, "BitBtn4");
  addCmd(BitBtn6, "BitBtn6");
  addCmd(BitBtnHash, "BitBtnHash");
  addCmd(Button4, "Button4");
  addCmd(Button6, "Button6");
  addCmd(BitBtn34, "BitBtn34");
  addCmd(BitBtn33, "BitBtn33");
  addCmd(BitBtn35, "BitBtn35");
  column->addStretch(1);
  addPair(BitBtn18, "BitBtn18", BitBtn31, "BitBtn31");
  addCmd(BitBtn15, "BitBtn15");
  addCmd(BitBtn15dim, "BitBtn15dim");
  addCmd(BitBtn13, "BitBtn13");
  addCmd(BitBtn20, "BitBtn20");
  addCmd(BitBtn22, "BitBtn22");
  column->addSpacing(8);
  addCmd(BitBtn8, "BitBtn8");
  Button5 = NewButton(this, "Button5");
  Button5->hide();
  // The main action buttons and Exit are made taller than the rest.
  for (QPushButton* b : {BitBtn13, BitBtn20, BitBtn22, BitBtn18, BitBtn31, BitBtn8})
    b->setMinimumHeight(32);
  auto* columnWidget = new QWidget(this);
  columnWidget->setObjectName("CommandColumn");
  columnWidget->setLayout(column);
  // The fixed width keeps the command column the same in every mode, so the list area gets all the
  // extra width.
  columnWidget->setFixedWidth(190);
  middle->addWidget(columnWidget);

  // A sunken panel with its lower edge inside the window, as the stub's: a
  // bar without edges met the window manager's frame below it, whose grips
  // made the two look like one status bar cut off.
  StatusBar1 = NewLabel(this, "StatusBar1");
  StatusBar1->setFrameShape(QFrame::Panel);
  StatusBar1->setFrameShadow(QFrame::Sunken);
  root->addWidget(StatusBar1);

  PopupMenu1 = new QMenu(this);
  PopupMenu2 = new QMenu(this);
  PopupMenu3 = new QMenu(this);
  // The actions are added with empty text and filled by index in SetEnglishTexts. Their order here
  // must match the menu1, menu2 and menu3 arrays there.
  PopupMenu1->addAction("", this, [this] { BitBtn24Click(); });
  PopupMenu1->addAction("", this, [this] { BitBtn23Click(); });
  PopupMenu1->addAction("", this, [this] { BitBtn32Click(); });
  PopupMenu1->addAction("", this, [this] { BitBtn19Click(); });
  PopupMenu2->addAction("", this, [this] { BitBtn5Click(); });
  PopupMenu2->addAction("", this, [this] { BitBtn7Click(); });
  PopupMenu2->addAction("", this, [this] { BitBtn21Click(); });
  PopupMenu2->addAction("", this, [this] { BitBtn25Click(); });
  PopupMenu3->addAction("", this, [this] { BitBtn3377Click(); });
  PopupMenu3->addAction("", this, [this] { BitBtn1Click(); });
  PopupMenu3->addAction("", this, [this] { BitBtn29Click(); });
  PopupMenu3->addAction("", this, [this] { BitBtn26Click(); });

  SaveDialog1.Kind = fdSave;
  OpenDialog1.Kind = fdOpen;
  // Both text-file dialogs share the completion built for the ".txt" extension.
  SaveDialog1.Complete = OpenDialog1.Complete = DefaultExtension(".txt");

  // Dimmed twins never react.
  for (QPushButton* dim : {BitBtn24dim, BitBtn23dim, BitBtn32dim, BitBtn19dim, BitBtn11dim, BitBtn15dim})
    dim->setEnabled(false);

  // eventFilter watches these widgets. Clicks on the notice, list or editor hide the notice, a
  // click on the title labels opens the web page, file drops on the editor are taken over, leaving
  // Exit releases its held caption, and focus loss on ComboBox2 reads its value.
  Panel0->installEventFilter(this);
  LabelP5->installEventFilter(this);
  LabelP6->installEventFilter(this);
  StaticText5->installEventFilter(this);
  ListView1->viewport()->installEventFilter(this);
  Memo1->viewport()->installEventFilter(this);
  Memo1->installEventFilter(this);
  Image3->installEventFilter(this);
  Label1->installEventFilter(this);
  EditSrch->installEventFilter(this);
  ComboBox2->installEventFilter(this);
  BitBtn11->installEventFilter(this);
  BitBtn8->installEventFilter(this);
}

void TForm1::SetEnglishTexts() {
  const auto cap = [](QAbstractButton* b, const char* text) { SetCaption(b, text); };
  SetPlainText(LabelP6, "This window will close after any operation...");
  cap(BitBtn11, " Select files ");
  cap(BitBtn11dim, " Select files ");
  cap(BitBtn10, " Save to file");
  cap(BitBtn9, " Open file");
  cap(BitBtn12, " Open archive");
  cap(BitBtn27, " Text Mode");
  cap(BitBtn28, " File Mode");
  cap(BitBtnb0, " Book");
  cap(BitBtn8, " Exit");
  cap(BitBtn30, " Create key");
  // Before the first mode switch, MainMode is 0 and the files-mode title applies. In every mode
  // the title is then set by SetMainListMode.
  if (MainMode == modeFiles || MainMode == 0) GroupBox1->setTitle(" Main List of Files and Folders ");
  cap(BitBtn13, " Encrypt to archive");
  cap(BitBtn17, "Chat");
  cap(BitBtn38, "File");
  cap(BitBtn37, "Text");
  cap(BitBtn36, "Email");
  cap(Button4, " Encrypt separately");
  cap(Button6, " Decrypt separately");
  cap(BitBtnHash, " Checksum");
  cap(BitBtn34, " Archive info");
  cap(BitBtn33, " Info");
  cap(BitBtn24, "Unselect");
  cap(BitBtn24dim, "Unselect");
  SetHint(BitBtn24, "Space / Delete");
  cap(BitBtn23, "Select");
  cap(BitBtn23dim, "Select");
  SetHint(BitBtn23, "Space / Insert");
  cap(BitBtn32, " Unselect All");
  cap(BitBtn32dim, " Unselect All");
  SetHint(BitBtn32, "Ctrl + Space");
  cap(BitBtn19, " Select All");
  cap(BitBtn19dim, " Select All");
  SetHint(BitBtn19, "Shift + Space");
  const char* menu1[] = {"Unselect", "Select", "Unselect All", "Select All"};
  const char* menu2[] = {"Select", "Unselect", "Select All", "Unselect All"};
  const char* menu3[] = {"Overwrite", "Remove", "Clear", "Clear All"};
  // Indexing actions() assumes each menu holds exactly the four actions created in BuildControls.
  for (int i = 0; i < 4; ++i) {
    PopupMenu1->actions()[i]->setText(menu1[i]);
    PopupMenu2->actions()[i]->setText(menu2[i]);
    PopupMenu3->actions()[i]->setText(menu3[i]);
  }
  cap(BitBtn2, " Copy");
  cap(BitBtn4, " Paste");
  cap(BitBtn6, "Send");
  cap(BitBtnCop1, " Copy row 1");
  cap(BitBtnCop2, " Copy row 2");
  cap(BitBtnCop3, " Copy row 3");
  cap(BitBtnCopK, " Copy cursor");
  SetHint(BitBtnCopK, "Ctrl + Space  /  Ctrl + 0");
  cap(BitBtn3, "Overwrite");
  SetHint(BitBtn3, "Insert / Space");
  cap(BitBtn1, "Remove");
  cap(BitBtn29, "Clear");
  SetHint(BitBtn29, "Backspace / Space");
  cap(BitBtn26, " Clear All");
  SetHint(BitBtn26, "Ctrl + Backspace / Ctrl + Space");
  cap(BitBtn5, "Select");
  SetHint(BitBtn5, "Space / Insert");
  cap(BitBtn7, " Unselect");
  SetHint(BitBtn7, "Space / Delete");
  cap(BitBtn21, " Select All");
  SetHint(BitBtn21, "Ctrl + Space");
  cap(BitBtn25, " Unselect All");
  SetHint(BitBtn25, "Shift + Space");
  cap(BitBtn35, " Delete");
  cap(BitBtn20, " Decrypt");
  cap(BitBtn22, " Update");
  cap(BitBtn18, " Encrypt");
  cap(BitBtn31, " Decrypt");
  SetHint(BitBtn31, "Ctrl + Space");
  cap(Button3, "Setup");
  cap(BitBtnSrch, "Search");
  cap(BitBtnKey, " Remove key");
  CheckBoxCopy->setText(" Copy");
  CheckBoxSend->setText(" Send");
  CheckBoxSave->setText(" Save");
  CheckBoxPaste->setText("  Paste");
  CheckBoxLoad->setText("  Open");
  CheckBoxSep->setText("to other folder");
  CheckBox1->setText("Change key");
  CheckBox2->setText("Compress");
  CheckBox3->setText("Wipe using");
  SetPlainText(StaticText1, "rounds");
  cap(BitBtn15, " Wipe");
  cap(BitBtn15dim, " Wipe");
  SetPlainText(StaticText4, "Font size");
  // Headers for the three list columns: name, size and location.
  ListModel->Headers[0] = "File / Folder Name";
  ListModel->Headers[1] = "Size";
  ListModel->Headers[2] = "Location";
  CheckBoxWrap->setText("Wrap text");
  cap(BitBtnb1, " Book");
  cap(BitBtnb3, " Close book");
  cap(BitBtnb2, " Open book");
  cap(BitBtnb22, "Encrypt document");
  SaveDialog1.Title = "Select text file to save";
  SaveDialog1.Filter = "Text files (*.txt)|*.TXT|All files (*.*)|*.*";
  OpenDialog1.Title = "Select text file to open";
  OpenDialog1.Filter = "Text files (*.txt)|*.TXT|All files (*.*)|*.*";
  StatusBar1->setText("Press right mouse button for more information");
  // Hints that show the shortcuts of the other commands.
  SetHint(BitBtn11, "Ctrl + P");
  SetHint(BitBtn12, "Ctrl + O");
  SetHint(BitBtn27, "Ctrl + Tab");
  SetHint(BitBtn28, "Ctrl + Tab");
  SetHint(BitBtn8, "Esc");
  SetHint(BitBtn30, "Ctrl + K");
  SetHint(BitBtnKey, "Ctrl + Delete");
  SetHint(BitBtn13, "Ctrl + Enter");
  SetHint(BitBtn15, "Ctrl + Shift + Enter");
  SetHint(BitBtn20, "Ctrl + Enter");
  SetHint(BitBtn22, "Ctrl + Enter");
  SetHint(BitBtn33, "Ctrl + I");
  SetHint(BitBtn34, "Ctrl + I");
  SetHint(Button4, "Ctrl + E");
  SetHint(Button6, "Ctrl + D");
  SetHint(BitBtnHash, "Ctrl + H");
  SetHint(BitBtn1, "Delete");
  SetHint(Button3, "F1");
  SetHint(BitBtnSrch, "Ctrl + F  /  F3");
  SetHint(BitBtnBack, "Left arrow");
  SetHint(BitBtnb0, "Ctrl + R");
  SetHint(BitBtnb1, "Ctrl + R");
  SetHint(BitBtnb22, "Ctrl + G");
  SetHint(BitBtnb2, "Ctrl + R");
}

void TForm1::ConnectHandlers() {
  // Wraps a member-function pointer as a clicked slot. The clicked argument for the checked state
  // is dropped, because the handlers read the widgets themselves.
  const auto on = [this](QAbstractButton* b, void (TForm1::*handler)()) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  // Exit goes through BitBtn8Clicked, which ignores clicks while ExitHeld_ holds the caption.
  on(BitBtn8, &TForm1::BitBtn8Clicked);
  on(BitBtnKey, &TForm1::BitBtnKeyClick);
  on(BitBtn27, &TForm1::BitBtn27Click);
  on(BitBtn28, &TForm1::BitBtn28Click);
  on(Button5, &TForm1::Button5Click);
  on(CheckBox1, &TForm1::CheckBox1Click);
  on(CheckBox2, &TForm1::CheckBox2Click);
  // Both checkboxes run CheckBox2Click, so the encrypt button caption reflects compression and
  // wiping together.
  on(CheckBox3, &TForm1::CheckBox2Click);
  on(BitBtn24, &TForm1::BitBtn24Click);
  on(BitBtn23, &TForm1::BitBtn23Click);
  on(BitBtn32, &TForm1::BitBtn32Click);
  on(BitBtn19, &TForm1::BitBtn19Click);
  on(BitBtn5, &TForm1::BitBtn5Click);
  on(BitBtn7, &TForm1::BitBtn7Click);
  on(BitBtn21, &TForm1::BitBtn21Click);
  on(BitBtn25, &TForm1::BitBtn25Click);
  on(BitBtn3, &TForm1::BitBtn3377Click);
  on(BitBtn1, &TForm1::BitBtn1Click);
  on(BitBtn29, &TForm1::BitBtn29Click);
  on(BitBtn26, &TForm1::BitBtn26Click);
  on(BitBtn22, &TForm1::BitBtn22Click);
  on(BitBtn33, &TForm1::BitBtn33Click);
  on(BitBtn34, &TForm1::BitBtn34Click);
  on(BitBtn35, &TForm1::BitBtn35Click);
  on(BitBtnBack, &TForm1::BitBtnBackClick);
  on(BitBtnSrch, &TForm1::BitBtnSrchClick);
  on(BitBtn11, &TForm1::BitBtn11Click);
  on(BitBtn12, &TForm1::BitBtn12Click);
  on(BitBtn13, &TForm1::BitBtn13Click);
  on(BitBtn15, &TForm1::BitBtn15Click);
  on(BitBtn20, &TForm1::BitBtn20Click);
  on(BitBtn30, &TForm1::BitBtn30Click);
  on(Button3, &TForm1::Button3Click);
  on(Button4, &TForm1::Button4Click);
  on(Button6, &TForm1::Button6Click);
  on(BitBtnHash, &TForm1::BitBtnHashClick);
  on(BitBtnb0, &TForm1::BitBtnb0Click);
  on(BitBtnb1, &TForm1::BitBtnb1Click);
  on(BitBtnb2, &TForm1::BitBtnb2Click);
  on(BitBtnb3, &TForm1::CloseBookToTextMode);
  on(BitBtnb22, &TForm1::BitBtnb22Click);
  on(BitBtn2, &TForm1::BitBtn2Click);
  on(BitBtn4, &TForm1::BitBtn4Click);
  on(BitBtn6, &TForm1::BitBtn6Click);
  on(BitBtn9, &TForm1::BitBtn9Click);
  on(BitBtn10, &TForm1::BitBtn10Click);
  on(BitBtn17, &TForm1::BitBtn17Click);
  on(BitBtn18, &TForm1::BitBtn18Click);
  on(BitBtn31, &TForm1::BitBtn31Click);
  on(BitBtn36, &TForm1::BitBtn36Click);
  on(BitBtn37, &TForm1::BitBtn37Click);
  on(BitBtn38, &TForm1::BitBtn38Click);
  on(BitBtnCop1, &TForm1::BitBtnCop1Click);
  on(BitBtnCop2, &TForm1::BitBtnCop2Click);
  on(BitBtnCop3, &TForm1::BitBtnCop3Click);
  on(BitBtnCopK, &TForm1::BitBtnCopKClick);
  on(CheckBoxCopy, &TForm1::CheckBoxCopyClick);
  on(CheckBoxSend, &TForm1::CheckBoxSendClick);
  on(CheckBoxSave, &TForm1::CheckBoxSaveClick);
  on(CheckBoxPaste, &TForm1::CheckBoxPasteClick);
  on(CheckBoxLoad, &TForm1::CheckBoxLoadClick);
  on(CheckBoxWrap, &TForm1::CheckBoxWrapClick);
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Select(); });
  connect(EditSrch, &QLineEdit::textChanged, this, [this] { EditSrchChange(); });
  connect(ListView1, &QAbstractItemView::doubleClicked, this, [this] { ListView1DblClick(); });
  // Each list mode has its own popup menu. Text mode has none, so a request in that mode shows
  // nothing.
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = MainMode == modeFiles ? PopupMenu1 : MainMode == modeDecrypt ? PopupMenu2
                  : MainMode == modeUpdate ? PopupMenu3 : nullptr;
    if (menu) menu->popup(ListView1->viewport()->mapToGlobal(at));
  });
}


// Fills ModeControls_ for each mode index. The list view, Open archive, Text Mode, Book and the
// first count label are common to the three list modes, and each mode's own controls are appended
// after them.
void TForm1::BuildModeTable() {
  const std::vector<QWidget*> lists = {ListView1, BitBtn12, BitBtn27, BitBtnb0, StaticTextIm1};
  ModeControls_[modeFiles] = lists;
  for (QWidget* w : std::initializer_list<QWidget*>{
           BitBtn11, BitBtn11dim, StaticTextIm2, BitBtnHash, Button4, Button6, CheckBoxSep, CheckBox2, CheckBox3,
           ComboBox2, StaticText1, BitBtn24, BitBtn24dim, BitBtn23, BitBtn23dim, BitBtn32, BitBtn32dim, BitBtn19,
           BitBtn19dim, BitBtn13, BitBtn15, BitBtn15dim})
    ModeControls_[modeFiles].push_back(w);
  ModeControls_[modeDecrypt] = lists;
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn11, BitBtn11dim, BitBtn5, BitBtn7, BitBtn21, BitBtn25,
                                                    BitBtn20, BitBtn34})
    ModeControls_[modeDecrypt].push_back(w);
  ModeControls_[modeUpdate] = lists;
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn11, BitBtn11dim, StaticTextIm2, StaticTextIm3, StaticTextIm4,
                                                    CheckBox1, CheckBox3, ComboBox2, StaticText1, BitBtn3, BitBtn1,
                                                    BitBtn29, BitBtn26, BitBtn22, BitBtn33, BitBtn35})
    ModeControls_[modeUpdate].push_back(w);
  ModeControls_[modeText] = {Memo1,        StaticText4,  ComboBox1,    CheckBoxWrap,  BitBtn2,      BitBtn4,
                             BitBtn6,      BitBtn9,      BitBtn10,     BitBtn17,      BitBtn38,     BitBtn36,
                             BitBtn37,     BitBtn18,     BitBtn31,     BitBtnCop1,    BitBtnCop2,   BitBtnCop3,
                             BitBtnCopK,   CheckBoxCopy, CheckBoxSend, CheckBoxSave,  CheckBoxPaste, CheckBoxLoad,
                             BitBtn28,     BitBtnb2};
  // AllModeControls_ is the union of indexes 1 to 4, the range InMode accepts, with duplicates
  // skipped.
  AllModeControls_.clear();
  for (int m = 1; m <= 4; ++m)
    for (QWidget* w : ModeControls_[m])
      if (std::find(AllModeControls_.begin(), AllModeControls_.end(), w) == AllModeControls_.end())
        AllModeControls_.push_back(w);
  // These three book buttons belong to no mode, so ShowModeControls always hides them.
  // ShowBookButtons then decides whether they appear.
  for (QWidget* w : {static_cast<QWidget*>(BitBtnb1), static_cast<QWidget*>(BitBtnb3), static_cast<QWidget*>(BitBtnb22)})
    AllModeControls_.push_back(w);
}

bool TForm1::InMode(const QWidget* control, uint8_t mode) const {
  // An out-of-range mode, such as 0 before the first switch, matches no control.
  if (mode < 1 || mode > 4) return false;
  const auto& set = ModeControls_[mode];
  return std::find(set.begin(), set.end(), control) != set.end();
}

void TForm1::SetMainListMode(uint8_t mode) {
  // Switching to the current mode does nothing, so a caller that needs the layout redone for the
  // same mode gets no work from here.
  if (mode == MainMode || mode < modeFiles || mode > modeText) return;
  // Remembers which list mode text mode was entered from, so File Mode (BitBtn28Click) returns to
  // it.
  if (mode == modeText && MainMode >= modeFiles && MainMode <= modeUpdate) LastListMode = MainMode;
  ShowModeControls(mode);
  for (QPushButton* b : {BitBtnb0, BitBtnb1, BitBtnb2, BitBtnb3, BitBtnb22}) b->setEnabled(true);
  // Select files is turned off in decrypt mode. ShowDimmedTwins then shows its dimmed twin in its
  // place.
  BitBtn11->setEnabled(mode != modeDecrypt);
  switch (mode) {
    case modeFiles:
      GroupBox1->setTitle(" Main List of Files and Folders ");
      ChooserGroupCaption = " Select Files and Folders to Encrypt, Decrypt Separately or Wipe ";
      break;
    case modeDecrypt: GroupBox1->setTitle(" Files and Folders to Decrypt "); break;
    case modeUpdate:
      GroupBox1->setTitle(" Files and Folders to Update in Archive ");
      ChooserGroupCaption = " Files and Folders to Add to Archive ";
      break;
    default: GroupBox1->setTitle(ToQ(TextGroupCaption)); break;
  }
  SetHint(BitBtnBack, mode == modeText ? "Ctrl + Home" : "Left arrow");
  MainMode = mode;
  TextModeActive = mode == modeText;
  // The close button's caption depends on the mode: files mode shows Exit for an empty list and
  // Clear otherwise, text mode follows the editor and the book, and the archive modes show Close.
  if (mode == modeFiles) ShowCloseCaption(FileListCount() == 0 ? " Exit" : " Clear");
  else if (mode == modeText) UpdateCloseButtonCaption();
  else ShowCloseCaption(" Close");
  ShowDimmedTwins();
  SetColumnWidths();
  if (mode == modeText) {
    // Picks the sub-mode button from TextSubMode: 0 Email, 2 File, 3 Chat, anything else Text. It
    // clicks the button only when its font is not bold, so a button already shown in bold is not
    // clicked again.
    QPushButton* subMode = TextSubMode == 0 ? BitBtn36 : TextSubMode == 2 ? BitBtn38 : TextSubMode == 3 ? BitBtn17 : BitBtn37;
    if (!subMode->font().bold()) subMode->click();
  }
  ShowBookButtons();
  BookDocumentLayout(TextBookDocumentOpen());
}

void TForm1::ShowModeControls(uint8_t mode) {
  // The table is built on first use, once every control it names exists.
  if (AllModeControls_.empty()) BuildModeTable();
  // Hiding comes before showing, so a control in both the old and the new set ends up visible.
  for (QWidget* w : AllModeControls_)
    if (!InMode(w, mode)) w->hide();
  for (QWidget* w : ModeControls_[mode]) w->show();
}

// The least size that shows every mode whole: each mode's controls are shown
// in turn (before anything is painted), then the current mode's again.
QSize TForm1::LeastSizeOfModes() {
  // measure invalidates every layout so that minimumSizeHint reflects the current visibility.
  // expandedTo keeps the largest width and height separately: a mode needing 500×400 and another
  // needing 420×520 give 500×520.
  QSize least = minimumSizeHint();
  const auto measure = [this, &least] {
    for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
    least = least.expandedTo(minimumSizeHint());
  };
  // MainMode is switched for each pass because ShowDimmedTwins reads it. It is restored
  // afterwards, along with the current mode's controls and book buttons.
  const uint8_t shown = MainMode;
  for (uint8_t mode = modeFiles; mode <= modeText; ++mode) {
    MainMode = mode;
    ShowModeControls(mode);
    ShowDimmedTwins();
    measure();
  }
  MainMode = shown;
  ShowModeControls(MainMode);
  ShowDimmedTwins();
  ShowBookButtons();
  BookDocumentLayout(TextBookDocumentOpen());
  measure();
  return least;
}

void TForm1::ShowDimmedTwins() {
  const std::pair<QPushButton*, QPushButton*> twins[] = {{BitBtn24, BitBtn24dim}, {BitBtn23, BitBtn23dim},
                                                         {BitBtn32, BitBtn32dim}, {BitBtn19, BitBtn19dim},
                                                         {BitBtn11, BitBtn11dim}, {BitBtn15, BitBtn15dim}};
  // For a button shown in the current mode, exactly one of the pair is visible: the live button
  // when it is enabled, its dimmed copy when it is not. Outside the mode both are hidden.
  for (auto [button, dim] : twins) {
    const bool shown = InMode(button, MainMode);
    button->setVisible(shown && button->isEnabled());
    dim->setVisible(shown && !button->isEnabled());
  }
  // Create key and Remove key take turns according to KeyRemembered. Remove key is enabled only
  // while a key is remembered.
  BitBtn30->setVisible(!KeyRemembered);
  BitBtnKey->setVisible(KeyRemembered);
  BitBtnKey->setEnabled(KeyRemembered);
}

// Passes true in files mode or when ArchiveHasLocations is set, together with the window width.
void TForm1::SetColumnWidths() { ListView1->SetColumnWidths(MainMode == modeFiles || ArchiveHasLocations, width()); }

// Disables the whole form during long work. fon undoes it and also brings the window forward and
// restores focus.
void TForm1::foff() { setEnabled(false); }

void TForm1::fon() {
  setEnabled(true);
  activateWindow();
  FocusListOrEditor();
}

void TForm1::FocusListOrEditor() {
  // The editor takes focus whenever it is visible or text mode is active, and the list takes it
  // otherwise.
  if (Memo1->isVisible() || MainMode == modeText) Memo1->setFocus();
  else ListView1->setFocus();
}

void TForm1::HideStartupNotice() {
  // The StartupNoticeShown flag makes repeated calls from the many hiding events cost nothing.
  if (!StartupNoticeShown) return;
  StartupNoticeShown = false;
  Panel0->hide();
}

void TForm1::ShowStartupNotice(const std::string& line1, const std::string& line2) {
  SetPlainText(LabelP5, line1);
  SetPlainText(StaticText5, line2);
  // When the second line is empty, its label is hidden so it leaves no blank gap.
  StaticText5->setVisible(!line2.empty());
  Panel0->show();
  StartupNoticeShown = true;
}

void TForm1::UpdateSelectionTotals() {
  // CountSelectionTotals fills SelectionTotals and returns counts of entries not yet analysed. A
  // positive count marks that kind's caption with the lower flag.
  const TUnanalysedCounts open = CountSelectionTotals();
  const TSelectionTotals& t = SelectionTotals;
  const auto caption = [&](QLabel* label, int code, bool lower) {
    SetPlainText(label, TotalsCaption(t.Count[code], t.Bytes[code], lower));
  };
  switch (MainMode) {
    case modeFiles:
    case modeUpdate: {
      caption(StaticTextIm1, selQualified, open.Qualified > 0);
      caption(StaticTextIm2, selIgnored, open.Ignored > 0);
      if (MainMode == modeUpdate) {
        caption(StaticTextIm3, selOverwrite, false);
        caption(StaticTextIm4, selRemove, false);
        // In update mode, wiping is offered only when something will be written. When nothing
        // will, the wipe box is unchecked before it is disabled.
        const bool wipe = open.Qualified > 0 || t.Count[selQualified] > 0 || t.Count[selOverwrite] > 0;
        if (!wipe) CheckBox3->setChecked(false);
        CheckBox3->setEnabled(wipe);
        ComboBox2->setEnabled(wipe);
        StaticText1->setEnabled(wipe);
        break;
      }
      // Example: a single qualified folder not yet analysed has zero counted items but
      // open.Qualified of 1. work is therefore true, and the encrypt, wipe and checksum commands
      // stay enabled.
      const bool work = open.Qualified > 0 || t.Count[selQualified] > 0;
      for (QWidget* w : std::initializer_list<QWidget*>{BitBtn13, BitBtn15, BitBtnHash, Button4, Button6, CheckBoxSep,
                                                        CheckBox2, CheckBox3, ComboBox2, StaticText1})
        w->setEnabled(work);
      const bool any = work || open.Ignored > 0 || t.Count[selIgnored] > 0;
      for (QPushButton* b : {BitBtn24, BitBtn23, BitBtn32, BitBtn19}) b->setEnabled(any);
      ShowCloseCaption(any ? " Clear" : " Exit");
      // setChecked does not emit clicked, so CheckBox2Click is called directly to bring the
      // encrypt caption back to its plain form.
      if (!any) {
        CheckBox2->setChecked(false);
        CheckBox3->setChecked(false);
        CheckBox2Click();
      }
      break;
    }
    case modeDecrypt:
      caption(StaticTextIm1, selDecrypt, false);
      BitBtn20->setEnabled(t.Count[selDecrypt] > 0);
      break;
    default: break;
  }
  ShowDimmedTwins();
}

// Resets every count caption to the zero text and turns off the commands that need a selection in
// the current mode. Files mode also unchecks compression and wiping and puts Exit on the close
// button.
void TForm1::ClearSelectionTotals() {
  ResetSelectionTotals();
  const std::string zero = TotalsCaption(0, 0, false);
  SetPlainText(StaticTextIm1, zero);
  SetPlainText(StaticTextIm2, zero);
  SetPlainText(StaticTextIm3, zero);
  SetPlainText(StaticTextIm4, zero);
  if (MainMode == modeUpdate) {
    CheckBox3->setEnabled(false);
  } else if (MainMode == modeDecrypt) {
    BitBtn20->setEnabled(false);
  } else if (MainMode == modeFiles) {
    ShowCloseCaption(" Exit");
    for (QPushButton* b : {BitBtn24, BitBtn23, BitBtn32, BitBtn19}) b->setEnabled(false);
    CheckBox2->setChecked(false);
    CheckBox3->setChecked(false);
    CheckBox2->setEnabled(false);
    CheckBox3->setEnabled(false);
    ComboBox2->setEnabled(false);
    StaticText1->setEnabled(false);
    CheckBox2Click();
  }
  ShowDimmedTwins();
}

void TForm1::UpdateCloseButtonCaption() {
  const bool empty = Memo1->document()->isEmpty();
  // Matches the text branch of BitBtn8Click. With a book open, the button closes the book when a
  // book document is open or the editor is empty; otherwise it clears the text or exits.
  if (TextBookOpen() && (TextBookDocumentOpen() || empty)) ShowCloseCaption(" Close");
  else ShowCloseCaption(empty ? " Exit" : " Clear");
}

void TForm1::ShowCloseCaption(const char* caption) {
  // Keeps a click aimed at Clear from turning into a click on Exit. If the caption would change to
  // Exit while the pointer is over the visible button, the old caption stays and ExitHeld_ is set,
  // and once held, later Exit requests stay held.
  const bool toExit = std::string_view(caption) == " Exit";
  if (toExit && BitBtn8->isVisible() && BitBtn8->underMouse() && (ExitHeld_ || BitBtn8->text() != caption)) {
    ExitHeld_ = true;
    return;
  }
  // Any caption other than Exit, or Exit with the pointer elsewhere, releases the hold. The Leave
  // branch of eventFilter also releases it and writes Exit.
  ExitHeld_ = false;
  SetCaption(BitBtn8, caption);
}

void TForm1::BitBtn8Clicked() {
  if (ExitHeld_) return;  // what it shows has nothing left to do
  BitBtn8Click();
}

// With full other than 1, as from FormClose, only the data and view state are cleared. With 1, the
// form also returns to files mode with the selection commands disabled.
void TForm1::ResetFileList(int full) {
  DisplayList.clear();
  ListModel->Reset();
  FreeListBlocks();
  DisposeFileList();
  ViewLevel = 0;
  CurrentFolder.clear();
  ListSearchIndex = -1;
  if (full != 1) return;
  SetMainListMode(modeFiles);
  ClearSelectionTotals();
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn13, BitBtn15, BitBtnHash, Button4, Button6, CheckBoxSep})
    w->setEnabled(false);
  ShowDimmedTwins();
  ListView1->setFocus();
}

void TForm1::RememberKey() {
  // Copies the whole working key buffer. ShowDimmedTwins then swaps Create key for Remove key.
  std::copy(std::begin(WorkKey), std::end(WorkKey), std::begin(RememberedKey));
  KeyRemembered = true;
  ShowDimmedTwins();
}

// Stores the rounds and writes the number back into the box, so the box always shows the value in
// use.
void TForm1::ApplyWipeRounds(uint16_t rounds) {
  WipeRounds = rounds;
  ComboBox2->setEditText(QString::number(rounds));
}

void TForm1::BitBtn8Click() {
  HideStartupNotice();
  // Text mode: close the book, clear the text, or close the window. Which one happens matches the
  // caption set by UpdateCloseButtonCaption.
  if (MainMode == modeText) {
    const bool empty = Memo1->document()->isEmpty();
    if (TextBookOpen() && (TextBookDocumentOpen() || empty)) {
      CloseBookToTextMode();
    } else if (!empty) {
      // The undo history would give the cleared text back.
      Memo1->selectAll();
      Memo1->clear();
      Memo1->document()->clearUndoRedoStacks();
      SaveDialog1Tag = 0;
      UpdateCloseButtonCaption();
    } else {
      close();
    }
    return;
  }
  if (MainMode == modeFiles) {
    // Files mode first drops every ignored entry. If qualified entries remain, the list is
    // refilled and nothing else is cleared; for example, with 3 qualified and 2 ignored, the 2 are
    // dropped and the 3 stay. With nothing ignored and an empty list, the window closes.
    CountSelectionTotals();
    if (SelectionTotals.Count[selIgnored] > 0) {
      for (TFileListEntry* e = FileList.Head; e; e = e->Next)
        if (e->Selection == selIgnored) {
          e->Kind = kindDropped;
          e->Selection = selDropped;
        }
      UpdateSelectionTotals();
      if (SelectionTotals.Count[selQualified] > 0) {
        RefreshMainList(1);
        return;
      }
    } else if (FileListCount() == 0) {
      close();
      return;
    }
  } else {
    CountSelectionTotals();
    const TSelectionTotals& t = SelectionTotals;
    const char* question = nullptr;
    // The archive modes ask before closing when work is still pending. In decrypt mode the
    // question is skipped once a decryption has run since the archive was opened; Cancel returns
    // focus to the list.
    if (MainMode == modeDecrypt && t.Count[selDecrypt] > 0 && !DecryptedSinceOpen)
      question = "Archive will be CLOSED. To decrypt selected files press Cancel and then Decrypt";
    else if (MainMode == modeUpdate && (t.Count[selRemove] || t.Count[selOverwrite] || t.Count[selQualified]))
      question = "Archive will be CLOSED. To update selected files press Cancel and then Update";
    if (question && ShowMessageDialog(question, mbOK | mbCancel, mkInformation) != mbOK) {
      ListView1->setFocus();
      return;
    }
  }
  // Reached when clearing files mode or closing an archive. It forgets the archive, the visited
  // folders and compression, then rebuilds an empty files-mode list.
  ClearOpenArchiveState();
  VisitedFolders.clear();
  CheckBox2->setChecked(false);
  CheckBox2Click();
  ResetFileList(1);
}

void TForm1::BitBtnKeyClick() {
  // Returns when the button is disabled, which ShowDimmedTwins makes the case whenever no key is
  // remembered.
  if (!BitBtnKey->isEnabled()) return;
  ForgetRememberedKey();
  ShowDimmedTwins();
  FocusListOrEditor();
}

void TForm1::BitBtn27Click() {
  HideStartupNotice();
  SetMainListMode(modeText);
  Memo1->setFocus();
}

void TForm1::BitBtn28Click() {
  // Returns to the list mode that text mode was entered from.
  SetMainListMode(LastListMode);
  ListView1->setFocus();
}

void TForm1::Button5Click() { close(); }

void TForm1::CheckBox1Click() { ListView1->setFocus(); }

void TForm1::CheckBox2Click() {
  SetCaption(BitBtn13, EncryptButtonCaption(CheckBox2->isChecked(), CheckBox3->isChecked()));
  // This handler also runs from code paths that precede the first show; focusing the list is only
  // done while the form is visible.
  if (isVisible()) ListView1->setFocus();
}

// Parses the typed text, with the current WipeRounds as the fallback. ApplyWipeRounds then writes
// the parsed number back.
void TForm1::ComboBox2Exit() { ApplyWipeRounds(ParseWipeRounds(FromQ(ComboBox2->currentText()), WipeRounds)); }

void TForm1::Image3Click() {
  HideStartupNotice();
  QDesktopServices::openUrl(QUrl(ToQ(ProductWebAddress)));
}

void TForm1::LabelP5Click() { Image3Click(); }

// Update runs the same handler as Encrypt to archive, and Archive info runs the same handler as
// Info.
void TForm1::BitBtn22Click() { BitBtn13Click(); }
void TForm1::BitBtn34Click() { BitBtn33Click(); }

// --- Window lifecycle --------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
  // The size measuring and start mode in FormShow run on the first show only.
  QWidget::showEvent(event);
  if (!Shown_) FormShow();
}

void TForm1::FormShow() {
  // FormShow is guarded by Shown_, so showing the window again later does not resize it or change
  // its mode.
  if (Shown_) return;
  Shown_ = true;
  // The least size covers every mode, so switching modes later never needs more room than the
  // window already has.
  const QSize least = LeastSizeOfModes();
  MinWidth_ = least.width();
  MinHeight_ = least.height();
  PlaceMainWindow(this, least);
  // Option flag 1 set to '1' starts the window maximized.
  if (OptionFlag(1) == '1') setWindowState(windowState() | Qt::WindowMaximized);
  // Opening an archive or an encrypted file at start wants the file list; the
  // saved start mode stays as it is.
  const bool opensFile = OpenSwitch == switchOpenArchive || OpenSwitch == switchOpenSeparate;
  if (OptionFlag(2) == '0' && !opensFile) SetMainListMode(modeText);
  else SetOptionFlag(2, '1');
  SetColumnWidths();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TForm1::FormResize() {
  // Resizes before the first show are layout passes and leave the notice alone. Any later resize
  // hides it.
  if (Shown_) HideStartupNotice();
  SetColumnWidths();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only activation toward this window counts, not losing activation.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm1::FormActivate() { SetColumnWidths(); }

// A changed book document is saved or given up before the program ends.
void TForm1::FormCloseQuery(bool& CanClose) { CanClose = PromptSave(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // When AskCloseQuery returns false, FormClose is skipped and the window stays open.
  if (!AskCloseQuery(event, [this](bool& CanClose) { FormCloseQuery(CanClose); })) return;
  FormClose();
}

void TForm1::FormClose() {
  // Runs once, whether it is reached from closeEvent or from the destructor.
  if (Closed_) return;
  Closed_ = true;
  // The key buffers are overwritten before anything else is released.
  WipeBytes(WorkKey, sizeof WorkKey);
  WipeBytes(OldWorkKey, sizeof OldWorkKey);
  ForgetRememberedKey();
  WipeBytes(OpenArchiveKey, sizeof OpenArchiveKey);
  WipeBytes(SpareKey, sizeof SpareKey);
  WipeCipherState();
  ResetBookFileUnit();
  ResetFileList(0);
  // Clearing the undo stacks keeps undo from bringing back the text just cleared.
  Memo1->selectAll();
  Memo1->clear();
  Memo1->document()->clearUndoRedoStacks();
  DisplayList.clear();
  // shrink_to_fit releases the storage that clear leaves allocated.
  DisplayList.shrink_to_fit();
  ChooserDisplayList.clear();
  ChooserDisplayList.shrink_to_fit();
  // The path bytes are overwritten in place before clear, because clear only sets the length to
  // zero.
  WipeBytes(ArchiveName.data(), ArchiveName.size());
  ArchiveName.clear();
  WipeBytes(CurrentFolder.data(), CurrentFolder.size());
  CurrentFolder.clear();
  ForgetSettingsFile();
  FreeWorkBuffer();
  FreePacketBuffer();
  VisitedFolders.clear();
}

// --- Drops ---------------------------------------------------------------------

namespace {

// Keeps only URLs that name local files and drops every other kind of URL.
std::vector<std::string> DroppedLocalFiles(const QMimeData* mime) {
  std::vector<std::string> names;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) names.push_back(FromQ(url.toLocalFile()));
  return names;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted here. dropEvent then keeps only the local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::vector<std::string> names = DroppedLocalFiles(event->mimeData());
  // The drop is accepted even when no local file was in it. In that case nothing further happens.
  event->acceptProposedAction();
  if (names.empty()) return;
  // Handled after the drop has returned, so the source is not kept waiting.
  QTimer::singleShot(0, this, [this, names] {
    HideStartupNotice();
    FormDropFiles(names);
  });
}

// Returns true, consuming the event, only for left clicks on the title labels and for file drops
// on the editor. Every other event also reaches its widget.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress) {
    const bool notice = watched == Panel0 || watched == LabelP5 || watched == LabelP6 || watched == StaticText5;
    if (notice || watched == ListView1->viewport() || watched == Memo1->viewport()) HideStartupNotice();
    if ((watched == Image3 || watched == Label1) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Image3Click();
      return true;
    }
  } else if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) &&
             watched == Memo1->viewport()) {
    // The editor is most of the window: files dropped on it open as on the
    // rest of the window instead of their addresses being typed. Text
    // dragged about stays the editor's.
    auto* drop = static_cast<QDropEvent*>(event);
    // Drags with no local file fall through to the editor's own text dragging.
    if (!DroppedLocalFiles(drop->mimeData()).empty()) {
      if (type == QEvent::Drop) dropEvent(drop);
      else drop->acceptProposedAction();
      return true;
    }
  } else if (type == QEvent::Leave && watched == BitBtn8 && ExitHeld_) {
    ExitHeld_ = false;
    SetCaption(BitBtn8, " Exit");
  } else if (type == QEvent::FocusIn && watched == EditSrch) {
    HideStartupNotice();
  } else if (type == QEvent::FocusOut) {
    if (watched == ComboBox2) ComboBox2Exit();
    if (watched == BitBtn11) HideStartupNotice();
    // Leaving the editor for another control; not another window taking the focus.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Focus lost to another window or a popup keeps the notice. Focus moving to another control in
    // this window hides it.
    if (watched == Memo1 && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      HideStartupNotice();
  }
  return QWidget::eventFilter(watched, event);
}

// --- The list view -----------------------------------------------------------------

int TForm1::FocusedIndex() const { return ListView1->FocusedIndex(); }

std::vector<int> TForm1::SelectedIndexes() const { return ListView1->SelectedIndexes(); }

void TForm1::SelectOnly(int index) { ListView1->SelectOnly(index); }

void TForm1::SelectAllItems() { ListView1->selectAll(); }

bool TForm1::AnalyseFolderWithProgress(TFileListEntry& folder) {
  // The form is disabled while the folder scan runs and re-enabled on every path out.
  foff();
  ShowProgress("Analysing folder structure", 0);
  std::string path = folder.Path;
  // Example: "/home/a/" is scanned as "/home/a". "/" keeps its slash and is passed to the scan as
  // an empty string.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const int64_t size = FolderScanItem(path == "/" ? std::string() : path, folder.Selection);
  // The result counts only when the scan was not cancelled and memory held. CancelRequested is
  // then reset so the next scan starts fresh.
  const bool ok = !CancelRequested && ListMemoryOk;
  CloseProgress();
  CancelRequested = false;
  fon();
  if (ok) {
    folder.Size = size;
    NoteWalkedTop(folder);
  }
  return ok;
}

void TForm1::RefreshMainList(int how) {
  TMainListView::TKept kept;
  // BeginRefill can refuse the refill. The how value and the kept state pass to it and on to
  // EndRefill.
  if (!ListView1->BeginRefill(how, kept)) return;
  ListMemoryOk = true;
  const int result = BuildLevel(MainMode, ArchiveHasLocations,
                                [this](TFileListEntry& folder) { return AnalyseFolderWithProgress(folder); });
  // When memory runs out, the whole list is dropped and the form returns to an empty files mode.
  if (result == levelNoMemory || !ListMemoryOk) {
    ResetFileList(1);
    ShowMessageDialog("Memory allocation error. Viewing archive content is not possible", mbOK, mkError);
    return;
  }
  // A cancelled folder scan still refills the list, with kept.LeftUp turned off. The totals are
  // recounted below the top level and after a cancel.
  if (result == levelCancelled) kept.LeftUp = false;
  if (ViewLevel > 0 || result == levelCancelled) UpdateSelectionTotals();
  SortDisplayList(MainMode, ArchiveHasLocations);
  ListModel->Reset();
  SetColumnWidths();
  ListView1->EndRefill(kept);
}

void TForm1::RunSelectionCommand(TSelectionCommand command, bool allItems) {
  HideStartupNotice();
  std::vector<std::string> paths;
  // Command over every item or only the selected rows; either way the up-row is skipped. Rows past
  // the end of DisplayList are ignored.
  const std::vector<int> rows = allItems ? std::vector<int>() : SelectedIndexes();
  if (allItems) {
    for (const TListDisplayItem& item : DisplayList)
      if (!item.IsUp()) paths.push_back(item.FullPath());
  } else {
    for (int row : rows)
      if (row < static_cast<int>(DisplayList.size()) && !DisplayList[row].IsUp())
        paths.push_back(DisplayList[row].FullPath());
  }
  // A command with no paths changes nothing and only returns focus to the list.
  if (paths.empty()) {
    ListView1->setFocus();
    return;
  }
  // AllItemsMode stays set through applying the command and the refill, and is cleared afterwards.
  AllItemsMode = allItems;
  ApplySelectionCommand(command, paths, MainMode, ArchiveHasLocations);
  UpdateSelectionTotals();
  RefreshMainList(2);
  AllItemsMode = false;
}

void TForm1::BitBtn1Click() { RunSelectionCommand(scIgnore, false); }
void TForm1::BitBtn7Click() { RunSelectionCommand(scClear, false); }
void TForm1::BitBtn5Click() { RunSelectionCommand(scSelectDecrypt, false); }
void TForm1::BitBtn3377Click() { RunSelectionCommand(scOverwrite, false); }
void TForm1::BitBtn3Click() { RunSelectionCommand(scKeyOverwrite, false); }
// Several buttons share one command: BitBtn24 does what BitBtn1 does, BitBtn23 and BitBtn29 do
// what BitBtn7 does, and the popup menus call these same handlers.
void TForm1::BitBtn24Click() { BitBtn1Click(); }
void TForm1::BitBtn23Click() { BitBtn7Click(); }
void TForm1::BitBtn29Click() { BitBtn7Click(); }
void TForm1::BitBtn32Click() { RunSelectionCommand(scIgnore, true); }
void TForm1::BitBtn19Click() { RunSelectionCommand(scClear, true); }
void TForm1::BitBtn25Click() { RunSelectionCommand(scClear, true); }
void TForm1::BitBtn26Click() { RunSelectionCommand(scClear, true); }
void TForm1::BitBtn21Click() { RunSelectionCommand(scSelectDecrypt, true); }

int TForm1::JednakoweZaznaczone() {
  std::vector<int> states;
  for (int row : SelectedIndexes())
    if (row < static_cast<int>(DisplayList.size()) && !DisplayList[row].IsUp())
      states.push_back(DisplayList[row].StateIndex);
  // With no usable selected row, the result is MixedSelection. Otherwise SameSelectionState
  // decides from the rows' state values.
  if (states.empty()) return MixedSelection;
  return SameSelectionState(states);
}

void TForm1::ListView1DblClick() {
  HideStartupNotice();
  const std::vector<int> rows = SelectedIndexes();
  if (rows.empty() || rows.front() >= static_cast<int>(DisplayList.size())) return;
  const TListDisplayItem& item = DisplayList[rows.front()];
  // Folders and the up-row open a level. The row is made current without changing the selection,
  // then the list is refilled.
  if (item.IsUp() || item.ImageIndex == imgFolder) {
    ListView1->selectionModel()->setCurrentIndex(ListModel->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    RefreshMainList(0);
    return;
  }
  // A double click on a file acts only when exactly that one row is selected. It toggles the file
  // according to its StateIndex in the current mode.
  if (rows.size() != 1) return;
  const int state = item.StateIndex;
  if (MainMode == modeFiles) {
    if (state == 0) BitBtn1Click();
    else if (state == 1) BitBtn7Click();
  } else if (MainMode == modeDecrypt) {
    if (state == -1) BitBtn5Click();
    else if (state == 3) BitBtn7Click();
  } else if (MainMode == modeUpdate) {
    if (state == 0) BitBtn1Click();
    else if (state == 1 || state == 7 || state == 8) BitBtn7Click();
    else if (state == -1 && ArchiveHasLocations) BitBtn3Click();
  }
}

void TForm1::BitBtnBackClick() {
  HideStartupNotice();
  // In text mode this moves to the start of the text. In the list modes it refills with how set to
  // 3.
  if (MainMode == modeText) {
    QTextCursor cursor = Memo1->textCursor();
    cursor.movePosition(QTextCursor::Start);
    Memo1->setTextCursor(cursor);
    Memo1->ensureCursorVisible();
    Memo1->setFocus();
    return;
  }
  RefreshMainList(3);
}

void TForm1::BitBtnSrchClick() {
  HideStartupNotice();
  if (MainMode == modeText) {
    SearchEditorText();
    return;
  }
  const std::string text = FromQ(EditSrch->text());
  // An empty search string does nothing.
  if (text.empty()) {
    ListView1->setFocus();
    return;
  }
  const int found = SearchDisplayList(text);
  if (found < 0) {
    ShowMessageDialog("File/folder not found", mbOK, mkInformation);
    ListView1->setFocus();
    return;
  }
  // A found row becomes the only selection.
  ListView1->clearSelection();
  SelectOnly(found);
  ListView1->setFocus();
}

// Each edit sets ListSearchIndex back to -1, the same value ResetFileList sets.
void TForm1::EditSrchChange() { ListSearchIndex = -1; }

void TForm1::ApplyOptionFlags() {
  ApplyOptionFlagValues(OptionFlags, MainMode == modeText);
  // Flag 7 set to '0' checks the other-folder option. Flag 10 anything but '0' turns wrapping on.
  CheckBoxSep->setChecked(OptionFlag(7) == '0');
  CheckBoxWrap->setChecked(OptionFlag(10) != '0');
  // setChecked does not emit clicked, so the wrap handler is called directly to apply the setting.
  CheckBoxWrapClick();
  ApplyWipeRounds(static_cast<uint16_t>(WipeRoundsFromFlags(OptionFlags)));
  // Started in text mode: the saved sub-mode takes over.
  if (MainMode == modeText) {
    switch (SetupChoicesFromFlags(OptionFlags).TextMode) {
      case tsmEmail: BitBtn36Click(); break;
      case tsmFile: BitBtn38Click(); break;
      case tsmChat: BitBtn17Click(); break;
      default: Memo1->setFocus(); break;
    }
  }
}

void TForm1::InitDefaultOutputFolder() {
  // HOME falls back to "/". A failed getcwd gives an empty current folder.
  const char* home = std::getenv("HOME");
  char cwd[4096];
  const std::string current = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
  // Whether a settings file name is set is passed along with the three stored folders, and the
  // three normalized folders are stored back.
  const TFolderSettings s =
      NormalizeFolderSettings({DefaultFolder, ChooserFolder, DecryptionFolder}, !SettingsFileName.empty(),
                              ProgramFolder(), current, home ? home : "/");
  DefaultFolder = s.DefaultFolder;
  ChooserFolder = s.ChooserFolder;
  DecryptionFolder = s.DecryptionFolder;
  // Browsing starts in the chooser folder.
  BrowsedFolder = ChooserFolder;
  // The dialogs for text files, archives, key files and books open in the
  // default folder; a window that brings such a dialog adds it here.
  for (TFileDialog* dialog : {&OpenDialog1, &OpenDialog2, &KeyOpenDialog, &SaveDialog1, &KeySaveDialog,
                              &ArchiveSaveDialog, &OpenDialogb, &SaveDialogb})
    UseDefaultFolder(*dialog, DefaultFolder);
}

void TForm1::BitBtn30Click() {
  HideStartupNotice();
  // The key generator on its own: keys are made, joined and saved there.
  RunKeyGenerator(true);
  // Focus returns to the list or editor, whichever the current mode shows.
  FocusListOrEditor();
}
