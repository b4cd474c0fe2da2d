// The save-archive window: name, kind, volume size, original locations and
// comment of the archive the writer creates or updates. The rules live in
// archive/SaveArchiveRequest.h; this window shows them.
#pragma once

#include <QDialog>

#include <string>

#include "archive/SaveArchiveRequest.h"
#include "dialogs/KeyMatcher.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

class TForm9 : public QDialog {
  Q_OBJECT

public:
  explicit TForm9(QWidget* parent = nullptr);

  QLabel* StaticText1;
  QLineEdit* Edit1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn4;
  QPushButton* BitBtn5;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton3;
  QLabel* StaticText2;
  QComboBox* ComboBox1;
  QLineEdit* Edit2;
  QCheckBox* CheckBox2;
  QLabel* StaticText10;
  QPlainTextEdit* Memo1;
  QLabel* StaticText4;
  QLabel* StaticText5;
  QLabel* StaticText6;
  QLabel* StaticText7;
  QLabel* StaticText8;
  QLabel* StaticText9;
  QLabel* StaticText11;
  QLabel* StaticText12;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QStatusBar* StatusBar1;
  TFileDialog& SaveDialog1 = ArchiveSaveDialog;

  // Runs the window for the writer; true when the user accepted.
  bool Execute(TSaveArchiveRequest& request);

  void FormShow();
  void ShowFileSystem(const std::string& path);
  void ShowDriveLines(const std::string& path);
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void RadioButton1Click();
  void ComboBox1Change(int index);
  void Edit2Change();
  void Edit2Enter();
  void Edit2Exit();
  void Edit1Exit();
  void FormKeyDown(TKeyStroke& key);

  double VolumeSizeMB = UnsplitVolumeSizeMB;  // the size Edit2 shows

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

private:
  TSaveArchiveRequest* Request = nullptr;
  void ShowKeyNote(TKeyNote note);
  std::string NameText() const;
};

extern TForm9* Form9;
