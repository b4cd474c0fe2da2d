// The main window: the file list in its three list modes (files, archive open
// for decryption, archive open for update) and text mode in the same area,
// with the commands of every mode. Handlers keep their given names; the work
// of the commands lives in the units below the windows.
#pragma once

#include "dialogs/FileDialog.h"
#include "dialogs/KeyMatcher.h"
#include "mainwindow/MainList.h"
#include "mainwindow/MainListModel.h"
#include "mainwindow/MainWindowState.h"
#include "text/TextModeRules.h"

#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QString;
class QTreeView;

class TForm1 : public QWidget {
  Q_OBJECT

public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // --- Controls -------------------------------------------------------------
  // Start-up notice over the list.
  QFrame* Panel0;  // StartupNoticePanel
  QLabel* LabelP5;
  QLabel* LabelP6;
  QLabel* Label1;  // web address
  QLabel* Image3;  // logo
  QLabel* StaticText5;

  QGroupBox* GroupBox1;
  TMainListView* ListView1;
  TMainListModel* ListModel;
  QPlainTextEdit* Memo1;
  QLineEdit* EditSrch;
  QPushButton* BitBtnSrch;
  QPushButton* BitBtnBack;
  QLabel* StatusBar1;

  // Files mode.
  QPushButton* BitBtn11;  // " Select files "
  QPushButton* BitBtn11dim;
  QPushButton* BitBtn12;  // " Open archive"
  QPushButton* BitBtn27;  // " Text Mode"
  QPushButton* BitBtn28;  // " File Mode"
  QPushButton* BitBtnb0;  // " Book" (list modes)
  QPushButton* BitBtn8;   // " Exit" / " Clear" / " Close"
  QPushButton* BitBtn30;  // " Create key"
  QPushButton* BitBtnKey; // " Remove key"
  QPushButton* BitBtn13;  // " Encrypt to archive"
  QPushButton* BitBtn15;  // " Wipe"
  QPushButton* BitBtn15dim;
  QPushButton* Button4;     // " Encrypt separately"
  QPushButton* Button6;     // " Decrypt separately"
  QPushButton* BitBtnHash;  // " Checksum"
  QCheckBox* CheckBoxSep;   // "to other folder"
  QCheckBox* CheckBox2;     // "Compress"
  QCheckBox* CheckBox3;     // "Wipe using"
  QComboBox* ComboBox2;     // wipe rounds
  QLabel* StaticText1;      // "rounds"
  QPushButton* BitBtn24;    // "Unselect"
  QPushButton* BitBtn24dim;
  QPushButton* BitBtn23;    // "Select"
  QPushButton* BitBtn23dim;
  QPushButton* BitBtn32;    // " Unselect All"
  QPushButton* BitBtn32dim;
  QPushButton* BitBtn19;    // " Select All"
  QPushButton* BitBtn19dim;
  QLabel* StaticTextIm1;    // qualified
  QLabel* StaticTextIm2;    // ignored
  QLabel* StaticTextIm3;    // to overwrite
  QLabel* StaticTextIm4;    // to remove

  // Archive open for decryption.
  QPushButton* BitBtn5;   // "Select"
  QPushButton* BitBtn7;   // " Unselect"
  QPushButton* BitBtn21;  // " Select All"
  QPushButton* BitBtn25;  // " Unselect All"
  QPushButton* BitBtn20;  // " Decrypt"
  QPushButton* BitBtn34;  // " Archive info"

  // Archive open for update.
  QPushButton* BitBtn3;   // "Overwrite"
  QPushButton* BitBtn1;   // "Remove"
  QPushButton* BitBtn29;  // "Clear"
  QPushButton* BitBtn26;  // " Clear All"
  QPushButton* BitBtn22;  // " Update"
  QPushButton* BitBtn33;  // " Info"
  QPushButton* BitBtn35;  // " Delete"
  QCheckBox* CheckBox1;   // "Change key"

  // Text mode.
  QPushButton* BitBtn2;   // " Copy"
  QPushButton* BitBtn4;   // " Paste"
  QPushButton* BitBtn6;   // "Send"
  QPushButton* BitBtn9;   // " Open file"
  QPushButton* BitBtn10;  // " Save to file"
  QPushButton* BitBtn17;  // "Chat"
  QPushButton* BitBtn38;  // "File"
  QPushButton* BitBtn36;  // "Email"
  QPushButton* BitBtn37;  // "Text"
  QPushButton* BitBtn18;  // " Encrypt"
  QPushButton* BitBtn31;  // " Decrypt"
  QPushButton* BitBtnCop1;
  QPushButton* BitBtnCop2;
  QPushButton* BitBtnCop3;
  QPushButton* BitBtnCopK;
  QCheckBox* CheckBoxCopy;
  QCheckBox* CheckBoxSend;
  QCheckBox* CheckBoxSave;
  QCheckBox* CheckBoxPaste;
  QCheckBox* CheckBoxLoad;
  QCheckBox* CheckBoxWrap;
  QLabel* StaticText4;     // "Font size"
  QComboBox* ComboBox1;    // font size
  QPushButton* BitBtnb1;   // " Book" (text mode)
  QPushButton* BitBtnb2;   // " Open book"
  QPushButton* BitBtnb3;   // " Close book"
  QPushButton* BitBtnb22;  // "Encrypt document"

