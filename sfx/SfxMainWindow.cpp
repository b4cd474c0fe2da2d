/*
 * Builds the main window and the information window and ties the archive list to the selection,
 * decryption and exit commands. On opening, BitBtn12Click opens the archive behind the running
 * program and lists its top level. Each selection command changes the chosen items, then recounts
 * the totals and refills the current level in place. Decrypt runs with the whole window disabled.
 * Closing wipes the archive, the cipher state and the list once, even if close is reached more
 * than once.
 */
#include "sfx/SfxMainWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationWindow.h"
#include "archive/OpenArchive.h"
#include "dialogs/Info.h"
#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainListModel.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Shell.h"
#include "sfx/SfxArchive.h"

namespace Sfx {

// Both globals are set at start-up elsewhere; the TForm1 destructor resets Form1 only when it
// points at the window being destroyed.
TForm1* Form1 = nullptr;
TForm11* Form11 = nullptr;

void ShowInfoTextSfx(const std::string& text) { ShowInfoText(text); }

namespace {

// autoDefault is off so no button turns into the Enter target; Enter is handled by the installed
// key handlers instead. An empty hint sets no hint.
QPushButton* NewButton(QWidget* parent, const char* name, const char* hint = "") {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setMinimumHeight(30);
  if (*hint) SetHint(b, hint);
  return b;
}

QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The product picture: its name in the program's colours.
void MakeProductPicture(QLabel* label) {
  label->setText(SfxProduct);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("font-size: 16pt; font-weight: bold; color: #1d4f91;");
  label->setCursor(Qt::PointingHandCursor);
}

// The mark beside the chosen count: the state image of an item to decrypt.
QPixmap ChosenMark() {
  // Takes the state image of a chosen item (state 3, the same state that ListView1DblClick treats
  // as chosen) and crops its top-left 16×16 pixels.
  return TMainListModel::ItemIcon(imgFile, 3).pixmap(TMainListModel::IconSize).copy(0, 0, 16, 16);
}

}  // namespace

TForm11::TForm11(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setObjectName("Form11");
  Image1 = NewLabel(this, "Image1");
  MakeProductPicture(Image1);
  Image2 = NewLabel(this, "Image2");
  Image2->setPixmap(ChosenMark());
  Image2->setAlignment(Qt::AlignCenter);
  StaticText1 = NewLabel(this, "StaticText1");
  StaticText1->setAlignment(Qt::AlignCenter);
  QFont bold = StaticText1->font();
  bold.setBold(true);
  StaticText1->setFont(bold);
  Label1 = NewLabel(this, "Label1");
  Label1->setAlignment(Qt::AlignCenter);
  StaticText2 = NewLabel(this, "StaticText2");
  StaticText2->setWordWrap(true);
  StaticText2->setAlignment(Qt::AlignCenter);
  BitBtn1 = NewButton(this, "BitBtn1", "Esc");
  // Close only accepts the dialog; nothing is returned to the caller.
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(10);
  column->addWidget(Image1);
  column->addWidget(StaticText1);
  column->addWidget(Label1);
  column->addWidget(Image2);
  column->addWidget(StaticText2);
  column->addWidget(BitBtn1, 0, Qt::AlignHCenter);
  // The minimum width stops the wrapped notice from shrinking into a narrow column.
  StaticText2->setMinimumWidth(380);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 0);
  column->setSpacing(6);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  auto* area = new QVBoxLayout(GroupBox1);
  // The view is built over DisplayList, so ListModel must be Reset every time DisplayList is
  // changed or cleared, as the refill, reset and close paths do.
  ListView1 = new TMainListView(GroupBox1, DisplayList);
  ListModel = ListView1->Model;
  area->addWidget(ListView1, 1);

