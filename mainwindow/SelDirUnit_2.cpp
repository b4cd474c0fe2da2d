/*
 * A dialog for browsing folders that adds the chosen files and folders to the main file list.
 * TChooserModel shows the shared ChooserItems vector as a two-column table and keeps no copy of
 * its own, so every change to the vector happens inside a model reset. BrowseFolders is the single
 * place that moves BrowsedFolder and rebuilds ChooserItems through BuildChooserList, using the
 * mask and tick box as the filter. AddChosenItems turns rows, dropped names or the decryption
 * folder into TChosenItem values and hands them to AddItemsToFileList. Every control sends its
 * keys to FormKeyDown, and closing the dialog empties the list and notifies the main window.
 */
#include "mainwindow/SelDirUnit_2.h"

#include "app/SettingsFile.h"
#include "archive/SaveArchiveRequest.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/MainListModel.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Files.h"
#include "platform/Shell.h"

#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// The one chooser instance; the destructor clears it only while it still points to that instance.
TForm2* Form2 = nullptr;

// --- The list's model -------------------------------------------------------

std::string ChooserCaptionOf(int index) {
  // A row outside the list gets a warning caption instead of an out-of-range read; for example,
  // index 5 with 3 items gives "...Index=5, Count=3".
  if (index >= 0 && static_cast<size_t>(index) < ChooserItems.size()) return ChooserItems[index].Caption;
  return "------ CAUTION!!! Problem with displaying the file-list! Index=" + std::to_string(index) +
         ", Count=" + std::to_string(ChooserItems.size());
}

// The table is flat, so any valid parent has zero rows. The row count reads ChooserItems live, so
// the vector may only change between a reset's begin and end.
int TChooserModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ChooserItems.size());
}

int TChooserModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

// Column 0 always gets display text, even for a stale row, through ChooserCaptionOf. Size, icon
// and tooltip are given only for rows that exist in ChooserItems.
QVariant TChooserModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  const bool inList = row >= 0 && static_cast<size_t>(row) < ChooserItems.size();
  if (role == Qt::DisplayRole) {
    if (index.column() == 0) return ToQName(ChooserCaptionOf(row));
    return inList ? ToQ(ChooserItems[row].SizeText) : QString();
  }
  // The icon combines the item's kind with its StateIndex, so a row marked Added shows a different
  // icon once dataChanged is emitted.
  if (role == Qt::DecorationRole && index.column() == 0 && inList)
    return TMainListModel::ItemIcon(ChooserItems[row].ImageIndex, ChooserItems[row].StateIndex);
  // The Up row gets no tooltip.
  if (role == Qt::ToolTipRole && inList && ChooserItems[row].ImageIndex != TChooserItem::Up)
    return RowToolTip(ChooserItems[row].Caption, BrowsedFolder);
  if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TChooserModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Folder / File Name") : QStringLiteral("Size");
}

// An empty begin/end pair makes the attached views query everything again after ChooserItems was
// replaced or cleared wholesale.
void TChooserModel::Reset() {
  beginResetModel();
  endResetModel();
}

// One change signal covers both columns of every row. It is skipped on an empty list because
// rowCount() - 1 would be -1 and give an invalid index.
void TChooserModel::RowsChanged() {
  if (!ChooserItems.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 1));
}

// --- The window ---------------------------------------------------------------

namespace {

// Auto-default is switched off so that no button becomes the dialog's default and takes Enter;
// FormKeyDown handles Enter itself. A hint is set only when it is not empty.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, const char* hint = "") {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  SetCaption(b, caption);
  if (*hint) SetHint(b, hint);
  b->setAutoDefault(false);
  return b;
}

