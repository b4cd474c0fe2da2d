/*
 * Presents a caller-owned vector of TListDisplayItem as a three-column Qt table and paints each
 * row's icon from a state mark and an item image. The model holds the vector by reference and
 * keeps no copy, so whoever rebuilds the vector calls Reset so that views re-read the rows.
 * TReportListView adds grid lines to a flat report list. TMainListView owns one model and wraps
 * each refill in BeginRefill and EndRefill, which keep the chosen rows, enter a folder or the up
 * row, and afterwards restore the selection, focus and scrolling.
 */
#include "mainwindow/MainListModel.h"

#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/MainList.h"

#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <map>

// The vector is only referenced, so it must outlive the model; the header texts set here can be
// replaced through the public Headers array.
TMainListModel::TMainListModel(std::vector<TListDisplayItem>& items, QObject* parent)
    : QAbstractTableModel(parent), Items(items) {
  Headers[0] = "File / Folder Name";
  Headers[1] = "Size";
  Headers[2] = "Location";
}

// There is no bounds check here: callers pass a row already tested against rowCount, as
// BeginRefill does.
const TListDisplayItem& TMainListModel::Item(int row) const { return Items[static_cast<size_t>(row)]; }

int TMainListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Items.size());
}

int TMainListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// A row outside the list yields a warning with the row and the count instead of a read past the
// vector: row 7 of 5 items shows "Index=7, Count=5".
QString TMainListModel::CaptionOf(int row) const {
  if (row >= 0 && row < static_cast<int>(Items.size())) return ToQName(Items[row].Caption);
  return QString("------ CAUTION!!! Problem with displaying the file-list! Index=%1, Count=%2")
      .arg(row)
      .arg(Items.size());
}

QVariant TMainListModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  const bool inside = row >= 0 && row < static_cast<int>(Items.size());
  if (role == Qt::DisplayRole) {
    // A row beyond the vector, possible if the vector shrank without Reset, shows the warning in
    // the name column only.
    if (!inside) return index.column() == 0 ? CaptionOf(row) : QString();
    const TListDisplayItem& item = Items[row];
    switch (index.column()) {
      case 0: return ToQName(item.Caption);
      case 1: return ToQ(item.SizeText);
      default: return ShowLocation ? ToQName(item.Location) : QString();
    }
  }
  if (role == Qt::DecorationRole && index.column() == 0 && inside)
    return ItemIcon(Items[row].ImageIndex, Items[row].StateIndex);
  // The up row gets no hint; for other rows the location line is added only while the Location
  // column is shown.
  if (role == Qt::ToolTipRole && inside && !Items[row].IsUp()) {
    const TListDisplayItem& item = Items[row];
    return RowToolTip(item.Caption, ShowLocation ? item.Location : std::string());
  }
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TMainListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3) return Headers[section];
  return {};
}

// Nothing changes between begin and end, because the owner has already rebuilt the vector; the
// reset only makes attached views drop their rows and indexes and query the model again.
void TMainListModel::Reset() {
  beginResetModel();
  endResetModel();
}

namespace {

// The eleven state images: a coloured mark per Selection meaning.
QColor StateColour(int state) {
  switch (state) {
    case 0: return QColor(0, 150, 0);      // qualified
    case 1: return QColor(200, 0, 0);      // ignored
    case 2: return QColor(230, 140, 0);    // folder with ignored items below
    case 3: case 4: return QColor(0, 90, 220);   // to decrypt
    case 5: case 6: return QColor(120, 170, 240);  // folder with items to decrypt below
    case 7: return QColor(160, 0, 0);      // to remove
    case 8: return QColor(140, 0, 160);    // to overwrite
    case 9: return QColor(150, 150, 150);  // folder with chosen items below
    default: return QColor(60, 60, 60);
  }
}

void DrawItemImage(QPainter& p, int x, int image) {
  p.setPen(QColor(90, 90, 90));
  if (image == imgUp) {
    p.setBrush(QColor(230, 230, 230));
    const QPoint arrow[] = {{x + 8, 2}, {x + 14, 9}, {x + 10, 9}, {x + 10, 14}, {x + 6, 14}, {x + 6, 9}, {x + 2, 9}};
    p.drawPolygon(arrow, 7);
  } else if (image == imgFolder) {
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(x + 1, 4, 14, 10);
    p.drawRect(x + 1, 2, 6, 2);
  } else {
    p.setBrush(Qt::white);
    p.drawRect(x + 3, 1, 10, 14);
    p.drawLine(x + 5, 5, x + 11, 5);
    p.drawLine(x + 5, 8, x + 11, 8);
    p.drawLine(x + 5, 11, x + 11, 11);
  }
}

void DrawStateImage(QPainter& p, int state) {
  // A negative state draws nothing and leaves the left part of the icon transparent, so the item
  // image keeps its place.
  if (state < 0) return;
  const QColor c = StateColour(state);
  p.setPen(c.darker(130));
  // Folders with marked items below get a half-filled mark.
  const bool half = state == 2 || state == 5 || state == 6 || state == 9;
  p.setBrush(half ? QBrush(c, Qt::Dense4Pattern) : QBrush(c));
  p.drawEllipse(2, 3, 11, 11);
  p.setPen(QPen(Qt::white, 2));
  if (state == 0 || state == 3 || state == 4) {
    p.drawLine(4, 8, 7, 11);
    p.drawLine(7, 11, 11, 5);
  } else if (state == 1 || state == 7) {
    p.drawLine(5, 6, 10, 11);
    p.drawLine(10, 6, 5, 11);
  } else if (state == 8) {
    p.drawLine(4, 8, 11, 8);
    p.drawLine(8, 5, 11, 8);
    p.drawLine(8, 11, 11, 8);
  }
}

}  // namespace