  QPushButton* Button3;  // " Setup"
  QPushButton* Button5;  // closes the window

  QMenu* PopupMenu1;  // files mode
  QMenu* PopupMenu2;  // decryption mode
  QMenu* PopupMenu3;  // update mode

  TFileDialog SaveDialog1;  // text files
  int SaveDialog1Tag = 0;   // 1: the editor's text has a file name (opened or saved)
  TFileDialog OpenDialog1;  // text files
  TFileDialog& OpenDialog2;  // archives: the opener's dialog

  // --- Window lifecycle -------------------------------------------------------
  void FormShow();
  void FormResize();
  void FormActivate();
  void FormCloseQuery(bool& CanClose);
  void FormClose();

  // --- Modes and enabling -----------------------------------------------------
  void SetMainListMode(uint8_t mode);
  void foff();  // disables the window during a long operation
  void fon();   // enables it again and gives it the focus
  void ResetFileList(int full);
  void UpdateSelectionTotals();
  void ClearSelectionTotals();
  void UpdateCloseButtonCaption();
  void HideStartupNotice();
  void ShowStartupNotice(const std::string& line1, const std::string& line2);
  void FocusListOrEditor();
  // Remembers WorkKey as the remembered key: " Remove key" replaces " Create key".
  void RememberKey();
  // Start-up: option flags of this window and the folders of its dialogs.
  void ApplyOptionFlags();
  void InitDefaultOutputFolder();
  // Shows rounds in ComboBox2 and keeps them in WipeRounds.
  void ApplyWipeRounds(uint16_t rounds);

  // --- The list view ----------------------------------------------------------
  void RefreshMainList(int how);
  int FocusedIndex() const;
  std::vector<int> SelectedIndexes() const;
  void SelectOnly(int index);
  void SelectAllItems();
  void ListView1DblClick();
  void BitBtnBackClick();
  void BitBtnSrchClick();
  void EditSrchChange();
  int JednakoweZaznaczone();

  // --- Commands of the list modes --------------------------------------------
  void BitBtn8Click();    // Exit / Clear / Close
  void BitBtnKeyClick();  // " Remove key"
  void BitBtn27Click();   // " Text Mode"
  void BitBtn28Click();   // " File Mode"
  void Button5Click();
  void CheckBox1Click();
  void CheckBox2Click();  // also "Wipe using"
  void ComboBox2Exit();
  void Image3Click();
  void LabelP5Click();

  void BitBtn1Click();     // ignore / remove
  void BitBtn7Click();     // clear
  void BitBtn5Click();     // select for decryption
  void BitBtn3377Click();  // overwrite
  void BitBtn3Click();     // overwrite from the keyboard or a double-click
  void BitBtn24Click();    // "Unselect" (files)
  void BitBtn23Click();    // "Select" (files)
  void BitBtn29Click();    // "Clear" (update)
  void BitBtn32Click();    // " Unselect All" (files)
  void BitBtn19Click();    // " Select All" (files)
  void BitBtn25Click();    // " Unselect All" (decryption)
  void BitBtn21Click();    // " Select All" (decryption)
  void BitBtn26Click();    // " Clear All" (update)
  void BitBtn22Click();    // " Update": the archive writer in update mode
  void BitBtn34Click();    // " Archive info"

  // --- Keys -------------------------------------------------------------------
  void ListView1KeyDown(TKeyStroke& Key);
  void EditSrchKeyDown(TKeyStroke& Key);
  void BitBtnSrchKeyDown(TKeyStroke& Key);
  void ComboBox2KeyDown(TKeyStroke& Key);
  // The right-click help text of a control in the current state ("" = none).
  std::string HelpTextOf(const QWidget* control) const;