// The help text shared by the mask edit and its tick box.
const char* const FilterHelp =
    "Specifies filter applied on the displayed file names. Only names satisfying the filter will be displayed (when "
    "the box is checked) or names not satisfying the filter (when the box is not checked). Filter examples: *.EXE "
    "filter displays only files with EXE extension (only applications). KEY*.TX? displays only files which name "
    "begins with KEY (e.g. KEY1) and extension begins with TX and consists of exactly 3 characters. *.* displays "
    "all files. Character case is ignored.";

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("Form2");
  setWindowTitle(" Selection of Files and Folders");

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName("Edit1");
  BitBtn5 = NewButton(GroupBox1, "BitBtn5", "<", "Left arrow");
  BitBtn4 = NewButton(GroupBox1, "BitBtn4", "Browse...", "Browse - Insert");
  Button3 = NewButton(GroupBox1, "Button3", "Paste", "Ctrl + B");
  Button1 = NewButton(GroupBox1, "Button1", "Save", "Ctrl + S");

  // The model is owned by the dialog, but its rows come from the global ChooserItems.
  ListModel = new TChooserModel(this);
  ListView1 = new TReportListView(GroupBox1);
  ListView1->setObjectName("ListView1");
  ListView1->setModel(ListModel);
  ListView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ListView1->header()->resizeSection(1, 110);

  // The mask starts as *.* with the box ticked, so at first every name passes the filter.
  Edit3 = new QLineEdit("*.*", GroupBox1);
  Edit3->setObjectName("Edit3");
  Edit3->setMaximumWidth(120);
  BoxFiltr = new QCheckBox(GroupBox1);
  BoxFiltr->setObjectName("BoxFiltr");
  BoxFiltr->setChecked(true);
  Button5 = NewButton(GroupBox1, "Button5", "all");
  Button2 = NewButton(GroupBox1, "Button2", "zlkc");
  Button4 = NewButton(GroupBox1, "Button4", "not zlkc");
  EditSrch = new QLineEdit(GroupBox1);
  EditSrch->setObjectName("EditSrch");
  BitBtnSrch = NewButton(GroupBox1, "BitBtnSrch", "Search", "Ctrl + F  /  F3");

  BitBtn1 = NewButton(this, "BitBtn1", " Select", "Space");
  BitBtn7 = NewButton(this, "BitBtn7", "+", "Space");
  BitBtn8 = NewButton(this, "BitBtn8", " All", "Ctrl + Space");
  BitBtn3 = NewButton(this, "BitBtn3", " Default", "Shift + Space");
  BitBtn2 = NewButton(this, "BitBtn2", " Close", "Esc");
  BitBtn6 = NewButton(this, "BitBtn6", "x", "Esc");
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->showMessage("Press right mouse button for more information");

  PopupMenu1 = new QMenu(this);
  Dodaj1 = PopupMenu1->addAction("Select");
  PopupMenu1->addSeparator();
  Otwrz1 = PopupMenu1->addAction("Open");
  PopupMenu1->addSeparator();
  Zakocz1 = PopupMenu1->addAction("Close");

  auto* location = new QHBoxLayout;
  location->addWidget(BitBtn5);
  location->addWidget(Edit1, 1);
  location->addWidget(BitBtn4);
  location->addWidget(Button3);
  location->addWidget(Button1);
  auto* filter = new QHBoxLayout;
  filter->addWidget(BoxFiltr);
  filter->addWidget(Edit3);
  filter->addWidget(Button5);
  filter->addWidget(Button2);
  filter->addWidget(Button4);
  filter->addStretch(1);
  filter->addWidget(EditSrch);
  filter->addWidget(BitBtnSrch);
  auto* group = new QVBoxLayout(GroupBox1);
  group->addLayout(location);
  group->addWidget(ListView1, 1);
  group->addLayout(filter);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn7);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn8);
  buttons->addWidget(BitBtn3);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn6);
  // The form layout holds GroupBox1, then the button row, then the status bar. FormShow reads
  // itemAt(1) as the button row, so reordering these items changes the computed minimum width.
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(8, 8, 8, 0);
  form->addWidget(GroupBox1, 1);
  form->addLayout(buttons);
  form->addWidget(StatusBar1);

  // The double-click handler ignores the clicked index and acts on the focused row.
  connect(ListView1, &QTreeView::doubleClicked, this, [this] { ListView1DblClick(); });
  // The menu opens at the click point, mapped from viewport coordinates to screen coordinates.
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
  connect(Dodaj1, &QAction::triggered, this, &TForm2::BitBtn1Click);
  connect(Otwrz1, &QAction::triggered, this, &TForm2::Otwrz1Click);
  connect(Zakocz1, &QAction::triggered, this, &QDialog::close);
  // BitBtn1, BitBtn7 and the Select menu item all run the same action; BitBtn2, BitBtn6 and the
  // Close menu item all close the dialog.
  connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
  connect(BitBtn8, &QPushButton::clicked, this, &TForm2::BitBtn8Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm2::BitBtn3Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::close);
  connect(BitBtn6, &QPushButton::clicked, this, &QDialog::close);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm2::BitBtn4Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm2::BitBtn5Click);
  connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
  connect(BoxFiltr, &QCheckBox::clicked, this, &TForm2::BoxFiltrClick);
  connect(BitBtnSrch, &QPushButton::clicked, this, &TForm2::BitBtnSrchClick);
  connect(EditSrch, &QLineEdit::textChanged, this, &TForm2::EditSrchChange);
  // editingFinished fires on Enter and on focus loss, so the location and the mask also apply when
  // the user tabs away.
  connect(Edit1, &QLineEdit::editingFinished, this, &TForm2::Edit1Apply);
  connect(Edit3, &QLineEdit::editingFinished, this, &TForm2::Edit3Apply);

  // Each control passes its own pointer along with the key, so FormKeyDown can leave editing keys
  // to the edits while shortcuts work wherever focus is.
  for (QWidget* c : std::initializer_list<QWidget*>{ListView1, BitBtn1, BitBtn7, BitBtn8, BitBtn3, BitBtn2, BitBtn6,
                                                    BitBtn4, BitBtn5, Button3, Button1, Button5, Button2, Button4,
                                                    BoxFiltr, BitBtnSrch, Edit1, Edit3, EditSrch})
    InstallKeyHandler(c, [this, c](TKeyStroke& key) { FormKeyDown(c, key); });
  // ListView1 is left out here because its right click opens PopupMenu1.
  for (QWidget* c : std::initializer_list<QWidget*>{BitBtnSrch, EditSrch, Edit1, BitBtn4, Edit3, BoxFiltr, BitBtn1,
                                                    BitBtn7, BitBtn8, BitBtn3, BitBtn2, BitBtn6, Button5, Button2,
                                                    Button4, Button1, Button3, BitBtn5})
    InstallRightClickHelp(c, [this, c] { return HelpTextOf(c); });
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