  Panel1 = new QWidget(GroupBox1);
  Panel1->setObjectName("Panel1");
  auto* selection = new QHBoxLayout(Panel1);
  selection->setContentsMargins(0, 0, 0, 0);
  BitBtnBack = NewButton(Panel1, "BitBtnBack");
  BitBtnBack->setIcon(BitBtnBack->style()->standardIcon(QStyle::SP_ArrowLeft));
  BitBtnBack->setFixedWidth(40);
  BitBtn5 = NewButton(Panel1, "BitBtn5");
  BitBtn7 = NewButton(Panel1, "BitBtn7");
  BitBtn21 = NewButton(Panel1, "BitBtn21");
  BitBtn25 = NewButton(Panel1, "BitBtn25");
  for (QPushButton* b : {BitBtn5, BitBtn7, BitBtn21, BitBtn25}) b->setMinimumWidth(110);
  Image5 = NewLabel(Panel1, "Image5");
  Image5->setPixmap(ChosenMark());
  StaticTextIm1 = NewLabel(Panel1, "StaticTextIm1");
  StaticTextIm1->setText("= 0  (0 B)");
  StaticTextIm1->setMinimumWidth(140);
  selection->addWidget(BitBtnBack);
  selection->addWidget(BitBtn5);
  selection->addWidget(BitBtn7);
  selection->addWidget(BitBtn21);
  selection->addWidget(BitBtn25);
  selection->addSpacing(12);
  selection->addWidget(Image5);
  selection->addWidget(StaticTextIm1);
  selection->addStretch(1);
  area->addWidget(Panel1);
  column->addWidget(GroupBox1, 1);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  static_cast<QFrame*>(Bevel1)->setFrameShape(QFrame::HLine);
  static_cast<QFrame*>(Bevel1)->setFrameShadow(QFrame::Sunken);
  column->addWidget(Bevel1);

  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  auto* commands = new QHBoxLayout(Panel2);
  commands->setContentsMargins(0, 0, 0, 0);
  BitBtn20 = NewButton(Panel2, "BitBtn20", "Ctrl + Enter");
  BitBtn20->setMinimumWidth(140);
  QFont bold = BitBtn20->font();
  bold.setBold(true);
  BitBtn20->setFont(bold);
  // Decrypt starts disabled; UpdateSelectionTotalsSfx enables it only when at least one item is
  // chosen.
  BitBtn20->setEnabled(false);
  Button3 = NewButton(Panel2, "Button3", "F1");
  Button3->setMinimumWidth(120);
  Image3 = NewLabel(Panel2, "Image3");
  MakeProductPicture(Image3);
  Label1 = NewLabel(Panel2, "Label1");
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setStyleSheet("color: #1d4f91; text-decoration: underline;");
  BitBtn8 = NewButton(Panel2, "BitBtn8", "Esc");
  BitBtn8->setMinimumWidth(120);
  Button5 = NewButton(Panel2, "Button5");
  Button5->setText("End");
  // The hidden End button only closes the window.
  Button5->hide();
  commands->addWidget(BitBtn20);
  commands->addWidget(Button3);
  commands->addStretch(1);
  commands->addWidget(Image3);
  commands->addSpacing(8);
  commands->addWidget(Label1);
  commands->addStretch(1);
  commands->addWidget(BitBtn8);
  column->addWidget(Panel2);

  StaticText5 = NewLabel(this, "StaticText5");
  // StaticText5 keeps its place in the layout while hidden; StaticText2 is created but never added
  // to the layout.
  StaticText5->hide();
  StaticText2 = NewLabel(this, "StaticText2");
  StaticText2->hide();
  column->addWidget(StaticText5);
  StatusBar1 = NewLabel(this, "StatusBar1");
  StatusBar1->setFrameShape(QFrame::Panel);
  StatusBar1->setFrameShadow(QFrame::Sunken);
  column->addWidget(StatusBar1);

  // The four menu entries call the four selection commands in the same order as the buttons.
  PopupMenu2 = new QMenu(this);
  PopupMenu2->addAction(QString(), this, [this] { BitBtn5Click(); });
  PopupMenu2->addAction(QString(), this, [this] { BitBtn7Click(); });
  PopupMenu2->addAction(QString(), this, [this] { BitBtn21Click(); });
  PopupMenu2->addAction(QString(), this, [this] { BitBtn25Click(); });

  connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm1::BitBtn7Click);
  connect(BitBtn21, &QPushButton::clicked, this, &TForm1::BitBtn21Click);
  connect(BitBtn25, &QPushButton::clicked, this, &TForm1::BitBtn25Click);
  connect(BitBtn20, &QPushButton::clicked, this, &TForm1::BitBtn20Click);
  connect(BitBtn8, &QPushButton::clicked, this, &TForm1::BitBtn8Click);
  connect(BitBtnBack, &QPushButton::clicked, this, &TForm1::BitBtnBackClick);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button5, &QPushButton::clicked, this, &QWidget::close);
  connect(ListView1, &QAbstractItemView::doubleClicked, this, [this] { ListView1DblClick(); });
  // The click point is given in viewport coordinates, so it is mapped from the viewport to place
  // the menu.
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView1->viewport()->mapToGlobal(at)); });
  InstallRightClickHelp(Image3, std::string("Opens the ") + SfxProduct + " website - " + ProductWebAddress);
  InstallKeyHandler({ListView1, BitBtnBack, BitBtn5, BitBtn7, BitBtn21, BitBtn25, BitBtn20, BitBtn8, Button3},
                    [this](TKeyStroke& key) { ListView1KeyDown(key); });
  // Left clicks on the product picture and the web label reach eventFilter, which opens the
  // website.
  Image3->installEventFilter(this);
  Label1->installEventFilter(this);

  // A lambda builds the help text each time it is shown, so WithShortcut reads the button as it is
  // at that moment.
  InstallRightClickHelp(BitBtn8, [this] {
    return WithShortcut("Closes open archive and clears the list of files/folders.", BitBtn8);
  });
  InstallRightClickHelp(BitBtn5, [this] {
    return WithShortcut(
        "Qualifies selected files/folders for decryption. To select more than one file/folder, hold the Ctrl or Shift "
        "key and press left mouse button or the up-arrow/down-arrow key.To begin decryption of selected "
        "files/folders - press the 'Decrypt' button.",
        BitBtn5);
  });
  InstallRightClickHelp(BitBtn7, [this] {
    return WithShortcut(
        "Cancels qualifying selected files/folders for decryption. To select more than one file/folder, hold the Ctrl "
        "or Shift key and press left mouse button or the up-arrow/down-arrow key.To begin decryption of selected "
        "files/folders - press the 'Decrypt' button.",
        BitBtn7);
  });
  InstallRightClickHelp(BitBtn21, "Qualifies all files/folders visible on the list for decryption. To begin "
                                  "decryption - press the 'Decrypt' button.\r\n\r\nKeyboard shortcut: Ctrl + Space");
  InstallRightClickHelp(BitBtn25, "Cancels qualifying all files/folders visible on the list for decryption.\r\n\r\n"
                                  "Keyboard shortcut: Shift + Space");
  const char* chosenHelp =
      "Shows how many files/folders were qualified for decryption and what is their total size.";
  InstallRightClickHelp(StaticTextIm1, chosenHelp);
  InstallRightClickHelp(Image5, chosenHelp);
  InstallRightClickHelp(BitBtn20, [this] { return WithShortcut("Decrypts selected files/folders.", BitBtn20); });
  InstallRightClickHelp(BitBtnBack, "Goes a level back in folder structure.\r\n\r\nKeyboard shortcut: Left arrow");
  InstallRightClickHandler(Button3, [this] { Button3Click(); });
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

int TForm1::FocusedIndex() const { return ListView1->FocusedIndex(); }

std::vector<int> TForm1::SelectedIndexes() const { return ListView1->SelectedIndexes(); }

void TForm1::SelectOnly(int index) { ListView1->SelectOnly(index); }

// The whole window is disabled during decryption, so no second command can start until fon.
void TForm1::foff() { setEnabled(false); }
void TForm1::fon() { setEnabled(true); }

bool TForm1::BitBtn12Click() {
  const std::string path = SfxProgramPath();
  // OpenSelfDecryptingArchive asks for the key itself and forgets everything on failure; here a
  // failure only needs the list cleared and the window closed.
  Opened = OpenSelfDecryptingArchive(path);
  if (!Opened) {
    ResetFileListSfx(0);
    close();
    return false;
  }
  // Navigation is reset before the listing so that how 1 starts from the top level with no visited
  // folders.
  ViewLevel = 0;
  CurrentFolder.clear();
  VisitedFolders.clear();
  SetColumnWidths();
  RefreshArchiveListSfx(1);
  UpdateSelectionTotalsSfx();
  return true;
}

void TForm1::SetColumnWidths() { ListView1->SetColumnWidths(ArchiveHasLocations, width()); }

