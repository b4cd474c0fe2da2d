// The information window: long texts (help, summaries, failure lists, the
// command-line help) in a read-only box, and the checksum report with save,
// compare and copy.
#pragma once

#include "dialogs/FileDialog.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// State of the unit.
extern bool MouseEntered;   // the mouse has been over the window's text or controls
extern bool SizingAllowed;  // the window sets its own size only while showing
// The report of the checksum command: the checksum line and the text after it.
extern std::string ReportChecksum;
extern std::string ReportBody;
extern std::string ReportCompare;   // result block of the last comparison
extern std::string ReportSaveName;  // last name saved to (proposed by the save dialog)
extern std::string ReportLoadName;  // last name compared with
void ResetInfoState();

// Shows text in the information window, in the mode its Tag was set to, and
// returns when the window is closed (which sets Tag back to 0).
void ShowInfoText(const std::string& text);

class TForm4 : public QDialog {
  Q_OBJECT

public:
  explicit TForm4(QWidget* parent = nullptr);

  // Mode: 0 normal, 1 normal with Copy, 3 checksum report, 4 plain (close button only).
  int Tag = 0;

  QPlainTextEdit* m1;
  QLabel* Panel1;  // the hover-to-close target
  QPushButton* Button1;
  QCheckBox* CheckBox1;  // "Auto close"
  QCheckBox* CheckBox2;  // "Don't show this again", shown by the start-up help only
  QPushButton* BtnKopiuj;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QPushButton* ButtonNil;
  TFileDialog SaveDialog1;
  TFileDialog OpenDialog1;

  // The window side of ShowInfoText.
  void ShowText(const std::string& text);

  void FormShow();
  bool FormCanResize() const;
  void FormMouseMove();
  void Panel1MouseMove();
  void CheckBox1Click();
  void Button1Click();
  void m1KeyDown(int key);
  void FormClose();
  void BtnKopiujClick();
  void Button4Click();
  void Button5Click();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  void SetMemo(const std::string& text);
  void FocusButton7();
};

extern TForm4* Form4;