// Entries built with keys get the control's shortcut appended by WithShortcut, while the others
// spell their shortcut in the text. An unknown control gets an empty string.
std::string TForm2::HelpTextOf(const QWidget* c) const {
  const auto keys = [c](const std::string& description) { return WithShortcut(description, c); };
  if (c == BitBtnSrch || c == EditSrch)
    return "Allows to find files and folders on the list.\r\n\r\nKeyboard shortcut: Ctrl + F  /  F3";
  if (c == Edit1)
    return "Specifies current location - local or network folder which content is displayed on the list. To change "
           "disk (e.g. to C:\\) it is enough to type C or c and press Enter. To browse folders, press the 'Browse' "
           "button.";
  if (c == BitBtn4)
    return "Opens default folder browsing window to select new location.\r\n\r\nKeyboard shortcut: Insert";
  if (c == Edit3 || c == BoxFiltr) return FilterHelp;
  if (c == BitBtn1 || c == BitBtn7)
    return keys("Adds selected files/folders to the main list. To select more than one file/folder, hold the Ctrl or "
                "Shift key and press left mouse button or the up-arrow/down-arrow key.");
  if (c == BitBtn8) return keys("Adds all currently displayed files/folders to the main list.");
  // This text is built on each call, so it names the current DecryptionFolder.
  if (c == BitBtn3)
    return "Adds default decryption folder (currently: " + DecryptionFolder +
           ") and leaves it ready for wiping. It can be defined during archive decryption.\r\n\r\n"
           "Keyboard shortcut: Shift + Space";
  if (c == BitBtn2 || c == BitBtn6) return keys("Closes the window.");
  if (c == Button5) return "Sets filter to default value (*.*  -  all files).";
  if (c == Button2) return "Shows only Qelm-type files (encrypted separately).";
  if (c == Button4) return "Shows only not-Qelm-type files (not encrypted separately).";
  if (c == Button1)
    return "Remembers current folder. When the program is run again, the file-browsing window will be open in this "
           "folder.\r\n\r\nKeyboard shortcut: Ctrl + S";
  if (c == Button3) return "Pastes new location.\r\n\r\nKeyboard shortcut: Ctrl + B";
  if (c == BitBtn5) return "Goes a level back in folder structure.\r\n\r\nKeyboard shortcut: Left arrow";
  return {};
}