// Every value of how empties the displayed rows. Only how 1 also drops the file list and the
// totals, shows "= 0  (0 B)" and disables Decrypt.
void TForm1::ResetFileListSfx(int how) {
  DisplayList.clear();
  ListModel->Reset();
  if (how == 1) {
    DisposeFileList();
    ResetSelectionTotals();
    SetPlainText(StaticTextIm1, "= 0  (0 B)");
    BitBtn20->setEnabled(false);
  }
}

void TForm1::RefreshArchiveListSfx(int how) {
  TMainListView::TKept kept;
  // When BeginRefill declines, the list is left exactly as it was. Otherwise kept holds what
  // EndRefill receives back.
  if (!ListView1->BeginRefill(how, kept)) return;
  // The flag is set before building, and the build can clear it. A failed build or a cleared flag
  // drops the whole list through how 1 and reports a memory error.
  ListMemoryOk = true;
  if (BuildLevel(modeDecrypt, ArchiveHasLocations, nullptr) != levelBuilt || !ListMemoryOk) {
    ResetFileListSfx(1);
    ShowMessageDialog("Memory allocation error. Viewing archive content is not possible", mbOK, mkError);
    ListView1->setFocus();
    return;
  }
  SortDisplayList(modeDecrypt, ArchiveHasLocations);
  ListModel->Reset();
  SetColumnWidths();
  ListView1->EndRefill(kept);
}

void TForm1::UpdateSelectionTotalsSfx() {
  uint32_t count = 0;
  // SfxSelectionCaption fills count as it builds the caption. The label is repainted straight
  // away, and Decrypt is enabled only when count > 0.
  SetPlainText(StaticTextIm1, SfxSelectionCaption(count));
  StaticTextIm1->repaint();
  BitBtn20->setEnabled(count > 0);
}

void TForm1::RunSelectionCommand(TSelectionCommand command) {
  std::vector<std::string> paths;
  // Rows past the end of DisplayList and the up row are skipped, so Select All never chooses "..".
  // With nothing left, only the focus is restored.
  for (int row : SelectedIndexes())
    if (row < static_cast<int>(DisplayList.size()) && !DisplayList[row].IsUp())
      paths.push_back(DisplayList[row].FullPath());
  if (paths.empty()) {
    ListView1->setFocus();
    return;
  }
  ApplySelectionCommand(command, paths, modeDecrypt, ArchiveHasLocations);
  // Totals are recounted before the level is refilled in place (how 2), so the caption and the row
  // states come from the same selection.
  UpdateSelectionTotalsSfx();
  RefreshArchiveListSfx(2);
}

void TForm1::BitBtn5Click() { RunSelectionCommand(scSelectDecrypt); }
void TForm1::BitBtn7Click() { RunSelectionCommand(scClear); }

void TForm1::BitBtn21Click() {
  // Selects every visible row, including the up row, which RunSelectionCommand then filters out.
  ListView1->selectAll();
  BitBtn5Click();
}

void TForm1::BitBtn25Click() {
  ListView1->selectAll();
  BitBtn7Click();
}

void TForm1::BitBtn20Click() {
  // Ctrl + Enter reaches here even while the button is disabled, so both the enabled state and the
  // open archive are checked again.
  if (!BitBtn20->isEnabled() || !Opened) return;
  foff();
  const TDecryptResult result = DecryptArchive(OpenArchive, OpenArchiveKey);
  fon();
  ListView1->setFocus();
  if (!result.Ran) return;
  // Only a run that happened sets DecryptedSinceOpen, which ConfirmSfxClose uses to skip its
  // question once a decryption has run.
  DecryptedSinceOpen = true;
  if (!result.OpenFolder.empty()) OpenDecryptedFolder(result.OpenFolder);
}

void TForm1::BitBtn8Click() {
  // Confirmation is asked only while an archive is open; if the user declines, the window stays as
  // it is.
  if (Opened && !ConfirmSfxClose(OpenArchive.Path)) {
    ListView1->setFocus();
    return;
  }
  CloseSelfDecryptingArchive();
  ResetFileListSfx(1);
  close();
}

// how 3 moves one folder level up.
void TForm1::BitBtnBackClick() { RefreshArchiveListSfx(3); }

void TForm1::Button3Click() {
  // The information window may be missing; when it exists, it is refitted and centred before each
  // showing.
  if (Form11) {
    FitDialogToLayout(Form11);
    CentreOnMainWindow(Form11);
    RunModal(*Form11);
  }
  ListView1->setFocus();
}

