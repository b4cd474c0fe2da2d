// The settings and documents window: the default folder, the wipe rounds and
// the option flags 1-15, saved when the window is closed with changes; and the
// documentation beside the program.
#pragma once

#include "mainwindow/SetupFlags.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TForm11 : public QDialog {
  Q_OBJECT

public:
  explicit TForm11(QWidget* parent = nullptr);

  QLabel* Image1;  // product picture
  QLabel* Image2;  // product name
  QLabel* Label3;  // web address
  QLabel* StaticText8;
  QLineEdit* Edit2;  // default folder
  QPushButton* BitBtn2;  // folder dialog
  QPushButton* Button2;  // "Reset"
  QLabel* StaticText5;
  QComboBox* ComboBox1;  // documentation
  QPushButton* Button1;  // "Show"
  QPushButton* Button5;  // "User's manual"
  QPushButton* Button6;  // "Support  [www]"
  QPushButton* Button7;  // "Parameter list"
  QCheckBox* CheckBox1;  // "Full screen"
  QLabel* StaticText6;
  QRadioButton* RadioButton21;  // "File Mode"
  QRadioButton* RadioButton22;  // "Text Mode"
  QLabel* StaticText3;
  QRadioButton* RadioButton1;  // "Email"
  QRadioButton* RadioButton2;  // "File"
  QRadioButton* RadioButton3;  // "Chat"
  QRadioButton* RadioButton4;  // "Text"
  QLabel* StaticText7;
  QRadioButton* RadioButton11;  // "128"
  QRadioButton* RadioButton12;  // "256"
  QRadioButton* RadioButton13;  // "512"
  QLabel* StaticText9;
  QCheckBox* CheckBox2;   // "Self-decrypting (exe)"
  QCheckBox* CheckBox3;   // "Save original locations"
  QCheckBox* CheckBox4;   // "Encrypt separately - to other folder"
  QCheckBox* CheckBox6;   // "Decrypt to original locations"
  QCheckBox* CheckBox5;   // "Remember key"
  QCheckBox* CheckBox7;   // "Wrap text"
  QLabel* StaticText10;
  QLineEdit* Edit1;       // wipe rounds
  QCheckBox* CheckBox8;   // "Open folder after decryption"
  QCheckBox* CheckBox9;   // "Decrypt to default folder"
  QCheckBox* CheckBox10;  // "Operation report"
  QPushButton* BitBtn1;   // " Close  [Esc]"

  // A control was touched since the window was shown.
  bool Changed = false;

  void FormShow();
  void BitBtn1Click();  // close, applying the changes
  void Button2Click();  // reset to the default flags
  void BitBtn2Click();  // folder dialog
  void Button1Click();  // show the chosen document
  void Button5Click();  // user's manual
  void Button6Click();  // support page
  void Button7Click();  // parameter list
  void Image1Click();   // also Image2, Label3
  void Apply();

  // The controls as values, and back.
  TSetupChoices Choices() const;
  void ShowChoices(const TSetupChoices& choices);

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OpenDocument(const std::string& name);
  bool Loading_ = false;
};

extern TForm11* Form11;