// --- Showing and closing ---------------------------------------------------------

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// The group title is refreshed on every show, but sizing is done on the first show only.
void TForm2::FormShow() {
  GroupBox1->setTitle(ToQ(ChooserGroupCaption));
  if (FirstShow_) {
    FirstShow_ = false;
    // The dialog is sized to the main window minus 60 by 70, with a floor of 300. A 1000x700 main
    // window gives 940x630; a 320x330 one gives 300x300.
    if (QWidget* main = MainWindow()) resize(std::max(main->width() - 60, 300), std::max(main->height() - 70, 300));
    // The layout is activated first so that the minimum sizes and ListView1's height are current
    // before they are read below.
    layout()->activate();
    // The button row sets the least width.
    const QMargins margins = layout()->contentsMargins();
    // The minimum width is the left and right margins (8 + 8) plus the button row's minimum width,
    // so the buttons are never squeezed.
    setMinimumWidth(margins.left() + margins.right() + layout()->itemAt(1)->layout()->minimumSize().width());
    // Everything except the list keeps its current height, and the list keeps at least 130 pixels.
    setMinimumHeight(height() - ListView1->height() + 130);
  }
  // The dialog is recentred on the main window on every show, not only the first.
  CentreOnMainWindow(this);
  ListView1->setFocus();
}

// close(), Esc and the Close buttons all reach done through reject, so FormClose runs on every way
// out before the base class hides the dialog.
void TForm2::done(int result) {
  FormClose();
  QDialog::done(result);
}

// The vector's memory is released, and the list is emptied before the model reset so the views see
// zero rows. The main window is notified last.
void TForm2::FormClose() {
  ChooserItems.clear();
  ChooserItems.shrink_to_fit();
  ChooserSearchIndex = -1;
  ListModel->Reset();
  MainLink().ChooserClosed();
}

// --- The list ----------------------------------------------------------------------

std::vector<int> TForm2::SelectedRows() const { return ::SelectedRows(ListView1); }

int TForm2::FocusedRow() const { return ::FocusedRow(ListView1); }

void TForm2::SelectOnly(int row) { SelectOnlyRow(ListView1, row); }

