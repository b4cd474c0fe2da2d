/*
 * Builds and runs the book window. A search row sits above two lists: the documents of the folder
 * being shown on the left, and that folder's child folders on the right. One edit line and one set
 * of buttons act on whichever list last took focus, as recorded in DocumentsActive_. Each row
 * stores the address of its record in BookDocuments or BookFolders, and RecordOf accepts that
 * address only while the record is still in its chain. Commands call the book-level functions and
 * then refill the lists from the chains; UserText_ tells whether the edit line holds typed text,
 * and RenameMode_ whether that text is a new name for the selected row.
 */
#include "book/Unitb.h"

#include "book/BookFormat.h"

#include "app/SettingsFile.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "platform/Files.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <type_traits>

// The one book window, or null. The destructor clears it only when it still points at the window
// being destroyed.
TFormb* Formb = nullptr;

namespace {

enum TIcon { icDocument, icMarked, icNew, icFolder, icUp, icFolderMarked };

// Each kind is built once from the style's 16-pixel file, folder or up-arrow icon and then served
// from the function-static cache. Marked kinds get a green dot with a white tick; a never-saved
// document gets a blue dot without a tick.
QIcon BookIcon(TIcon kind) {
  static std::map<int, QIcon> cache;
  if (auto found = cache.find(kind); found != cache.end()) return found->second;
  QStyle* style = QApplication::style();
  const QStyle::StandardPixmap base = kind == icUp ? QStyle::SP_FileDialogToParent
                                      : kind == icFolder || kind == icFolderMarked ? QStyle::SP_DirIcon
                                                                                   : QStyle::SP_FileIcon;
  QPixmap pixmap = style->standardIcon(base).pixmap(16, 16);
  if (kind == icMarked || kind == icNew || kind == icFolderMarked) {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = kind == icNew ? QColor(30, 110, 220) : QColor(20, 150, 40);
    p.setPen(colour.darker(130));
    p.setBrush(colour);
    p.drawEllipse(7, 7, 8, 8);
    if (kind == icMarked || kind == icFolderMarked) {
      p.setPen(QPen(Qt::white, 1.5));
      p.drawLine(9, 11, 10, 13);
      p.drawLine(10, 13, 13, 9);
    }
  }
  return cache.emplace(kind, QIcon(pixmap)).first->second;
}

// Auto-default is turned off so that QDialog never makes the focused button the default one. Enter
// in an edit line then reaches the key handlers instead of clicking a button.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, const char* hint = "") {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  SetCaption(b, caption);
  if (*hint) SetHint(b, hint);
  b->setAutoDefault(false);
  return b;
}

// The least width at which a button still shows its caption whole: its
// text and the style's margins and frame, without the style's wider least
// size for buttons.
int CaptionedButtonWidth(const QPushButton* b) {
  const QStyle* style = b->style();
  return b->fontMetrics().horizontalAdvance(b->text()) +
         2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
              style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// A menu item showing its shortcut text at the right; the keys themselves are
// handled by the controls' key handlers.
QAction* Item(QMenu* menu, const char* label, const char* keys) {
  // Text after a tab is drawn right-aligned as the shortcut column. An empty keys string adds no
  // tab.
  return menu->addAction(QString::fromUtf8(label) + (*keys ? "\t" + QString::fromUtf8(keys) : QString()));
}

QIcon DocumentIcon(const TBookDocument& d) {
  return BookIcon(d.Status == bsMarked ? icMarked : d.Status == bsNew ? icNew : icDocument);
}

// DocumentRole holds a record's address on column 0. UpRole marks the " . . " row, which has no
// record, so RecordOf returns null for it.
constexpr int DocumentRole = Qt::UserRole;
constexpr int UpRole = Qt::UserRole + 1;

// The record a row shows, only while it is still in its chain: the commands
// below the window free records, and a row may outlive its record until the
// list is filled again.
template <class T>
T* RecordOf(const QTreeWidgetItem* item) {
  // Rows are matched by address only: the stored pointer is compared against every record in the
  // chain and is never dereferenced unless it is found there. The cost is one pass over the chain
  // per row.
  if (!item) return nullptr;
  const auto* record = reinterpret_cast<const T*>(item->data(0, DocumentRole).value<quintptr>());
  if (!record) return nullptr;
  auto& chain = []() -> auto& {
    if constexpr (std::is_same_v<T, TBookDocument>) return BookDocuments;
    else return BookFolders;
  }();
  for (T& r : chain)
    if (&r == record) return &r;
  return nullptr;
}

std::string Text(const QLineEdit* edit) { return FromQ(edit->text()); }

}  // namespace

