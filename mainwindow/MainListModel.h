// The list view's model: DisplayList as three columns, with the item image
// and the state image drawn side by side in the first column.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QTreeView>

#include <string>
#include <vector>

struct TListDisplayItem;

// The hint of a row whose columns may be too narrow for it: the whole name,
// and below it the whole location when there is one, both as the program shows
// names (VisibleText), never as markup.
QString RowToolTip(const std::string& name, const std::string& location);

class TMainListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  TMainListModel(std::vector<TListDisplayItem>& items, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The list behind the model was rebuilt.
  void Reset();
  const TListDisplayItem& Item(int row) const;
  // The caption a row shows ("------ CAUTION!!! ..." for a row the list lacks).
  QString CaptionOf(int row) const;
  // Column headers, set with the window's texts.
  QString Headers[3];
  bool ShowLocation = true;  // the Location column is drawn

  // The state image and the item image side by side, 16 pixels high; views
  // that show these icons use IconSize so they are not scaled down.
  static QIcon ItemIcon(int imageIndex, int stateIndex);
  static constexpr QSize IconSize{34, 16};

private:
  std::vector<TListDisplayItem>& Items;
};

// A report-style list as the main lists and the chooser show it: flat,
// read-only rows in columns with grid lines, whole-row extended selection,
// the model's icon size and a context menu signal.
class TReportListView : public QTreeView {
  Q_OBJECT

public:
  explicit TReportListView(QWidget* parent);

protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list view both programs show, and what both main windows do with its
// rows and columns.
class TMainListView : public TReportListView {
  Q_OBJECT

public:
  TMainListView(QWidget* parent, std::vector<TListDisplayItem>& items);
  TMainListModel* Model;

  int FocusedIndex() const;
  std::vector<int> SelectedIndexes() const;
  void SelectOnly(int index);
  // Size 100 pixels; Location, when shown, a fifth of the window's width;
  // the name the rest.
  void SetColumnWidths(bool location, int windowWidth);

  // The rows chosen before the view is refilled, to choose them again.
  struct TKept {
    std::vector<int> Selected;
    int Current = -1;
    bool LeftUp = false;  // the view went up a level: reselect the folder left
  };
  // Before a refill: how 0 enters the focused folder (or goes up through the
  // " . ." row), how 3 goes up through the first row; other values keep the
  // chosen rows. False when there is nothing to refill.
  bool BeginRefill(int how, TKept& kept);
  // After the model was reset: the kept rows, else the folder just left, else
  // the first row are chosen, shown and focused.
  void EndRefill(const TKept& kept);
};