// With how 2, the dialog goes to the parent folder. With 0, it enters the focused folder or the Up
// row. With any other value, it relists BrowsedFolder as callers have already set it. previous is
// kept for restoring on failure.
bool TForm2::BrowseFolders(int how) {
  const std::string previous = BrowsedFolder;
  bool wentUp = false;
  if (how == 2) {
    const std::string parent = ParentFolder(BrowsedFolder);
    // At the top of the tree, or when the parent is missing, nothing changes except focus, and the
    // call still returns true.
    if (parent.empty() || parent == BrowsedFolder || !FolderExists(parent)) {
      ListView1->setFocus();
      return true;
    }
    BrowsedFolder = parent;
    wentUp = true;
  } else if (how == 0) {
    const int row = FocusedRow();
    // When the focus is off the list, or on a file, nothing is browsed and the result is true.
    if (row < 0 || static_cast<size_t>(row) >= ChooserItems.size()) return true;
    const TChooserItem& item = ChooserItems[row];
    if (item.ImageIndex == TChooserItem::Up) {
      BrowsedFolder = ParentFolder(BrowsedFolder);
      wentUp = true;
    } else if (item.ImageIndex == TChooserItem::Folder) {
      // The names of entered folders are stacked so that going up can reselect the folder just
      // left.
      EnteredFolders.push_back(item.Caption);
      BrowsedFolder = JoinPath(BrowsedFolder, item.Caption);
    } else {
      return true;
    }
  }
  // BuildChooserList replaces ChooserItems, which the model reads directly, so it runs inside the
  // reset pair.
  ListModel->BeginReset();
  const bool listed = BuildChooserList(FromQ(Edit3->text()), BoxFiltr->isChecked());
  ListModel->EndReset();
  // On failure the old folder is restored, the list is emptied and an error is shown; Edit1 keeps
  // the old path because it is only updated after success.
  if (!listed) {
    BrowsedFolder = previous;
    ChooserItems.clear();
    ListModel->Reset();
    ShowMessageDialog("Memory allocation error. Browsing folders is not possible", mbOK, mkError);
    return false;
  }
  Edit1->setText(ToQ(BrowsedFolder));
  int select = -1;
  // After going up, the row of the last entered folder is selected. For example, entering "docs"
  // from /home and then going up selects "docs" in /home. One name is popped per step up, whether
  // it was found or not.
  if (wentUp && !EnteredFolders.empty()) {
    for (size_t i = 0; i < ChooserItems.size(); ++i)
      if (ChooserItems[i].ImageIndex == TChooserItem::Folder && ChooserItems[i].Caption == EnteredFolders.back()) {
        select = static_cast<int>(i);
        break;
      }
    EnteredFolders.pop_back();
  }
  // Row 0 is selected when there is no match or when the step did not go up.
  SelectOnly(select >= 0 ? select : 0);
  ListView1->setFocus();
  return true;
}

// The chosen entries (full path, whether each is a folder, and size) are collected and passed to
// AddItemsToFileList. For list sources, rows[i] is the row that item i came from.
TAddOutcome TForm2::AddChosenItems(int source, const std::vector<std::string>& names) {
  std::vector<TChosenItem> items;
  std::vector<int> rows;
  if (source == srcSelected || source == srcAll) {
    // srcSelected takes the selected rows and srcAll takes every row; the Up row is skipped either
    // way.
    std::vector<int> candidates = source == srcSelected ? SelectedRows() : std::vector<int>{};
    if (source == srcAll)
      for (int r = 0; r < static_cast<int>(ChooserItems.size()); ++r) candidates.push_back(r);
    for (int r : candidates) {
      const TChooserItem& item = ChooserItems[r];
      if (item.ImageIndex == TChooserItem::Up) continue;
      items.push_back({JoinPath(BrowsedFolder, item.Caption), item.ImageIndex == TChooserItem::Folder, item.Size});
      rows.push_back(r);
    }
  } else if (source == srcDropped) {
    for (const std::string& name : names) {
      TChosenItem item;
      // Dropped names stop at the first one that ChosenItemOf rejects; the names before it are
      // still added.
      if (!ChosenItemOf(name, item)) break;
      items.push_back(std::move(item));
    }
  } else if (source == srcDefault) {
    // The default source adds the decryption folder as a folder of size 0, without its trailing
    // slash.
    items.push_back({FolderWithoutSlash(DecryptionFolder), true, 0});
  }
  TAddHooks hooks;
  // Only list sources fill rows, so for dropped or default items this hook changes nothing.
  hooks.OnItem = [&rows](size_t i) {
    if (i < rows.size()) ChooserItems[rows[i]].StateIndex = TChooserItem::Added;
  };
  // The dialog is disabled while the add runs and enabled again afterwards.
  hooks.SetBusy = [this](bool busy) { setEnabled(!busy); };
  const TAddOutcome out = AddItemsToFileList(items, hooks);
  // Rows marked Added are repainted once, after the whole add.
  ListModel->RowsChanged();
  if (source == srcSelected || source == srcAll) ListView1->setFocus();
  else MainLink().FocusMainList();
  return out;
}