TFormb::TFormb(QWidget* parent) : QDialog(parent) {
  setObjectName("Formb");
  setWindowTitle(" Encrypted book");
  setAcceptDrops(true);
  // Option flag 16 is '1' for sorting by number; any other value sorts by title. ListbColumnClick
  // writes the same flag.
  BookSortOrder = OptionFlag(16) == '1' ? sbNumber : sbTitle;

  BitBtn16 = NewButton(this, "BitBtn16", " Search", "Ctrl + F  /  F3");
  Edits = NewEdit(this, "Edits");
  CheckBoxs1 = new QCheckBox("inside documents", this);
  CheckBoxs1->setObjectName("CheckBoxs1");
  BitBtn50 = NewButton(this, "BitBtn50", " Mark", "Space");
  BitBtn2 = NewButton(this, "BitBtn2", " Unmark", "Space");
  BitBtn1 = NewButton(this, "BitBtn1", " Clear", "Ctrl + Space");
  BitBtnClose = NewButton(this, "BitBtnClose", " Close", "Ctrl + Y / Shift + Esc");
  BitBtn47 = NewButton(this, "BitBtn47", " Open", "Enter / Ctrl + Enter");
  CheckBoxo1 = new QCheckBox("marked", this);
  CheckBoxo1->setObjectName("CheckBoxo1");
  BitBtn4 = NewButton(this, "BitBtn4", " New", "Ctrl + N / Insert");
  BitBtn3 = NewButton(this, "BitBtn3", " Change", "Ctrl + M / Ctrl + Insert");
  BitBtn40 = NewButton(this, "BitBtn40", " Delete", "Ctrl + Delete");
  Editb = NewEdit(this, "Editb");
  // Typed titles and folder names are limited to 10000 characters.
  Editb->setMaxLength(10000);
  Editf = NewEdit(this, "Editf");
  // Editf only shows the full name of the folder being shown; it is never typed into.
  Editf->setReadOnly(true);
  BitBtnSort = NewButton(this, "BitBtnSort", "", "Shift + Space");
  BitBtnSort->setIcon(BookIcon(icMarked));
  BitBtnFolBa = NewButton(this, "BitBtnFolBa", "", "Backspace");
  BitBtnFolBa->setIcon(BookIcon(icUp));
  EditSF = NewEdit(this, "EditSF");
  BitBtnSF = NewButton(this, "BitBtnSF", "", "Ctrl + F  /  F3");
  BitBtnSF->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));
  BitBtnFolOK = NewButton(this, "BitBtnFolOK", "", "Enter");
  BitBtnFolOK->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOpenButton));

  const auto newList = [this](const char* name, int columns, QAbstractItemView::SelectionMode mode) {
    auto* list = new QTreeWidget(this);
    list->setObjectName(name);
    list->setColumnCount(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(mode);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsClickable(true);
    return list;
  };
  // The document list has two columns, title and number, and allows a selection of many rows for
  // marking, copying and deleting. The folder list has one column and one selected row.
  Listb = newList("Listb", 2, QAbstractItemView::ExtendedSelection);
  Listf = newList("Listf", 1, QAbstractItemView::SingleSelection);
  Listf->header()->setSectionResizeMode(0, QHeaderView::Stretch);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->showMessage("Press right mouse button for more information");

  MainMenu1 = new QMenuBar(this);
  MainMenu1->setNativeMenuBar(false);
  File1 = MainMenu1->addMenu("  File  ");
  menuEncrypt = Item(File1, "Encrypt document", "Ctrl + G");
  menuChangeKey = Item(File1, "Change key", "Ctrl + K");
  menuSaveAs = Item(File1, "Save as", "Ctrl + S");
  menuNewBook = Item(File1, "New book", "Ctrl + B");
  menuOpenBook = Item(File1, "Open book", "Ctrl + O");
  menuCloseBook = Item(File1, "Close book", "Ctrl + Y");
  menuCloseDocument = Item(File1, "Close document", "Ctrl + D");
  menuCloseWindow = Item(File1, "Close window", "Esc");
  Edit1 = MainMenu1->addMenu("  Edit  ");
  menuMark = Item(Edit1, "Mark", "Space");
  menuUnmark = Item(Edit1, "Unmark", "Space");
  menuClear = Item(Edit1, "Clear", "Ctrl + Space");
  Edit1->addSeparator();
  menuKopiujTu = Item(Edit1, "Copy marked here", "Ctrl + V");
  menuPrzeniesTu = Item(Edit1, "Move marked here", "Ctrl + Shift + V");
  Edit1->addSeparator();
  menuDeleteMarked = Item(Edit1, "Delete marked documents", "Ctrl + Delete");
  Edit1->addSeparator();
  menuDeleteFolder = Item(Edit1, "Delete folder", "Ctrl + Shift + Delete");
  topOpenBook = MainMenu1->addAction("  Open book  ");
  topCloseBook = MainMenu1->addAction("  Close book  ");
  topCloseDocument = MainMenu1->addAction("  Close document  ");
  topCloseWindow = MainMenu1->addAction("  Close window  ");

  PopupMenu1 = new QMenu(this);
  popMark1 = PopupMenu1->addAction("Mark");
  popUnmark1 = PopupMenu1->addAction("Unmark");
  PopupMenu1->addSeparator();
  popCopy1 = PopupMenu1->addAction("Copy marked here");
  popMove1 = PopupMenu1->addAction("Move marked here");
  PopupMenu1->addSeparator();
  popRename1 = PopupMenu1->addAction("Rename");
  popNew1 = PopupMenu1->addAction("New document");
  PopupMenu2 = new QMenu(this);
  popOpen2 = PopupMenu2->addAction("Open");
  PopupMenu2->addSeparator();
  popMark2 = PopupMenu2->addAction("Mark");
  popUnmark2 = PopupMenu2->addAction("Unmark");
  PopupMenu2->addSeparator();
  popRename2 = PopupMenu2->addAction("Rename");
  popNew2 = PopupMenu2->addAction("New folder");

  // Layout: search row, then the two lists side by side. In a small window
  // the search box keeps room for a phrase of about 20 characters (Qt's own
  // hint holds 17): the gaps close and the buttons beside it narrow to their
  // captions first.
  Edits->setMinimumWidth(Edits->sizeHint().width() + 3 * Edits->fontMetrics().horizontalAdvance(QLatin1Char('x')));
  for (QPushButton* b : {BitBtn16, BitBtn50, BitBtn2, BitBtn1, BitBtnClose}) b->setMinimumWidth(CaptionedButtonWidth(b));
  const auto gap = [] { return new QSpacerItem(12, 0, QSizePolicy::Preferred, QSizePolicy::Minimum); };
  auto* top = new QHBoxLayout;
  top->addWidget(BitBtn16);
  top->addWidget(Edits, 1);
  top->addWidget(CheckBoxs1);
  top->addSpacerItem(gap());
  top->addWidget(BitBtn50);
  top->addWidget(BitBtn2);
  top->addWidget(BitBtn1);
  top->addSpacerItem(gap());
  top->addWidget(BitBtnClose);

  auto* left = new QWidget(this);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  auto* commands = new QHBoxLayout;
  commands->addWidget(BitBtn47);
  commands->addWidget(CheckBoxo1);
  commands->addStretch(1);
  commands->addWidget(BitBtn4);
  commands->addWidget(BitBtn3);
  commands->addWidget(BitBtn40);
  leftColumn->addWidget(Listb, 1);
  leftColumn->addWidget(Editb);
  leftColumn->addLayout(commands);

  auto* right = new QWidget(this);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(BitBtnSort);
  folderRow->addWidget(BitBtnFolBa);
  folderRow->addWidget(EditSF, 1);
  folderRow->addWidget(BitBtnSF);
  folderRow->addWidget(BitBtnFolOK);
  rightColumn->addWidget(Editf);
  rightColumn->addLayout(folderRow);
  rightColumn->addWidget(Listf, 1);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(left);
  Splitter1->addWidget(right);

  auto* form = new QVBoxLayout(this);
  form->setMenuBar(MainMenu1);
  form->setContentsMargins(8, 4, 8, 0);
  form->addLayout(top);
  form->addWidget(Splitter1, 1);
  form->addWidget(StatusBar1);

  // Signals.
  connect(BitBtn16, &QPushButton::clicked, this, &TFormb::BitBtn16Click);
  connect(BitBtn50, &QPushButton::clicked, this, &TFormb::BitBtn50Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TFormb::BitBtn2Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TFormb::BitBtn1Click);
  connect(BitBtnClose, &QPushButton::clicked, this, &TFormb::CloseBookClick);
  connect(BitBtn47, &QPushButton::clicked, this, [this] { BitBtn47Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, &TFormb::BitBtn4Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TFormb::BitBtn3Click);
  connect(BitBtn40, &QPushButton::clicked, this, &TFormb::BitBtn40Click);
  connect(BitBtnSort, &QPushButton::clicked, this, &TFormb::BitBtnSortClick);
  connect(BitBtnFolBa, &QPushButton::clicked, this, &TFormb::BitBtnFolBaClick);
  connect(BitBtnSF, &QPushButton::clicked, this, &TFormb::BitBtnSFClick);
  connect(BitBtnFolOK, &QPushButton::clicked, this, &TFormb::BitBtnFolOKClick);
  connect(CheckBoxo1, &QCheckBox::clicked, this, [this] { Listb->setFocus(); });
  // Any edit to the folder search phrase restarts the next search at the top of the list.
  connect(EditSF, &QLineEdit::textChanged, this, [this] { FolderSearchPos_ = -1; });
  connect(Listb, &QTreeWidget::itemDoubleClicked, this, &TFormb::ListbDblClick);
  connect(Listf, &QTreeWidget::itemDoubleClicked, this, &TFormb::ListfDblClick);
  connect(Listb, &QTreeWidget::itemSelectionChanged, this, &TFormb::ListbSelectionChanged);
  connect(Listf, &QTreeWidget::itemSelectionChanged, this, &TFormb::ListfSelectionChanged);
  connect(Listb->header(), &QHeaderView::sectionClicked, this, &TFormb::ListbColumnClick);
  connect(Listb, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(Listb->viewport()->mapToGlobal(at)); });
  connect(Listf, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(Listf->viewport()->mapToGlobal(at)); });
  // The share of the dialog's width taken by the left pane is stored, or 0.6 when the width is
  // zero. Show and resize reapply it to the splitter.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    LayoutRatio = width() > 0 ? double(Splitter1->sizes().value(0)) / width() : 0.6;
    FitColumns();
  });
  // Focus decides which list the shared buttons act on: the document list, the folder list, or the
  // edit line, which marks its text as typed. The connection is to the application, so the
  // destructor drops it first.
  FocusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == Listb) ActivateDocuments();
    else if (now == Listf) ActivateFolders();
    else if (now == Editb) EditbEnter();
  });

  connect(menuEncrypt, &QAction::triggered, this, &TFormb::EncryptDocumentClick);
  connect(menuChangeKey, &QAction::triggered, this, &TFormb::ChangeKeyClick);
  connect(menuSaveAs, &QAction::triggered, this, [this] { UserSzyfrujRozdzial(opSaveAs); });
  connect(menuNewBook, &QAction::triggered, this, &TFormb::NewBookClick);
  connect(menuOpenBook, &QAction::triggered, this, &TFormb::OpenBookClick);
  connect(topOpenBook, &QAction::triggered, this, &TFormb::OpenBookClick);
  connect(menuCloseBook, &QAction::triggered, this, &TFormb::CloseBookClick);
  connect(topCloseBook, &QAction::triggered, this, &TFormb::CloseBookClick);
  connect(menuCloseDocument, &QAction::triggered, this, &TFormb::CloseDocumentClick);
  connect(topCloseDocument, &QAction::triggered, this, &TFormb::CloseDocumentClick);
  connect(menuCloseWindow, &QAction::triggered, this, &QDialog::close);
  connect(topCloseWindow, &QAction::triggered, this, &QDialog::close);
  // Menu items, popup items and buttons share the Mark, Unmark, Clear and Delete handlers. The
  // Mark and Unmark handlers check whether their button is enabled, so the menus follow the same
  // gating.
  for (QAction* a : {menuMark, popMark1, popMark2}) connect(a, &QAction::triggered, this, &TFormb::BitBtn50Click);
  for (QAction* a : {menuUnmark, popUnmark1, popUnmark2}) connect(a, &QAction::triggered, this, &TFormb::BitBtn2Click);
  connect(menuClear, &QAction::triggered, this, &TFormb::BitBtn1Click);
  for (QAction* a : {menuKopiujTu, popCopy1}) connect(a, &QAction::triggered, this, &TFormb::menuKopiujTuClick);
  for (QAction* a : {menuPrzeniesTu, popMove1}) connect(a, &QAction::triggered, this, &TFormb::menuPrzeniesTuClick);
  connect(menuDeleteMarked, &QAction::triggered, this, &TFormb::BitBtn40Click);
  connect(menuDeleteFolder, &QAction::triggered, this, &TFormb::BFolUsunFolder);
  // The comma operator switches the active list before Change or New runs, so the popup acts on
  // the list it was opened from, whatever had focus.
  connect(popRename1, &QAction::triggered, this, [this] { ActivateDocuments(), BitBtn3Click(); });
  connect(popNew1, &QAction::triggered, this, [this] { ActivateDocuments(), BitBtn4Click(); });
  connect(popOpen2, &QAction::triggered, this, &TFormb::BitBtnFolOKClick);
  connect(popRename2, &QAction::triggered, this, [this] { ActivateFolders(), BitBtn3Click(); });
  connect(popNew2, &QAction::triggered, this, [this] { ActivateFolders(), BitBtn4Click(); });

  // Keys for the lists and edit lines are handled by ListKeyDown and EditKeyDown. The menus only
  // show the shortcut texts.
  for (QTreeWidget* list : {Listb, Listf})
    InstallKeyHandler(list, [this, list](TKeyStroke& key) { ListKeyDown(list, key); });
  for (QLineEdit* edit : {Editb, Edits, EditSF, Editf})
    InstallKeyHandler(edit, [this, edit](TKeyStroke& key) { EditKeyDown(edit, key); });
  for (QWidget* c : std::initializer_list<QWidget*>{BitBtn47, BitBtnFolOK, CheckBoxo1, BitBtn4, BitBtn3, BitBtn40,
                                                    BitBtn50, BitBtn2, BitBtn1, BitBtnSort, BitBtn16, Edits, BitBtnSF,
                                                    EditSF, CheckBoxs1, BitBtnFolBa, BitBtnClose})
    InstallRightClickHelp(c, [this, c] { return HelpTextOf(c); });

  // Captions and enabled states are set once here, before any book is shown.
  RefreshColumnCaptions();
  UpdateCommandStates();
}

