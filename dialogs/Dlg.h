// The message dialog: one modal window for every question and notice. The
// caller's side (ShowMessageDialog, LastButton, DefaultButton) is in
// dialogs/UserInterface.h; this is the window behind it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;

class TForm7 : public QDialog {
  Q_OBJECT

public:
  explicit TForm7(QWidget* parent = nullptr);

  QLabel* Label1;
  // A text too high for the screen: Label1 holds its first lines, LabelMiddle
  // the lines that scroll in TextView, LabelEnd its last lines.
  QScrollArea* TextView;
  QLabel* LabelMiddle;
  QLabel* LabelEnd;
  QLabel* ImgError;
  QLabel* ImgUwaga;
  QLabel* ImgInfo;
  QLabel* ImgPyt;
  QPushButton* BtnRetry;
  QPushButton* BtnContinue;
  QPushButton* BtnOK;
  QPushButton* BtnYes;
  QPushButton* BtnYesAll;
  QPushButton* BtnNo;
  QPushButton* BtnNoAll;
  QPushButton* BtnBreak;
  QPushButton* BtnIgnore;
  QPushButton* BtnCancel;
  QPushButton* BtnHelp;

  // Lays the dialog out for text, button set and kind, runs it modally and
  // returns the pressed button's bit.
  int32_t Execute(const std::string& text, int32_t buttons, int32_t kind);

  QPushButton* ButtonOf(int32_t bit) const;
  int32_t ModalResult = 0;  // the answer of the running call, 0 while none
  int32_t Buttons = 0;      // the set of the running call

  void BtnOKClick();
  void BtnRetryClick();
  void BtnYesClick();
  void BtnYesAllClick();
  void BtnNoClick();
  void BtnNoAllClick();
  void BtnCancelClick();
  void BtnHelpClick();
  void BtnBreakClick();
  void BtnIgnoreClick();
  void BtnContinueClick();
  void BtnKeyDown(int key);
  void FormCloseQuery(bool& CanClose);
  void FormClose();

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  QPushButton* Ordered[11];  // the buttons in their left-to-right order
  void Press(int32_t bit);
  void Arrange(const std::string& text, int32_t kind);
};

// Created with the other common dialogs (dialogs/WindowInterface.h).
extern TForm7* Form7;