// On a file row, every selected row is added, not just the focused one. Folder and Up rows are
// browsed only when the main list mode is 1 to 3.
void TForm2::ListView1DblClick() {
  const int row = FocusedRow();
  if (row < 0 || static_cast<size_t>(row) >= ChooserItems.size()) return;
  if (ChooserItems[row].ImageIndex == TChooserItem::File) {
    AddChosenItems(srcSelected);
    return;
  }
  const uint8_t mode = MainLink().ListMode();
  if (mode >= 1 && mode <= 3) BrowseFolders(0);
}

// Open passes a file row to OpenLocalPath; any other row behaves like a double-click.
void TForm2::Otwrz1Click() {
  const int row = FocusedRow();
  if (row >= 0 && static_cast<size_t>(row) < ChooserItems.size() &&
      ChooserItems[row].ImageIndex == TChooserItem::File) {
    OpenLocalPath(JoinPath(BrowsedFolder, ChooserItems[row].Caption));
    return;
  }
  ListView1DblClick();
}

// --- Commands ----------------------------------------------------------------------

void TForm2::BitBtn1Click() { AddChosenItems(srcSelected); }

void TForm2::BitBtn8Click() { AddChosenItems(srcAll); }

// The folder must exist before it is added. The dialog closes only when the add ends with addDone
// and was not cancelled.
void TForm2::BitBtn3Click() {
  if (!FolderExists(DecryptionFolder)) {
    ShowMessageDialog("Folder " + DecryptionFolder + " does not exist", mbOK, mkCaution);
    return;
  }
  const TAddOutcome out = AddChosenItems(srcDefault);
  if (out.Result == addDone && !out.Cancelled) close();
}

void TForm2::BitBtn4Click() {
  // The trailing slash is stripped before comparing, so an empty result or the current folder
  // causes no relisting.
  const std::string chosen = FolderWithoutSlash(ChooseFolder("Choose new location", BrowsedFolder));
  if (chosen.empty() || chosen == BrowsedFolder) return;
  BrowsedFolder = chosen;
  BrowseFolders(1);
}

void TForm2::BitBtn5Click() { BrowseFolders(2); }

// The clipboard text is applied exactly as if the user had typed it into the location edit.
void TForm2::Button3Click() {
  Edit1->setText(QGuiApplication::clipboard()->text());
  Edit1Apply();
}

// The browsed folder becomes ChooserFolder and the settings file is written at once.
void TForm2::Button1Click() {
  ChooserFolder = BrowsedFolder;
  SaveSettingsFile();
}

// The mask and the tick box are set together, the mask colour is updated, and the folder is
// relisted once.
void TForm2::SetFilter(const std::string& mask, bool matching) {
  Edit3->setText(ToQ(mask));
  BoxFiltr->setChecked(matching);
  RecolourMask();
  BrowseFolders(1);
}

void TForm2::Button5Click() { SetFilter("*.*", true); }
void TForm2::Button2Click() { SetFilter("*.zlkc", true); }
void TForm2::Button4Click() { SetFilter("*.zlkc", false); }

// The mask is shown in red while the box is unticked, meaning names matching the mask are hidden.
void TForm2::RecolourMask() {
  Edit3->setStyleSheet(BoxFiltr->isChecked() ? QString() : QStringLiteral("QLineEdit { color: red; }"));
}

// For a blank or *.* mask, the toggle only recolours the mask and does not rebuild the list.
void TForm2::BoxFiltrClick() {
  RecolourMask();
  const QString mask = Edit3->text().trimmed();
  if (mask != "*.*" && !mask.isEmpty()) BrowseFolders(1);
}

// An empty target from LocationEditTarget means the text could not be used, so the edit reverts to
// the browsed folder and nothing is relisted.
void TForm2::Edit1Apply() {
  const std::string target = LocationEditTarget(FromQ(Edit1->text()));
  if (target.empty()) {
    Edit1->setText(ToQ(BrowsedFolder));
    return;
  }
  BrowsedFolder = target;
  BrowseFolders(1);
}

void TForm2::Edit3Apply() { BrowseFolders(1); }

void TForm2::EditSrchChange() { ChooserSearchIndex = -1; }