TFormb::~TFormb() {
  // Dropping the focus watch first means no focus change after this body runs can call the
  // window's handlers.
  disconnect(FocusWatch_);
  if (Formb == this) Formb = nullptr;
}

// ---- Rows ----------------------------------------------------------------------------

std::vector<TBookDocument*> TFormb::SelectedDocuments() const {
  // Rows are collected in list order. A selected row whose record has left its chain is skipped.
  std::vector<TBookDocument*> selected;
  for (int i = 0; i < Listb->topLevelItemCount(); ++i)
    if (Listb->topLevelItem(i)->isSelected())
      if (TBookDocument* d = RecordOf<TBookDocument>(Listb->topLevelItem(i))) selected.push_back(d);
  return selected;
}

TBookDocument* TFormb::SelectedDocument() const {
  // The current row wins when it is selected; otherwise the first selected row in list order is
  // used. The result is null when nothing is selected or the record is gone.
  QTreeWidgetItem* current = Listb->currentItem();
  if (current && current->isSelected()) return RecordOf<TBookDocument>(current);
  const std::vector<TBookDocument*> selected = SelectedDocuments();
  return selected.empty() ? nullptr : selected.front();
}

TBookFolder* TFormb::SelectedFolder() const {
  const QList<QTreeWidgetItem*> selected = Listf->selectedItems();
  // With single selection the front is the only selected row. Selecting the up row gives null
  // because it has no record.
  return selected.isEmpty() ? nullptr : RecordOf<TBookFolder>(selected.front());
}