void TForm1::Image3Click() { OpenUrl(ProductWebAddress); }

void TForm1::ListView1DblClick() {
  const int row = FocusedIndex();
  if (row < 0 || row >= static_cast<int>(DisplayList.size())) return;
  const TListDisplayItem& item = DisplayList[row];
  // An up row or a folder row opens that level (how 0). A file row becomes the only selection and
  // then toggles: state -1 is chosen, state 3 is unchosen, and any other state is left alone.
  if (item.IsUp() || item.ImageIndex == imgFolder) {
    RefreshArchiveListSfx(0);
    return;
  }
  SelectOnly(row);
  if (item.StateIndex == -1)
    BitBtn5Click();
  else if (item.StateIndex == 3)
    BitBtn7Click();
}

void TForm1::ListView1KeyDown(TKeyStroke& k) {
  // Every handled key is suppressed so that the focused control does not act on it again.
  const auto take = [&k] { k.Suppress = true; };
  if (KeyIs(k, Qt::Key_Return, ssCtrl)) {
    take();
    BitBtn20Click();
  } else if (KeyIs(k, Qt::Key_Return, ssNone) || KeyIs(k, Qt::Key_Right, ssNone)) {
    take();
    ListView1DblClick();
  } else if (KeyIs(k, Qt::Key_Escape, ssNone)) {
    take();
    BitBtn8Click();
  } else if (KeyIs(k, Qt::Key_Space, ssCtrl)) {
    take();
    BitBtn21Click();
  } else if (KeyIs(k, Qt::Key_Space, ssShift)) {
    take();
    BitBtn25Click();
  } else if (KeyIs(k, Qt::Key_Space, ssNone)) {
    take();
    int row = FocusedIndex();
    // Space on the up row acts on the row after it. For example, with focus on ".." at row 0, row
    // 1 is toggled; if there is no row 1, nothing happens.
    if (row >= 0 && row < static_cast<int>(DisplayList.size()) && DisplayList[row].IsUp()) ++row;
    if (row < 0 || row >= static_cast<int>(DisplayList.size())) return;
    const int state = DisplayList[row].StateIndex;
    SelectOnly(row);
    // States 3 to 6 are unchosen with Space, while ListView1DblClick only unchooses state 3.
    if (state >= 3 && state <= 6)
      BitBtn7Click();
    else if (state == -1)
      BitBtn5Click();
  } else if (KeyIs(k, Qt::Key_Left, ssNone)) {
    take();
    BitBtnBackClick();
  } else if (KeyIs(k, Qt::Key_Insert, ssNone)) {
    take();
    BitBtn5Click();
  } else if (KeyIs(k, Qt::Key_Delete, ssNone)) {
    take();
    BitBtn7Click();
  } else if (KeyIs(k, Qt::Key_A, ssCtrl)) {
    take();
    ListView1->selectAll();
  } else if (KeyIs(k, Qt::Key_F1, ssNone)) {
    take();
    Button3Click();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Sized makes the placement happen only on the first show that the program asks for.
  if (!event->spontaneous() && !Sized) FormShow();
}

void TForm1::FormShow() {
  // The width is at least Panel1's minimum plus 40, so the selection buttons and the count fit on
  // one line.
  PlaceMainWindow(this, minimumSizeHint().expandedTo(QSize(Panel1->minimumSizeHint().width() + 40, 0)),
                  TMainWindowRule::Stub);
  Sized = true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on the picture or the web label opens the site, and the event is
  // consumed there.
  if ((watched == Image3 || watched == Label1) && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Image3Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Column widths depend on the window width, so they are recomputed on each resize.
  SetColumnWidths();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::FormClose() {
  // Closed makes the wipe run only once, even though close can be reached from several paths.
  if (Closed) return;
  Closed = true;
  // The archive's keys and list are forgotten first, then the cipher state is wiped, then the
  // display and navigation are cleared and the work buffer is freed.
  CloseSelfDecryptingArchive();
  WipeCipherState();
  DisplayList.clear();
  ListModel->Reset();
  VisitedFolders.clear();
  CurrentFolder.clear();
  FreeWorkBuffer();
}

}  // namespace Sfx