// An empty search just returns focus to the list. A found row becomes the only selection; a miss
// shows a message and leaves the selection as it was.
void TForm2::BitBtnSrchClick() {
  const std::string text = FromQ(EditSrch->text());
  if (text.empty()) {
    ListView1->setFocus();
    return;
  }
  const int found = SearchChooserItems(text);
  if (found < 0) {
    ShowMessageDialog("File/folder not found", mbOK, mkInformation);
    return;
  }
  SelectOnly(found);
  ListView1->setFocus();
}

// --- Keys ----------------------------------------------------------------------------

void TForm2::FormKeyDown(QWidget* source, TKeyStroke& key) {
  // Suppressing the key keeps it from reaching the control after a shortcut has acted on it.
  const auto handled = [&key] { key.Suppress = true; };
  const bool inLocation = source == Edit1;
  const bool inMask = source == Edit3;
  // Space and the arrows (plus Backspace in the mask) return unsuppressed, so they edit text
  // instead of triggering Select or Up.
  if (inLocation || inMask) {
    // The edits keep the keys they edit with and apply themselves on Enter.
    if (KeyIs(key, Qt::Key_Space, ssAny) || KeyIs(key, Qt::Key_Left, ssAny) || KeyIs(key, Qt::Key_Right, ssAny) ||
        (inMask && KeyIs(key, Qt::Key_Backspace, ssAny)))
      return;
    if (KeyIs(key, Qt::Key_Return, ssNone)) {
      handled();
      inLocation ? Edit1Apply() : Edit3Apply();
      return;
    }
  }
  // In the search edit, Enter searches and Esc clears non-empty text. Other keys stay with the
  // edit, except Ctrl+F, F3 and Esc on empty text, which fall through, so Esc then closes the
  // dialog.
  if (source == EditSrch) {
    if (KeyIs(key, Qt::Key_Return, ssNone)) {
      handled();
      BitBtnSrchClick();
      return;
    }
    if (KeyIs(key, Qt::Key_Escape, ssNone) && !EditSrch->text().isEmpty()) {
      handled();
      EditSrch->clear();
      return;
    }
    if (!KeyIs(key, Qt::Key_Escape, ssNone) && !KeyIs(key, Qt::Key_F, ssCtrl) && !KeyIs(key, Qt::Key_F3, ssNone))
      return;
  }
  // In the list, Enter and Right arrow act like a double-click.
  if (source == ListView1 && (KeyIs(key, Qt::Key_Return, ssNone) || KeyIs(key, Qt::Key_Right, ssNone))) {
    handled();
    ListView1DblClick();
  } else if (KeyIs(key, Qt::Key_Escape, ssNone)) {
    handled();
    close();
  } else if (KeyIs(key, Qt::Key_Space, ssCtrl)) {
    handled();
    BitBtn8Click();
  } else if (KeyIs(key, Qt::Key_Space, ssShift)) {
    handled();
    BitBtn3Click();
  } else if (KeyIs(key, Qt::Key_Space, ssNone)) {
    handled();
    BitBtn1Click();
  } else if (KeyIs(key, Qt::Key_Left, ssNone)) {
    handled();
    BitBtn5Click();
  } else if (KeyIs(key, Qt::Key_Insert, ssNone)) {
    handled();
    BitBtn4Click();
  } else if (KeyIs(key, Qt::Key_A, ssCtrl)) {
    handled();
    ListView1->selectAll();
  } else if (KeyIs(key, Qt::Key_B, ssCtrl)) {
    handled();
    Button3Click();
  } else if (KeyIs(key, Qt::Key_F, ssCtrl) || KeyIs(key, Qt::Key_F3, ssNone)) {
    handled();
    if (EditSrch->text().isEmpty()) EditSrch->setFocus();
    else BitBtnSrchClick();
  } else if (KeyIs(key, Qt::Key_S, ssCtrl)) {
    // The typed location is applied before saving, so text that was typed but not yet applied is
    // the folder that gets stored.
    handled();
    Edit1Apply();
    Button1Click();
  }
}