bool TFormb::UpRowSelected() const {
  const QList<QTreeWidgetItem*> selected = Listf->selectedItems();
  return !selected.isEmpty() && selected.front()->data(0, UpRole).toBool();
}

void TFormb::SelectDocument(const TBookDocument* Document) {
  // Only that row ends up selected. A document that is not shown in the current folder leaves the
  // selection unchanged.
  for (int i = 0; i < Listb->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = Listb->topLevelItem(i);
    if (RecordOf<TBookDocument>(item) == Document) {
      Listb->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      Listb->scrollToItem(item);
      return;
    }
  }
}

void TFormb::SelectFolderRow(int Row) {
  // A row number outside the list is ignored.
  if (Row < 0 || Row >= Listf->topLevelItemCount()) return;
  Listf->setCurrentItem(Listf->topLevelItem(Row));
  Listf->scrollToItem(Listf->topLevelItem(Row));
}

std::vector<std::string> TFormb::DocumentRows() const {
  // Each row reads as title|number with an optional state, for example "Notes|3|marked". It ends
  // in "|gone" once the row's record has left the chain.
  std::vector<std::string> rows;
  for (int i = 0; i < Listb->topLevelItemCount(); ++i) {
    const TBookDocument* d = RecordOf<TBookDocument>(Listb->topLevelItem(i));
    rows.push_back(FromQ(Listb->topLevelItem(i)->text(0)) + "|" + FromQ(Listb->topLevelItem(i)->text(1)) +
                   (!d ? "|gone" : d->Status == bsMarked ? "|marked" : d->Status == bsNew ? "|new" : ""));
  }
  return rows;
}

std::vector<std::string> TFormb::FolderRows() const {
  // Each row reads as its name, followed by "|marked" when the folder or a folder below it holds
  // marked documents.
  std::vector<std::string> rows;
  for (int i = 0; i < Listf->topLevelItemCount(); ++i) {
    const TBookFolder* f = RecordOf<TBookFolder>(Listf->topLevelItem(i));
    rows.push_back(FromQ(Listf->topLevelItem(i)->text(0)) + (f && FolderHoldsMarked(f->Path) ? "|marked" : ""));
  }
  return rows;
}

std::string TFormb::CaptionOfColumn(const QTreeWidget* List, int Column) const {
  return FromQ(List->headerItem()->text(Column));
}

void TFormb::FillDocuments(const TBookDocument* Select) {
  // Every document's ListItem is cleared first because clear() deletes the rows. Documents of
  // other folders would otherwise keep pointers to deleted rows. Filling_ is raised while rows are
  // removed and added.
  ++Filling_;
  for (TBookDocument& d : BookDocuments) d.ListItem = nullptr;
  Listb->clear();
  std::vector<TBookDocument*> shown = ShownDocuments();
  // A stable sort keeps records that compare equal in chain order, which is book order.
  std::stable_sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return DocumentBefore(*a, *b); });
  for (TBookDocument* d : shown) {
    auto* item = new QTreeWidgetItem(Listb, {ToQName(std::string(d->Title.View())), QString::number(d->Number)});
    item->setData(0, DocumentRole, QVariant::fromValue(reinterpret_cast<quintptr>(d)));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setIcon(0, DocumentIcon(*d));
    d->ListItem = item;
  }
  --Filling_;
  // The requested document is selected if it has a row; with no request the first row becomes
  // current.
  if (Select) SelectDocument(Select);
  else if (Listb->topLevelItemCount() > 0) Listb->setCurrentItem(Listb->topLevelItem(0));
  UpdateCommandStates();
}

void TFormb::FillFolders(const TBookFolder* Select, bool SelectFirst) {
  ++Filling_;
  for (TBookFolder& f : BookFolders) f.ListItem = nullptr;
  Listf->clear();
  // Below the main folder an up row comes first, labelled " . . (Name)" with the shown folder's
  // name, or "?" when that folder has no record.
  if (!CurrentBookFolder.empty()) {
    const TBookFolder* shown = FindFolder(CurrentBookFolder);
    auto* up = new QTreeWidgetItem(Listf, {ToQName(" . . (" + std::string(shown ? shown->Name.View() : "?") + ")")});
    up->setData(0, UpRole, true);
    up->setIcon(0, BookIcon(icUp));
  }
  std::vector<TBookFolder*> children = ChildFolders(CurrentBookFolder);
  std::stable_sort(children.begin(), children.end(), [](auto* a, auto* b) { return FolderBefore(*a, *b); });
  for (TBookFolder* f : children) {
    auto* item = new QTreeWidgetItem(Listf, {ToQName(std::string(f->Name.View()))});
    item->setData(0, DocumentRole, QVariant::fromValue(reinterpret_cast<quintptr>(f)));
    f->ListItem = item;
  }
  // A rebuilt list invalidates the row number remembered by the folder search.
  FolderSearchPos_ = -1;
  --Filling_;
  RefreshFolderStates();
  // The requested folder is selected only if it got a row in this fill; otherwise the first row is
  // selected when SelectFirst asks for it.
  if (Select && Select->ListItem) Listf->setCurrentItem(static_cast<QTreeWidgetItem*>(Select->ListItem));
  else if (SelectFirst) SelectFolderRow(0);
}

void TFormb::RefreshFolderStates() {
  // The up row has no record and keeps its arrow icon.
  for (int i = 0; i < Listf->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = Listf->topLevelItem(i);
    if (const TBookFolder* f = RecordOf<TBookFolder>(item))
      item->setIcon(0, BookIcon(FolderHoldsMarked(f->Path) ? icFolderMarked : icFolder));
  }
}

void TFormb::RefreshColumnCaptions() {
  const QString top = MarkedOnTop ? "  |  marked at the top" : "";
  const bool byTitle = BookSortOrder == sbTitle;
  // The " #" suffix marks the sort column: "Document  #" when sorting by title, "No  #" when
  // sorting by number.
  Listb->setHeaderLabels({(byTitle ? "Document  #" : "Document") + top, byTitle ? "No" : "No  #"});
  Listf->setHeaderLabels({"Folder" + top});
}

void TFormb::SortLists() {
  // The selection is read before the refill, because clear() drops it. A selected folder stays
  // selected. With nothing selected in the folder list, the first row is picked. With the up row
  // selected, no row is picked.
  TBookDocument* selected = SelectedDocument();
  FillDocuments(selected);
  FillFolders(SelectedFolder(), !UpRowSelected());
  RefreshColumnCaptions();
}

void TFormb::ShowBook() {
  // The folder name line and both lists are rebuilt from the chains. Book commands are enabled
  // only when the book has a file.
  Editf->setText(ToQName(std::string(FullFolderName(CurrentBookFolder).View())));
  FillFolders(nullptr);
  FillDocuments(nullptr);
  RefreshColumnCaptions();
  RefreshCaption();
  EnableBookControls(BookHasFile());
}

