// What the program's decryption-location window and the stub's one share:
// original locations or a folder, the folder edit, Choose folder, "Open
// folder after decryption", Decrypt and Cancel, where the files go while
// original locations are ticked, their checks
// (archive/DecryptLocationRequest.h), keys and help texts. Each window adds
// its own controls, layout, captions and the folder it suggests.
#pragma once

#include <QDialog>

#include <string>

#include "archive/DecryptLocationRequest.h"
#include "dialogs/FileDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct TKeyStroke;

// Opens the folder the decrypted files went to, as "Open folder after
// decryption" asks; when nothing could open it, says so, and why.
void OpenDecryptedFolder(const std::string& folder);

class TDecryptLocationWindow : public QDialog {
  Q_OBJECT

public:
  explicit TDecryptLocationWindow(QWidget* parent = nullptr);

  QRadioButton* RadioButton1;  // "Decrypt to original locations"
  QRadioButton* RadioButton2;  // "Decrypt to folder:"
  QLineEdit* Edit1;
  QPushButton* BitBtn1;  // Choose folder
  QCheckBox* CheckBox1;  // Open folder after decryption
  QPushButton* BitBtn2;  // Decrypt
  QPushButton* BitBtn3;  // Cancel
  // "Decrypted files go to:" and the folders, whenever the archive keeps
  // them (RadioButton1 enabled): greyed out while RadioButton2 is ticked,
  // hidden for an archive without them. A folder too long for a line loses
  // its middle; the whole text is the control's hint.
  QLabel* OriginalFoldersText;
  TFileDialog FolderDialog;  // the folder browser

  // Runs the window for the decryption; true when the user chose Decrypt.
  bool Execute(TDecryptLocationRequest& request);

  virtual void FormShow() = 0;
  void RadioButton1Click();
  void RadioButton2Click();
  void Edit1Change();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

  // Keeps the edit handler from reacting to changes made by code.
  bool Guard = true;
  // The edit holds a folder the user typed or picked, not one the window proposed.
  bool UserFolder = false;

protected:
  void reject() override;
  // Puts a folder into the edit from code (a proposal, unless the caller says
  // otherwise afterwards through UserFolder).
  void SetEditText(const std::string& text);
  // At show: names where the files go when the archive keeps its original
  // locations, else nothing, and sizes the window for that. The window keeps
  // that size until it closes, whichever choice is ticked.
  void ShowWhereFilesGo();
  // Lays the window out for what it holds: the lines of OriginalFoldersText
  // when there are any, no room for them otherwise.
  virtual void FitToFolderLines() = 0;
  // Enter is Decrypt, Esc Cancel, Insert Choose folder; true when the stroke was one of them.
  bool LocationKeyDown(TKeyStroke& key);
  // The folder the window proposes now.
  virtual std::string ProposedFolder() const = 0;
  // The target folder the user chose, typed or had accepted.
  virtual void RememberTarget(const std::string&) {}
  // The controls that follow the choice of a folder (OriginalFoldersText
  // among them); nothing moves or resizes.
  virtual void UpdateEnabling() = 0;
  // The edit shows a folder the user typed or chose.
  virtual void FolderShown() {}
  // After the window has closed.
  virtual void Closed() {}
  TDecryptLocationRequest* Request = nullptr;
};
