// The file and folder chooser: browses local folders and adds the chosen
// files and folders to the main file list. The decisions live in
// ChooserRules; this window reads its controls, calls them and shows the
// result.
#pragma once

#include "dialogs/KeyMatcher.h"
#include "mainwindow/ChooserRules.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTreeView;

// ChooserItems as the list's two columns.
class TChooserModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset();
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void RowsChanged();
};

// The caption of row index ("------ CAUTION!!! ..." for a row the list lacks).
std::string ChooserCaptionOf(int index);

class TForm2 : public QDialog {
  Q_OBJECT

public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  QGroupBox* GroupBox1;
  QTreeView* ListView1;
  TChooserModel* ListModel;
  QLineEdit* Edit1;  // location
  QPushButton* BitBtn4;  // browse
  QPushButton* BitBtn5;  // up one level
  QPushButton* Button3;  // "Paste"
  QPushButton* Button1;  // "Save"
  QLineEdit* Edit3;      // mask
  QCheckBox* BoxFiltr;   // ticked: names matching the mask; else names not matching
  QPushButton* Button5;  // "all"
  QPushButton* Button2;  // "zlkc"
  QPushButton* Button4;  // "not zlkc"
  QLineEdit* EditSrch;
  QPushButton* BitBtnSrch;
  QPushButton* BitBtn1;  // " Select"
  QPushButton* BitBtn7;  // select (small)
  QPushButton* BitBtn8;  // " All"
  QPushButton* BitBtn3;  // " Default"
  QPushButton* BitBtn2;  // " Close"
  QPushButton* BitBtn6;  // close (small)
  QMenu* PopupMenu1;
  QAction* Dodaj1;    // "Select"
  QAction* Otwrz1;    // "Open"
  QAction* Zakocz1;   // "Close"
  QStatusBar* StatusBar1;

  // Browsing: 0 open the focused item, 1 rebuild the current folder, 2 go up.
  // False when the folder could not be listed for lack of memory.
  bool BrowseFolders(int how);
  // Adds items to the file list: srcSelected, srcAll, srcDropped (names),
  // srcDefault.
  TAddOutcome AddChosenItems(int source, const std::vector<std::string>& names = {});
  // Applies the location edit.
  void Edit1Apply();
  void Edit3Apply();

  void FormShow();
  void FormClose();
  void ListView1DblClick();
  void Otwrz1Click();
  void BitBtn1Click();   // also BitBtn7, Dodaj1
  void BitBtn8Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void Button3Click();
  void Button1Click();
  void Button5Click();
  void Button2Click();
  void Button4Click();
  void BoxFiltrClick();
  void BitBtnSrchClick();
  void EditSrchChange();
  void FormKeyDown(QWidget* source, TKeyStroke& Key);
  std::string HelpTextOf(const QWidget* control) const;

  // Rows selected in the list, ascending; the focused row or -1.
  std::vector<int> SelectedRows() const;
  int FocusedRow() const;
  void SelectOnly(int row);

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  void SetFilter(const std::string& mask, bool matching);
  void RecolourMask();
  bool FirstShow_ = true;
};

extern TForm2* Form2;