void TFormb::RefreshCaption() {
  // No name means no book. A name without a file means a new book that has never been saved.
  if (BookFileName.empty()) setWindowTitle(" Encrypted book");
  else if (!BookHasFile()) setWindowTitle(" Encrypted book - new");
  else setWindowTitle(ToQName(" Encrypted book - " + BookFileName));
}

void TFormb::EnableBookControls(bool Enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn3, BitBtn4, BitBtn16, BitBtn2, BitBtn50, CheckBoxs1,
                                                    CheckBoxo1, BitBtnSort, BitBtnSF, BitBtnFolBa, BitBtnFolOK,
                                                    BitBtn1, Editf, Edits, EditSF})
    w->setEnabled(Enabled);
  // Disabling also empties both search phrases, so a later book does not start with the last one's
  // search.
  if (!Enabled) {
    Edits->clear();
    EditSF->clear();
  }
  Edit1->setEnabled(Enabled);
  Edit1->menuAction()->setEnabled(Enabled);
  // Open book, Close book and Save as are not in these lists; UpdateCommandStates sets them from
  // the book's state.
  for (QAction* a : {topCloseDocument, topCloseWindow, menuNewBook, menuCloseDocument, menuCloseWindow, menuChangeKey})
    a->setEnabled(Enabled);
  UpdateCommandStates();
}

void TFormb::UpdateCommandStates() {
  // Close and Open work for any book, a new one included. Save as needs a file.
  const bool book = !BookFileName.empty();
  menuEncrypt->setEnabled(EncryptDocumentAllowed());
  menuSaveAs->setEnabled(BookHasFile());
  menuCloseBook->setEnabled(book);
  topCloseBook->setEnabled(book);
  BitBtnClose->setEnabled(book);
  BitBtn47->setEnabled(book);
  // Without a file, nothing can be deleted, and the Change and New buttons keep whatever
  // EnableBookControls gave them.
  if (!BookHasFile()) {
    BitBtn40->setEnabled(false);
    menuDeleteMarked->setEnabled(false);
    menuDeleteFolder->setEnabled(false);
    return;
  }
  // In the document list, Delete needs the selected document to be marked. In the folder list,
  // Delete needs the folder to hold marked documents, and Delete folder needs any folder row other
  // than the up row.
  if (DocumentsActive_) {
    TBookDocument* d = SelectedDocument();
    const bool marked = d && d->Status == bsMarked;
    BitBtn3->setEnabled(d != nullptr);
    BitBtn40->setEnabled(marked);
    menuDeleteMarked->setEnabled(marked);
    menuDeleteFolder->setEnabled(false);
  } else {
    TBookFolder* f = SelectedFolder();
    BitBtn3->setEnabled(f != nullptr);
    BitBtn40->setEnabled(f && FolderHoldsMarked(f->Path));
    menuDeleteMarked->setEnabled(f && FolderHoldsMarked(f->Path));
    menuDeleteFolder->setEnabled(f != nullptr);
  }
}

void TFormb::FitColumns() {
  // The number column keeps its width, 50 when it has none, and the title takes the rest. Example:
  // a 300-pixel viewport needs more than max(0,50)+70 = 120, so the number column gets 50 and the
  // title 250. At 110 pixels the number column is hidden.
  const int width = Listb->viewport()->width();
  int number = Listb->columnWidth(1);
  if (width > 120 && width > std::max(number, 50) + 70) {
    if (number == 0) number = 50;
    Listb->setColumnWidth(1, number);
    Listb->setColumnWidth(0, width - number);
  } else {
    Listb->setColumnWidth(1, 0);
    Listb->setColumnWidth(0, width);
  }
}

// ---- Focus and selection ------------------------------------------------------------------

void TFormb::ActivateDocuments() {
  // The buttons read New and Change again, since rename mode ends when focus moves to the list.
  DocumentsActive_ = true;
  SetCaption(BitBtn4, " New");
  SetCaption(BitBtn3, " Change");
  RenameMode_ = false;
  // When the list is empty, a first title is proposed in the edit line and the rest is skipped.
  // isVisible keeps a hidden window from taking focus.
  if (Listb->topLevelItemCount() == 0 && isVisible()) {
    Editb->setText("Document 1");
    Editb->setFocus();
    return;
  }
  UserText_ = false;
  if (TBookDocument* d = SelectedDocument()) {
    Editb->setText(ToQ(std::string(d->Title.View())));
    Listb->scrollToItem(static_cast<QTreeWidgetItem*>(d->ListItem));
  }
  UpdateCommandStates();
}

void TFormb::ActivateFolders() {
  DocumentsActive_ = false;
  RenameMode_ = false;
  UserText_ = false;
  // An empty folder list only happens in the main folder with no child folders. A proposed name is
  // marked as typed so that Open creates the folder at once.
  if (Listf->topLevelItemCount() == 0 && isVisible() && BookHasFile()) {
    Editb->setText(ToQ(ProposeFolderName()));
    UserText_ = true;
  } else {
    Editb->clear();
  }
  UpdateCommandStates();
}

void TFormb::EditbEnter() {
  if (DocumentsActive_) {
    // The selection is narrowed to the current row so that Change and Delete act on one document.
    // Filling_ keeps the selection handler from copying a title over the edit line.
    if (QTreeWidgetItem* current = Listb->currentItem()) {
      ++Filling_;
      Listb->clearSelection();
      current->setSelected(true);
      --Filling_;
    }
    if (Listb->topLevelItemCount() == 0) {
      BitBtn40->setEnabled(false);
      BitBtn3->setEnabled(false);
    }
  }
  // From now on, selection changes leave the edit line's text alone.
  UserText_ = true;
}

void TFormb::ListbSelectionChanged() {
  if (Guarded()) return;
  // A new selection fills the edit line with its title only while the text there was not typed.
  if (DocumentsActive_ && !UserText_) {
    if (TBookDocument* d = SelectedDocument()) Editb->setText(ToQ(std::string(d->Title.View())));
  }
  UpdateCommandStates();
}

void TFormb::ListfSelectionChanged() {
  if (Guarded()) return;
  // Moving through folders drops typed text unless a folder is being renamed.
  if (!DocumentsActive_ && !RenameMode_) {
    Editb->clear();
    UserText_ = false;
  }
  UpdateCommandStates();
}

// ---- Showing and closing ----------------------------------------------------------------