QIcon TMainListModel::ItemIcon(int imageIndex, int stateIndex) {
  // The cache is shared by every model and view, so each combination is painted once per process.
  static std::map<int, QIcon> cache;
  // Both indices form one cache key, with the state shifted by one so that -1 is usable: image 2
  // with state -1 gives 200, and with state 3 gives 204.
  const int key = imageIndex * 100 + stateIndex + 1;
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  QPixmap pixmap(IconSize);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawStateImage(p, stateIndex);
    // The item image starts at x 17, right of the state mark drawn across x 2 to 13, inside the
    // 34-pixel-wide icon.
    DrawItemImage(p, 17, imageIndex);
  }
  return cache.emplace(key, QIcon(pixmap)).first->second;
}

QString RowToolTip(const std::string& name, const std::string& location) {
  std::string text = VisibleText(name);
  if (!location.empty()) text += "\n" + VisibleText(location);
  return PlainToolTip(ToQ(text));
}

TReportListView::TReportListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setIconSize(TMainListModel::IconSize);
  setContextMenuPolicy(Qt::CustomContextMenu);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
}

void TReportListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QTreeView::drawRow(painter, option, index);
  // Grid lines: under the row and at the right edge of every shown column.
  const QColor colour(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
  const QRect row = option.rect;
  painter->save();
  painter->setPen(colour);
  painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
  for (int section = 0; section < header()->count(); ++section) {
    if (header()->isSectionHidden(section)) continue;
    // Each line sits on the right edge of a visible column in viewport coordinates, so it moves
    // with horizontal scrolling; hidden columns, such as Location when it is off, are skipped.
    const int x = columnViewportPosition(section) + columnWidth(section) - 1;
    painter->drawLine(x, row.top(), x, row.bottom());
  }
  painter->restore();
}

TMainListView::TMainListView(QWidget* parent, std::vector<TListDisplayItem>& items) : TReportListView(parent) {
  setObjectName("ListView1");
  Model = new TMainListModel(items, this);
  setModel(Model);
  setAlternatingRowColors(true);
}

int TMainListView::FocusedIndex() const { return FocusedRow(this); }

std::vector<int> TMainListView::SelectedIndexes() const { return SelectedRows(this); }

void TMainListView::SelectOnly(int index) { SelectOnlyRow(this, index); }

void TMainListView::SetColumnWidths(bool location, int windowWidth) {
  // The flag is set first, so data() and the hints stop giving location text as soon as the column
  // is hidden.
  Model->ShowLocation = location;
  const int size = 100;
  const int place = location ? windowWidth / 5 : 0;
  setColumnHidden(2, !location);
  setColumnWidth(1, size);
  if (location) setColumnWidth(2, place);
  // The name column takes what the viewport has left, not windowWidth. With windowWidth 800 and
  // location on, place is 160, and a 700-pixel viewport gives 700-100-160 = 440; the width never
  // drops below 60.
  setColumnWidth(0, std::max(60, viewport()->width() - size - place));
}

bool TMainListView::BeginRefill(int how, TKept& kept) {
  kept = TKept();
  // Any other value only records the selected rows and the focused row for EndRefill, and the
  // caller refills the list.
  if (how != 0 && how != 3) {
    kept.Selected = SelectedIndexes();
    kept.Current = FocusedIndex();
    return true;
  }
  // Mode 0 acts on the focused row and mode 3 always on row 0.
  const int index = how == 0 ? FocusedIndex() : 0;
  // With no focused row (-1) or an empty list there is nothing to enter, and focus goes back to
  // the list.
  if (index < 0 || index >= Model->rowCount()) {
    setFocus();
    return false;
  }
  // The item is copied, so it stays intact while entering it refills the list behind the model.
  const TListDisplayItem item = Model->Item(index);
  if (how == 3 && !item.IsUp()) {
    setFocus();
    return false;
  }
  // A file row neither enters nor takes focus; only folders and the up row lead on.
  if (!item.IsUp() && item.ImageIndex != imgFolder) return false;
  kept.LeftUp = item.IsUp();
  EnterItem(item);
  return true;
}

void TMainListView::EndRefill(const TKept& kept) {
  QItemSelectionModel* selection = selectionModel();
  const int count = Model->rowCount();
  ::SelectRows(this, kept.Selected);
  // NoUpdate restores the focused row without changing the selection just restored.
  if (kept.Current >= 0 && kept.Current < count)
    selection->setCurrentIndex(Model->index(kept.Current, 0), QItemSelectionModel::NoUpdate);
  // The fallbacks run in order, each only while nothing is selected: first the folder just left
  // after going up, then row 0 of a non-empty list.
  if (!selection->hasSelection() && kept.LeftUp) SelectOnly(ReselectLeftFolder());
  if (!selection->hasSelection() && count > 0) SelectOnly(0);
  if (selection->currentIndex().isValid()) scrollTo(selection->currentIndex());
  setFocus();
}
