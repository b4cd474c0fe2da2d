// The self-decrypting program's decryption-location window: original
// locations (when the archive keeps them) or a folder, suggested as the
// program's folder + "/Decrypt". It installs itself as the decryption's
// location dialog; its checks are the program's (archive/DecryptLocationRequest.h).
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

namespace Sfx {

class TForm10 : public QDialog {
  Q_OBJECT

public:
  explicit TForm10(QWidget* parent = nullptr);

  QRadioButton* RadioButton1;  // original locations
  QRadioButton* RadioButton2;  // folder
  QLineEdit* Edit1;
  QPushButton* BitBtn1;  // Choose folder
  QPushButton* BitBtn2;  // Decrypt
  QPushButton* BitBtn3;  // Cancel
  QCheckBox* CheckBox1;  // Open folder after decryption
  QLabel* StatusBar1;
  TFileDialog FolderDialog;

  // Runs the window for the decryption; true when the user chose Decrypt.
  bool Execute(TDecryptLocationRequest& request);
  std::string SuggestedFolder;  // the program's folder + "/Decrypt"

  void FormShow();
  void UpdateDim();
  void RadioButton1Click();
  void RadioButton2Click();
  void Edit1Change();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void KeyDown(TKeyStroke& key);

protected:
  void reject() override;

private:
  TDecryptLocationRequest* Request = nullptr;
  void SetEditText(const std::string& text);
  bool Guard = false;
};

extern TForm10* Form10;

}  // namespace Sfx