void TFormb::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TFormb::FormShow() {
  const bool first = FirstShow_;
  // On first show the window opens 60 by 70 pixels smaller than the main window, at least 400 by
  // 300. Its minimum width fits the search row plus 25 pixels, and its minimum height keeps 130
  // pixels for the document list.
  if (first) {
    FirstShow_ = false;
    setWindowState(Qt::WindowNoState);
    if (QWidget* main = MainWindow()) resize(std::max(main->width() - 60, 400), std::max(main->height() - 70, 300));
    layout()->activate();
    const QMargins margins = layout()->contentsMargins();
    setMinimumWidth(margins.left() + margins.right() + layout()->itemAt(0)->layout()->minimumSize().width() + 25);
    setMinimumHeight(height() - Listb->height() + 130);
  }
  const int total = Splitter1->width();
  const int documents = static_cast<int>(total * LayoutRatio);
  Splitter1->setSizes({documents, total - documents});
  CentreOnMainWindow(this);
  FitColumns();
  // An open request shows the empty window first. The open dialog runs from the event loop after
  // the show has finished, and a failed or cancelled open starts a new book instead.
  if (OpenRequest) {
    OpenRequest = false;
    ShowBook();
    QTimer::singleShot(0, this, [this] {
      if (UserOpenBook(0) != 0) UserNewBook();
    });
    return;
  }
  // Later shows find the rows, the selection and the edit line as they were
  // left: the commands that change the book while the window is hidden
  // update the rows themselves.
  if (first) {
    ShowBook();
    (!BookHasFile() && !BookFileName.empty() ? static_cast<QWidget*>(Editb) : Listb)->setFocus();
  }
}

void TFormb::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int total = Splitter1->width();
  const int documents = static_cast<int>(total * LayoutRatio);
  Splitter1->setSizes({documents, total - documents});
  FitColumns();
}

void TFormb::done(int result) {
  // A new book left without documents is closed on the way out rather than kept.
  if (BookFileName == "?" && BookDocuments.empty()) ::UserCloseBook();
  const bool documentOpen = !BookFileName.empty() && OpenDocument;
  // DocumentState is set to 2 before the host hears whether a document stays open.
  if (!documentOpen) DocumentState = 2;
  BookHost().BookWindowClosed(documentOpen);
  SyncBookHost();
  QDialog::done(result);
}

void TFormb::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted here; DropFiles decides later whether it opens anything.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormb::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(FromQ(url.toLocalFile()));
  event->acceptProposedAction();
  // The names are captured by value and handled after the drop event returns, so the save prompt
  // and the open run outside the drag.
  QTimer::singleShot(0, this, [this, names] { DropFiles(names); });
}

void TFormb::DropFiles(const std::vector<std::string>& Names) {
  // Only a drop of exactly one file counts. A trailing '/' is removed before the ".ZLKB" extension
  // is compared in upper case.
  if (Names.size() != 1) return;
  std::string name = Names.front();
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  // A link to a book opens the book it leads to.
  if (UpperAscii(ExtractFileExt(name)) != ".ZLKB" || !IsRegularFile(RealPath(name))) return;
  if (UserOpenBook(1, name) == 0) activateWindow();
}

// ---- Book level -----------------------------------------------------------------------------

int TFormb::UserOpenBook(int Mode, const std::string& Path) {
  // Mode 0 asks for the file in a dialog, and cancelling returns 2. Mode 1 opens the given path
  // after the save prompt. Other modes skip the prompt. The result is 0 when the book opened and 1
  // when it did not.
  UserInterface().ProcessMessages();
  std::string name = Path;
  if (Mode == 0) {
    if (!OpenDialogb.Execute()) return 2;
    name = OpenDialogb.FileName;
  }
  // A drop on the main window and the start-up switch have asked already.
  if (!BookFileName.empty()) {
    if ((Mode == 0 || Mode == 1) && !::PromptSave()) return 2;
    ::UserCloseBook();
  }
  CheckBoxo1->setChecked(false);
  const int32_t result = OpenBookAt(name);
  // A result of 10 or more counts as failure. Modes 0 and 1 fall back to a new book; other modes
  // show the empty state and close the window.
  if (result >= 10) {
    if (Mode == 0 || Mode == 1) {
      UserNewBook();
    } else {
      ShowBook();
      if (isVisible()) close();
    }
    return 1;
  }
  DocumentsActive_ = true;
  ShowBook();
  Listb->setFocus();
  if (Listb->topLevelItemCount() > 0) Listb->setCurrentItem(Listb->topLevelItem(0));
  return 0;
}

void TFormb::UserNewBook() {
  StartNewBook();
  DocumentsActive_ = true;
  CheckBoxo1->setChecked(false);
  ShowBook();
  // The first title is offered as typed text, so Open creates the document straight away.
  Editb->setText("Document 1");
  UserText_ = true;
  Editb->setFocus();
}

int TFormb::UserSzyfrujRozdzial(int Mode) {
  const int result = ::UserSzyfrujRozdzial(Mode);
  // On failure memory was put back: show it again as it is.
  TBookDocument* selected = SelectedDocument();
  TBookFolder* folder = SelectedFolder();
  FillDocuments(selected);
  FillFolders(folder);
  RefreshCaption();
  EnableBookControls(BookHasFile());
  return result;
}

void TFormb::UserCloseBook() {
  ::UserCloseBook();
  ShowBook();
}

bool TFormb::PromptSave() {
  // Rows change only when a changed document was saved or given up.
  const bool asks = OpenDocument && DocumentState == 1;
  const bool goOn = ::PromptSave();
  if (asks) FillDocuments(SelectedDocument());
  return goOn;
}

void TFormb::CloseBookClick() {
  if (BookFileName.empty() || !PromptSave()) return;
  UserCloseBook();
  close();
}

void TFormb::CloseDocumentClick() {
  if (BookFileName.empty()) return;
  CloseDocument();
  // The refill runs after closing, so a never-saved document's row disappears and the selection
  // falls back to the first row.
  FillDocuments(SelectedDocument());  // a never-saved document is gone
  if (isVisible()) close();
}

void TFormb::NewBookClick() {
  if (!BookFileName.empty()) {
    if (!PromptSave()) return;
    ::UserCloseBook();
  }
  UserNewBook();
}

void TFormb::OpenBookClick() { UserOpenBook(0); }

void TFormb::EncryptDocumentClick() {
  if (EncryptDocumentAllowed()) UserSzyfrujRozdzial(opSaveDocument);
}

void TFormb::ChangeKeyClick() {
  if (!BookHasFile()) return;
  ChangeBookKey();
  // The lists are rebuilt whether or not the key change went through.
  ShowBook();
}

void TFormb::ListbColumnClick(int Column) {
  // Column 0 sorts by title and any other column by number. The choice is saved as option flag 16
  // at once.
  BookSortOrder = Column == 0 ? sbTitle : sbNumber;
  SetOptionFlag(16, Column == 0 ? '0' : '1');
  SaveSettingsFile();
  FillDocuments(SelectedDocument());
  RefreshColumnCaptions();
}

// ---- Documents and folders ---------------------------------------------------------------------

