// The self-decrypting program's main window: the archive's items one folder
// level at a time, choosing items for decryption, Decrypt, Information and
// Exit. The list rules are the program's own (mainwindow/MainList.h); the
// opening and the decryption are the program's decryption road.
#pragma once

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

#include "mainwindow/MainList.h"
#include "mainwindow/MainListModel.h"

class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
struct TKeyStroke;

namespace Sfx {

// The information window about the self-decrypting archive.
class TForm11 : public QDialog {
  Q_OBJECT

public:
  explicit TForm11(QWidget* parent = nullptr);
  QLabel* Image1;
  QLabel* Image2;
  QLabel* StaticText1;  // product line
  QLabel* Label1;       // web address
  QLabel* StaticText2;  // notice line
  QPushButton* BitBtn1;  // Close
};

class TForm1 : public QWidget {
  Q_OBJECT

public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QGroupBox* GroupBox1;
  TMainListView* ListView1;
  TMainListModel* ListModel;
  QWidget* Panel1;  // the selection buttons under the list
  QWidget* Panel2;  // Decrypt, Information, Exit
  QWidget* Bevel1;
  QPushButton* BitBtnBack;
  QPushButton* BitBtn5;   // Select
  QPushButton* BitBtn7;   // Unselect
  QPushButton* BitBtn21;  // Select All
  QPushButton* BitBtn25;  // Unselect All
  QPushButton* BitBtn20;  // Decrypt
  QPushButton* BitBtn8;   // Exit
  QPushButton* Button3;   // Information
  QPushButton* Button5;   // End (hidden)
  QLabel* StaticTextIm1;  // count and size chosen
  QLabel* Image5;
  QLabel* Image3;
  QLabel* Label1;
  QLabel* StaticText5;    // "...initializing..."
  QLabel* StaticText2;    // hidden
  QLabel* StatusBar1;
  QMenu* PopupMenu2;

  // The open command: key, opening, the first listing. False when the
  // archive was not opened (the window is closed then).
  bool BitBtn12Click();
  bool Opened = false;

  // how: 1 top level, 0 enter the focused row, 3 one level up, 2 refill the
  // level in place.
  void RefreshArchiveListSfx(int how);
  void ResetFileListSfx(int how);
  void UpdateSelectionTotalsSfx();
  void BitBtn5Click();
  void BitBtn7Click();
  void BitBtn21Click();
  void BitBtn25Click();
  void BitBtn20Click();
  void BitBtn8Click();
  void BitBtnBackClick();
  void Button3Click();
  void Image3Click();
  void ListView1DblClick();
  void ListView1KeyDown(TKeyStroke& key);
  void FormShow();
  void FormClose();
  void SetColumnWidths();

  // Rows of the view (tests and handlers).
  int FocusedIndex() const;
  std::vector<int> SelectedIndexes() const;
  void SelectOnly(int index);

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void RunSelectionCommand(TSelectionCommand command);
  void foff();
  void fon();
  bool Sized = false;
  bool Closed = false;
};

// The windows of the program, created at start-up and kept until it ends.
extern TForm1* Form1;
extern TForm11* Form11;

// Shows a help text in the information window.
void ShowInfoTextSfx(const std::string& text);

}  // namespace Sfx
