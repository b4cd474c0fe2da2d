// The book window: the documents of the shown folder on the left, its folders
// on the right, an edit line for titles and names, the searches, and the
// menus. Documents are edited in the main window's text area; this window
// opens, creates, renames, marks, sorts, deletes, copies and moves them and
// runs the book-level commands. What the commands do lives in
// book/BookCommands; this window reads its controls, calls them and shows
// the chains again.
#pragma once

#include "book/BookCommands.h"
#include "dialogs/KeyMatcher.h"

#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

class TFormb : public QDialog {
  Q_OBJECT

public:
  explicit TFormb(QWidget* parent = nullptr);
  ~TFormb() override;

  QPushButton* BitBtn16;  // " Search"
  QLineEdit* Edits;
  QCheckBox* CheckBoxs1;  // "inside documents"
  QPushButton* BitBtn50;  // " Mark"
  QPushButton* BitBtn2;   // " Unmark"
  QPushButton* BitBtn1;   // " Clear"
  QPushButton* BitBtnClose;
  QPushButton* BitBtn47;  // " Open"
  QCheckBox* CheckBoxo1;  // "marked"
  QPushButton* BitBtn4;   // " New"
  QPushButton* BitBtn3;   // " Change"
  QPushButton* BitBtn40;  // " Delete"
  QLineEdit* Editb;
  QLineEdit* Editf;
  QPushButton* BitBtnSort;
  QPushButton* BitBtnFolBa;
  QLineEdit* EditSF;
  QPushButton* BitBtnSF;
  QPushButton* BitBtnFolOK;
  QTreeWidget* Listb;
  QTreeWidget* Listf;
  QSplitter* Splitter1;
  QStatusBar* StatusBar1;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QMenu* Edit1;
  QAction* menuEncrypt;
  QAction* menuChangeKey;
  QAction* menuSaveAs;
  QAction* menuNewBook;
  QAction* menuOpenBook;
  QAction* menuCloseBook;
  QAction* menuCloseDocument;
  QAction* menuCloseWindow;
  QAction* menuMark;
  QAction* menuUnmark;
  QAction* menuClear;
  QAction* menuKopiujTu;
  QAction* menuPrzeniesTu;
  QAction* menuDeleteMarked;
  QAction* menuDeleteFolder;
  QAction* topOpenBook;
  QAction* topCloseBook;
  QAction* topCloseDocument;
  QAction* topCloseWindow;
  QMenu* PopupMenu1;  // document list
  QMenu* PopupMenu2;  // folder list
  QAction* popMark1;
  QAction* popUnmark1;
  QAction* popCopy1;
  QAction* popMove1;
  QAction* popRename1;
  QAction* popNew1;
  QAction* popOpen2;
  QAction* popMark2;
  QAction* popUnmark2;
  QAction* popRename2;
  QAction* popNew2;

  // The window opens a book (dialog) at its first activation.
  bool OpenRequest = false;
  double LayoutRatio = 0.6;

  // Book level. Modes of UserOpenBook: 0 open dialog, 1 dropped on this
  // window, 2 dropped on the main window, 3 start-up switch. 0 opened, 1
  // failed, 2 dialog cancelled.
  int UserOpenBook(int Mode, const std::string& Path = "");
  void UserNewBook();
  int UserSzyfrujRozdzial(int Mode);
  void UserCloseBook();
  bool PromptSave();

  // Commands.
  void BitBtn47Click(bool DoubleClick = false, bool Ctrl = false);  // " Open"
  void ListbDblClick();
  void ListfDblClick();
  void BitBtnFolOKClick();
  void BitBtn4Click();  // " New"
  void BitBtn3Click();  // " Change"
  void BFolNewFolder();
  void BFolChangeFolder();
  void BFolBrowse(const std::string& Path, bool WentUp = false);
  void BitBtnFolBaClick();
  void BitBtn50Click();  // " Mark"
  void BitBtn2Click();   // " Unmark"
  void BitBtn1Click();   // " Clear"
  void BitBtnSortClick();
  void BitBtn40Click();  // " Delete"
  void menuKopiujTuClick();
  void menuPrzeniesTuClick();
  void BFolUsunFolder();
  void BitBtn16Click();  // " Search"
  void BitBtnSFClick();
  bool BitBtnExport();
  void ChangeKeyClick();
  void CloseBookClick();
  void CloseDocumentClick();
  void NewBookClick();
  void OpenBookClick();
  void EncryptDocumentClick();
  void ListbColumnClick(int Column);
  void DropFiles(const std::vector<std::string>& Names);

  // Keyboard.
  void ListKeyDown(QTreeWidget* List, TKeyStroke& Key);
  void EditKeyDown(QLineEdit* Edit, TKeyStroke& Key);
  std::string HelpTextOf(const QWidget* Control) const;

  // What the lists show.
  bool DocumentsActive() const { return DocumentsActive_; }
  bool RenameMode() const { return RenameMode_; }
  bool EditHoldsUserText() const { return UserText_; }
  std::vector<TBookDocument*> SelectedDocuments() const;
  TBookDocument* SelectedDocument() const;
  TBookFolder* SelectedFolder() const;  // none on the up row
  bool UpRowSelected() const;
  void SelectDocument(const TBookDocument* Document);
  void SelectFolderRow(int Row);
  std::vector<std::string> DocumentRows() const;  // captions "title|number|icon"
  std::vector<std::string> FolderRows() const;
  std::string CaptionOfColumn(const QTreeWidget* List, int Column) const;
  // Rebuilds both lists from the chains.
  void ShowBook();

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void FormShow();
  void FormActivate();
  void ActivateDocuments();
  void ActivateFolders();
  void EditbEnter();
  void ListbSelectionChanged();
  void ListfSelectionChanged();
  void FillDocuments(const TBookDocument* Select);
  void FillFolders(const TBookFolder* Select, bool SelectFirst = true);
  void RefreshColumnCaptions();
  void RefreshFolderStates();
  void SortLists();
  void EnableBookControls(bool Enabled);
  void UpdateCommandStates();
  void RefreshCaption();
  void ToggleMarks();
  void MarkSelection(bool Marked);
  void CopyOrMoveHere(int Operation);
  void FitColumns();
  bool Guarded() const { return Filling_ > 0; }

  bool FirstShow_ = true;
  bool DocumentsActive_ = true;
  bool UserText_ = false;
  bool RenameMode_ = false;
  int FolderSearchPos_ = -1;
  int Filling_ = 0;
  QMetaObject::Connection FocusWatch_;
};

extern TFormb* Formb;