void TFormb::BitBtn47Click(bool DoubleClick, bool Ctrl) {
  if (BookFileName.empty()) return;
  // In the folder list, Open creates a folder from typed text, or otherwise opens the selected
  // folder.
  if (!DocumentsActive_) {
    if (UserText_ && !Editb->text().isEmpty()) BFolNewFolder();
    else BitBtnFolOKClick();
    return;
  }
  // With the marked box checked, or Ctrl held, and at least one mark, Open exports the marked
  // documents instead. A double click always opens.
  if (!DoubleClick && (CheckBoxo1->isChecked() || Ctrl) && MarkedCount() > 0) {
    BitBtnExport();
    return;
  }
  if (UserText_ && !DoubleClick) {
    const std::string text = Text(Editb);
    // Typed text naming an existing document in this folder selects that document instead of
    // creating a second one. A new book has no file, so this lookup is skipped there.
    if (BookHasFile()) {
      if (TBookDocument* d = FindShownDocument(text)) {
        SelectDocument(d);
        Listb->setFocus();
        return;
      }
    }
    if (text.empty()) {
      Editb->setFocus();
      return;
    }
    if (!::PromptSave()) return;
    // The new document becomes the one the window selects, and accept() closes the window.
    TBookDocument& created = CreateDocument(text);
    FillDocuments(&created);
    accept();
    return;
  }
  TBookDocument* d = SelectedDocument();
  if (!d) {
    Editb->setFocus();
    return;
  }
  // The open document that has never been saved is already in the text area, so the window just
  // closes.
  if (d == OpenDocument && d->Status == bsNew) {
    accept();
    return;
  }
  if (d != OpenDocument && !::PromptSave()) return;
  // Results of 9 or less open the document and close the window; otherwise the row is refreshed
  // and the window stays.
  if (OpenBookDocument(*d) <= 9) accept();
  else FillDocuments(d);
}

void TFormb::ListbDblClick() {
  ActivateDocuments();
  BitBtn47Click(true);
}

void TFormb::ListfDblClick() {
  ActivateFolders();
  BitBtnFolOKClick();
}

void TFormb::BitBtnFolOKClick() {
  // The enabled check makes double clicks and popup items obey the disabled button as well.
  if (!BitBtnFolOK->isEnabled()) return;
  if (UpRowSelected()) BitBtnFolBaClick();
  else if (TBookFolder* f = SelectedFolder()) BFolBrowse(std::string(f->Path.View()));
}

void TFormb::BFolBrowse(const std::string& Path, bool WentUp) {
  // A refused save prompt leaves the current folder shown. When going up, the folder just left is
  // selected, e.g. leaving "3\1" shows "3" with "3\1" selected.
  if (!::PromptSave()) return;
  const std::string left(CurrentBookFolder.View());
  ShowFolder(Path);
  Editf->setText(ToQName(std::string(FullFolderName(CurrentBookFolder).View())));
  FillFolders(WentUp ? FindFolder(left) : nullptr);
  FillDocuments(nullptr);
  RefreshColumnCaptions();
  Listf->setFocus();
}

void TFormb::BitBtnFolBaClick() {
  if (CurrentBookFolder.empty()) return;
  const std::string_view path = CurrentBookFolder.View();
  // The parent is everything before the last '\': "3\1" gives "3", and "3" gives the main folder.
  const size_t slash = path.rfind('\\');
  BFolBrowse(slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash)), true);
}

void TFormb::BitBtn4Click() {
  if (!BitBtn4->isEnabled()) return;
  // For folders, a proposed name is placed in the edit line as typed text, and Open then creates
  // the folder.
  if (!DocumentsActive_) {
    Editb->setText(ToQ(ProposeFolderName()));
    RenameMode_ = false;
    Editb->setFocus();
    UserText_ = true;
    return;
  }
  // When NewDocument returns the open document, its row is selected and nothing more happens.
  // Otherwise a proposed title waits in the edit line for Open.
  if (TBookDocument* fresh = NewDocument(); fresh && fresh == OpenDocument) {
    SelectDocument(fresh);
    return;
  }
  CheckBoxo1->setChecked(false);
  Editb->setText(ToQ(ProposeDocumentTitle()));
  RenameMode_ = false;
  Editb->setFocus();
  UserText_ = true;
}

void TFormb::BitBtn3Click() {
  if (!BitBtn3->isEnabled()) return;
  if (!DocumentsActive_) {
    BFolChangeFolder();
    return;
  }
  TBookDocument* d = SelectedDocument();
  if (!d) return;
  // Renaming takes two presses. The first loads the current title and enters rename mode; the
  // second, with typed text, applies it.
  if (!UserText_) {
    Editb->setText(ToQ(std::string(d->Title.View())));
    RenameMode_ = true;
    Editb->setFocus();
    UserText_ = true;
    return;
  }
  const std::string title = Text(Editb);
  if (title.empty()) return;
  if (BookHasFile()) {
    const bool other = FindShownDocument(title, d) != nullptr;
    if (other) ShowMessageDialog("Such document already exists", mbOK, mkCaution);
    // A clash with another shown document, or an unchanged name (case ignored) on a saved
    // document, keeps the edit line for another try. A never-saved document may be renamed to its
    // own name.
    if (other || (SameBookName(d->Title.View(), title) && d->Status != bsNew)) {
      RenameMode_ = d->Status != bsNew;
      Editb->setFocus();
      return;
    }
  }
  // On failure the refill shows whatever name the record holds now.
  if (RenameDocument(*d, title) != 0) {
    FillDocuments(d);
    return;
  }
  RenameMode_ = false;
  FillDocuments(d);
  Listb->setFocus();
}

void TFormb::BFolNewFolder() {
  const std::string name = Text(Editb);
  if (name.empty()) return;
  TBookFolder* created = nullptr;
  const int32_t result = AddBookFolder(name, &created);
  // When the name is taken, the existing folder is selected and reported, and the typed text
  // stays.
  if (result == bcNameTaken) {
    if (TBookFolder* existing = FindChildFolder(name)) FillFolders(existing);
    ShowMessageDialog("Folder " + name + " already exists", mbOK, mkCaution);
    return;
  }
  FillFolders(created);
  RefreshCaption();
  EnableBookControls(BookHasFile());
  // Only result 0 clears the edit line. Other results still refill the list but keep the typed
  // name.
  if (result == 0) {
    UserText_ = false;
    Editb->clear();
    Listf->setFocus();
  }
}

void TFormb::BFolChangeFolder() {
  TBookFolder* f = SelectedFolder();
  if (!f) return;
  const std::string name = Text(Editb);
  // An empty line or text that was not typed restarts the rename from the folder's current name.
  if (name.empty() || !UserText_) {
    Editb->setText(ToQ(std::string(f->Name.View())));
    RenameMode_ = true;
    Editb->setFocus();
    UserText_ = true;
    return;
  }
  if (RenameFolder(*f, name) != 0) return;  // a clash keeps rename mode; a failed save shows the old name
  RenameMode_ = false;
  FillFolders(f);
  Listf->setFocus();
}

void TFormb::BitBtn50Click() {
  if (BitBtn50->isEnabled()) MarkSelection(true);
}

