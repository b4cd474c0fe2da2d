// The archive information window: file, type, volume files, sizes,
// compression, stored locations and comment of one archive. Its texts come
// from DescribeArchive (archive/ArchiveInfoRequest.h).
#pragma once

#include <QDialog>

#include "archive/ArchiveInfoRequest.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TForm12 : public QDialog {
  Q_OBJECT

public:
  explicit TForm12(QWidget* parent = nullptr);

  QLabel* StaticText14;  // the delete command's warning
  QLabel* StaticText1;
  QLineEdit* Edit1;
  QLabel* StaticText12;
  QLabel* StaticText13;
  QLabel* StaticText4;
  QLabel* StaticText5;
  QLabel* StaticText10;
  QPlainTextEdit* Memo1;
  QLabel* StaticText2;
  QLabel* StaticText3;
  QLabel* StaticText8;
  QLabel* StaticText9;
  QLabel* StaticText6;
  QLabel* StaticText7;
  QLabel* StaticText15;
  QLabel* StaticText16;
  QLabel* StaticText11;
  QPlainTextEdit* Memo2;
  QPushButton* BitBtn1;

  // Shows the window modally for one archive.
  void Execute(const TArchiveInfo& info);

  void FormShow(const TArchiveInfo& info);
  void BitBtn1Click();

protected:
  void reject() override;
};

extern TForm12* Form12;
