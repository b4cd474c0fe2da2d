// The decryption-location window: original locations or a chosen folder, the
// default decryption folder, and whether to open the folder afterwards. The
// rules live in archive/DecryptLocationRequest.h; this window shows them.
#pragma once

#include <QDialog>

#include <string>

#include "archive/DecryptLocationRequest.h"
#include "dialogs/FileDialog.h"
#include "dialogs/KeyMatcher.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

class TForm10 : public QDialog {
  Q_OBJECT

public:
  explicit TForm10(QWidget* parent = nullptr);

  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QLineEdit* Edit1;
  QPushButton* BitBtn1;
  QCheckBox* CheckBox2;
  QPushButton* BitBtn4;
  QCheckBox* CheckBox1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QLabel* OriginalFoldersText;  // where the files go while RadioButton1 is ticked
  QStatusBar* StatusBar1;
  TFileDialog FolderDialog;  // the folder browser

  // Runs the window for the decryption; true when the user chose " Decrypt".
  bool Execute(TDecryptLocationRequest& request);

  void FormShow();
  void RadioButton1Click();
  void RadioButton2Click();
  void Edit1Change();
  void Edit1Enter();
  void Edit1Exit();
  void CheckBox2Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void FormKeyDown(TKeyStroke& key);

  // Keeps the edit handler from reacting to changes made by code.
  bool Guard = true;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

private:
  TDecryptLocationRequest* Request = nullptr;
  void UpdateEnabling();
  void SetEditText(const std::string& text);
  void KeepChoices();
};

extern TForm10* Form10;