void TFormb::BitBtn2Click() {
  if (BitBtn2->isEnabled()) MarkSelection(false);
}

void TFormb::MarkSelection(bool Marked) {
  // A folder row marks or unmarks the documents of that folder through MarkFolder. The up row does
  // nothing.
  if (DocumentsActive_) {
    for (TBookDocument* d : SelectedDocuments()) SetMark(*d, Marked);
  } else if (TBookFolder* f = SelectedFolder()) {
    MarkFolder(f->Path, Marked);
  }
  // Rows keep their place and selection until the next sort.
  for (int i = 0; i < Listb->topLevelItemCount(); ++i)
    if (const TBookDocument* d = RecordOf<TBookDocument>(Listb->topLevelItem(i)))
      Listb->topLevelItem(i)->setIcon(0, DocumentIcon(*d));
  RefreshFolderStates();
  UpdateCommandStates();
}

void TFormb::BitBtn1Click() {
  if (!BitBtn1->isEnabled()) return;
  ClearMarks();
  // After clearing, the lists are re-sorted, because marked documents may have been held at the
  // top.
  SortLists();
  UpdateCommandStates();
}

void TFormb::ToggleMarks() {
  if (DocumentsActive_) {
    std::vector<TBookDocument*> selected = SelectedDocuments();
    // When several rows are selected, documents that were never saved are left out of the
    // decision. The first remaining row decides: if it is marked, all are unmarked, else all are
    // marked. Example: new, marked, plain gives unmark.
    if (selected.size() > 1)
      std::erase_if(selected, [](const TBookDocument* d) { return d->Status == bsNew; });
    if (selected.empty()) return;
    selected.front()->Status == bsMarked ? BitBtn2Click() : BitBtn50Click();
  } else if (TBookFolder* f = SelectedFolder()) {
    FolderHoldsMarked(f->Path) ? BitBtn2Click() : BitBtn50Click();
  }
}

void TFormb::BitBtnSortClick() {
  if (!BitBtnSort->isEnabled()) return;
  // If marks changed while marked-on-top is on, the first press only re-sorts and leaves the mode
  // on. Any other press switches the mode.
  if (MarkedOnTop && MarksChanged) MarksChanged = false;
  else MarkedOnTop = !MarkedOnTop;
  SortLists();
}

void TFormb::BitBtn40Click() {
  if (!BookHasFile()) return;
  if (DocumentsActive_) {
    const std::vector<TBookDocument*> selected = SelectedDocuments();
    // Every selected document must be marked, so a delete never takes an unmarked row by surprise.
    if (selected.empty() ||
        std::any_of(selected.begin(), selected.end(), [](const TBookDocument* d) { return d->Status != bsMarked; })) {
      ShowMessageDialog("Choose the documents to delete using the \"Mark\" button", mbCancel, mkInformation);
      return;
    }
  } else {
    TBookFolder* f = SelectedFolder();
    if (!f || !FolderHoldsMarked(f->Path)) return;
  }
  // Results above 9 return with the rows left as they are.
  if (DeleteMarkedDocuments() > 9) return;
  FillDocuments(nullptr);
  FillFolders(SelectedFolder());
  RefreshColumnCaptions();
  if (!DocumentsActive_) {
    Listf->setFocus();
  } else if (Listb->topLevelItemCount() == 0) {
    Editb->clear();
    Editb->setFocus();
  }
}

void TFormb::menuKopiujTuClick() { CopyOrMoveHere(opCopyMarked); }
void TFormb::menuPrzeniesTuClick() { CopyOrMoveHere(opMoveMarked); }

void TFormb::CopyOrMoveHere(int Operation) {
  if (!BookHasFile()) return;
  std::vector<TBookDocument*> placed;
  // The lists are refilled whatever the result. Only on success is every placed document with a
  // row selected, and the first becomes the current row.
  const int32_t result = CopyOrMoveMarkedHere(Operation, &placed);
  FillDocuments(placed.empty() ? nullptr : placed.front());
  FillFolders(SelectedFolder());
  RefreshColumnCaptions();
  if (result > 9) return;
  for (TBookDocument* d : placed)
    if (d->ListItem) static_cast<QTreeWidgetItem*>(d->ListItem)->setSelected(true);
}

void TFormb::BFolUsunFolder() {
  TBookFolder* f = SelectedFolder();
  if (!f || !BookHasFile()) return;
  // The lists are rebuilt from the chains whatever the deletion's outcome, showing the folder that
  // is now current.
  DeleteFolderTree(*f);
  FillFolders(nullptr);
  FillDocuments(nullptr);
}

// ---- Searches and export ------------------------------------------------------------------------

void TFormb::BitBtn16Click() {
  if (!BitBtn16->isEnabled()) return;
  const std::string phrase = Text(Edits);
  if (phrase.empty()) {
    Edits->setFocus();
    return;
  }
  const bool content = CheckBoxs1->isChecked();
  // The checkbox chooses between a search of document texts and a search of titles.
  const int32_t count = content ? SearchContent(phrase) : SearchTitles(phrase);
  // The finds are shown in their place before the count is.
  if (count > 0) SortLists();
  else FillDocuments(SelectedDocument());
  RefreshFolderStates();
  if (DocumentsActive_) {
    UserText_ = false;
    if (TBookDocument* d = SelectedDocument()) Editb->setText(ToQ(std::string(d->Title.View())));
  }
  ReportSearch(count, content);
  (DocumentsActive_ ? static_cast<QWidget*>(Listb) : Listf)->setFocus();
}

void TFormb::BitBtnSFClick() {
  if (!BitBtnSF->isEnabled()) return;
  const std::string phrase = Text(EditSF);
  if (phrase.empty()) {
    Listf->setFocus();
    return;
  }
  int from = FolderSearchPos_ + 1;
  // The search resumes after the last find and skips the up row. Example: rows up, A, B both
  // matching. The first press finds A at row 1, the next finds B, and the third reports nothing
  // found and starts over at the top.
  if (from == 0 && Listf->topLevelItemCount() > 0 && Listf->topLevelItem(0)->data(0, UpRole).toBool()) from = 1;
  for (int row = from; row < Listf->topLevelItemCount(); ++row) {
    if (ContainsPhrase(FromQ(Listf->topLevelItem(row)->text(0)), phrase)) {
      SelectFolderRow(row);
      FolderSearchPos_ = row;
      Listf->setFocus();
      return;
    }
  }
  FolderSearchPos_ = -1;
  ShowMessageDialog("Folder not found", mbOK, mkInformation);
  Listf->setFocus();
}

bool TFormb::BitBtnExport() {
  const int32_t result = ExportMarked();
  // Only "nothing marked" returns false. A broken export keeps the window open; any other result
  // refills the list and closes the window.
  if (result == exNothingMarked) return false;
  if (result == exBroken) {
    Listb->setFocus();
    return true;
  }
  FillDocuments(nullptr);
  accept();
  return true;
}
