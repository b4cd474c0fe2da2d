// The list view's model: DisplayList as three columns, with the item image
// and the state image drawn side by side in the first column.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QTreeView>

#include <vector>

struct TListDisplayItem;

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

// The list view both programs show: a flat, read-only table over items with
// whole-row extended selection, the model's icon size and a context menu
// signal; model receives its model.
QTreeView* NewMainListView(QWidget* parent, std::vector<TListDisplayItem>& items, TMainListModel*& model);