  // --- Commands whose bodies live with their own units ------------------------
  void BitBtn11Click();    // " Select files ": the chooser
  void BitBtn12Click();    // " Open archive"
  void BitBtn13Click();    // " Encrypt to archive" and " Update"
  void BitBtn15Click();    // " Wipe"
  void BitBtn20Click();    // " Decrypt"
  void BitBtn30Click();    // " Create key"
  void BitBtn33Click();    // " Info": archive information window
  void BitBtn35Click();    // " Delete" archive
  void Button3Click();     // " Setup"
  void Button4Click();     // " Encrypt separately"
  void Button6Click();     // " Decrypt separately"
  void BitBtnHashClick();  // " Checksum"
  void BitBtnb0Click();    // " Book" (list modes)
  void BitBtnb1Click();
  void BitBtnb2Click();
  void BitBtnb22Click();
  void CloseBookToTextMode();
  // Text mode.
  void BitBtn2Click();
  void BitBtn4Click();
  void BitBtn6Click();
  void BitBtn9Click();
  void BitBtn10Click();
  void BitBtn17Click();
  void BitBtn18Click();
  void BitBtn31Click();
  void BitBtn36Click();
  void BitBtn37Click();
  void BitBtn38Click();
  void BitBtnCop1Click();
  void BitBtnCop2Click();
  void BitBtnCop3Click();
  void BitBtnCopKClick();
  void CheckBoxCopyClick();
  void CheckBoxSendClick();
  void CheckBoxSaveClick();
  void CheckBoxPasteClick();
  void CheckBoxLoadClick();
  void CheckBoxWrapClick();
  void ComboBox1Select();
  void Memo1KeyDown(TKeyStroke& Key);
  void Memo1Change();
  void SearchEditorText();  // " Search" in text mode
  // Encrypts or decrypts the editor's whole text in place (text/EncryptedText).
  void BitBtnEncrTxt();
  void BitBtnDecrTxt();
  // " Open file" with a dropped name instead of the dialog.
  void OpenDroppedTextFile(const std::string& path);
  // The editor's text as UTF-8 with '\n' line breaks, and back; setting it
  // drops the undo history, so no earlier form of the text stays behind.
  TSecretText EditorText() const;
  void SetEditorText(const TSecretText& Text);
  bool HaveTextToDecrypt = false;  // cleared when " Open file" brings no text

  // --- Book hooks of text mode ------------------------------------------------
  bool TextBookOpen() const;          // a book is open
  bool TextBookDocumentOpen() const;  // a book document is open in the editor
  void TextBookDocumentEdited();      // Memo1Change: the open document changed
  void TextBookCloseDocument();       // Ctrl+D: close the document when the book window agrees
  // The book's buttons as the mode and the book say; the editor's controls
  // for a book document (documentOpen) or for plain text.
  void ShowBookButtons();
  void BookDocumentLayout(bool documentOpen);
  // /OPENB at start-up and a book dropped on the window.
  void OpenBookAtStart(const std::string& path);
  bool OpenDroppedBook(const std::string& path);
  void ShowBookWindow();
  // Files dropped on the window, after the drop event has returned.
  void FormDropFiles(const std::vector<std::string>& Names);

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildControls();
  void ConnectHandlers();
  void SetEnglishTexts();
  void InstallKeyHandlers();
  void InstallHelpTexts();
  void RunSelectionCommand(TSelectionCommand command, bool allItems);
  void ShowDimmedTwins();
  void ShowModeControls(uint8_t mode);
  QSize LeastSizeOfModes();
  void SetColumnWidths();
  bool AnalyseFolderWithProgress(TFileListEntry& folder);
  void BuildModeTable();
  void InitTextMode();
  void SelectTextSubMode(int subMode);
  void ShowTextOptions(const TTextOptions& options);
  TTextOptions TextOptions() const;
  void TextOptionClicked(TTextOption option);
  void CopyToClipboard(const QString& text);
  void CopyEditorLine(int line);
  // The editor's characters as they are (no-break spaces and line separators
  // kept), its lines joined by '\n'.
  QString EditorCharacters() const;
  std::string DroppedTextFile_;  // the one dropped name " Open file" takes
  // The Exit / Clear / Close button's caption. A caption that would turn into
  // " Exit" under the resting pointer (the list emptied by the work the
  // user's last click started) keeps what it showed until the pointer
  // leaves, and a click meanwhile does nothing: a click meant for " Clear"
  // never ends the program.
  void ShowCloseCaption(const char* caption);
  void BitBtn8Clicked();
  bool ExitHeld_ = false;
  bool InMode(const QWidget* control, uint8_t mode) const;
  std::vector<QWidget*> ModeControls_[5];  // shown in each mode (index 1..4)
  std::vector<QWidget*> AllModeControls_;
  bool Shown_ = false;
  bool Closed_ = false;
  int MinWidth_ = 0;
  int MinHeight_ = 0;
};

extern TForm1* Form1;

// Says that a command is not part of this build yet; ends cleanly.
void CommandNotAvailable(const char* command);
