// The key generator window: random keys from mouse movements over a capture
// panel, keys typed and rated, break-time estimates, and (standalone) saving,
// next key and joining of keys. The decisions are in keys/KeyGenerator.h.
#pragma once

#include "keys/KeyGenerator.h"

#include <QDialog>
#include <QFrame>

#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
struct TKeyStroke;

// Help texts the key entry window shares.
extern const char* const SaveKeyHelp;
extern const char* const StatusLineHelp;

class TForm3;

// The mouse capture area; its moves go to TForm3::Panel1MouseMove.
class TCapturePanel : public QFrame {
  Q_OBJECT
public:
  explicit TCapturePanel(TForm3* form, QWidget* parent);

protected:
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  TForm3* Form;
};

class TForm3 : public QDialog {
  Q_OBJECT

public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  bool Standalone = false;  // role: standalone, or called from the key entry window

  QLabel* StaticText1;
  QLineEdit* Edit1;
  QCheckBox* CheckBox1;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QLabel* StaticText3;
  QLineEdit* Edit2;
  QWidget* UpDown2;
  QToolButton* UpDown2Up;
  QToolButton* UpDown2Down;
  QLabel* StaticText5;
  QPushButton* Button2;  // 128
  QPushButton* Button1;  // 256
  QPushButton* Button3;  // 512
  QGroupBox* GroupBox1;
  QCheckBox* CheckBox4;
  QCheckBox* CheckBox5;
  QCheckBox* CheckBox6;
  QPushButton* BitBtn6;   // Generate key
  QPushButton* BitBtn18;  // Cancel (generation)
  QPushButton* BitBtn11;  // Enter key
  QPushButton* BitBtn17;  // OK (keyboard entry)
  QPushButton* BitBtn9;   // Cancel (keyboard entry)
  QPushButton* BitBtn7;   // Load key
  TCapturePanel* Panel1;
  QProgressBar* ProgressBar1;
  QLabel *StaticText22, *StaticText25, *StaticText24, *StaticText26, *StaticText6, *StaticText8;
  QLabel* StaticText2;
  QLineEdit* Edit8;
  QPushButton* BitBtn5;   // Save key
  QPushButton* BitBtn12;  // Zoom key
  QPushButton* BitBtn14;  // Next key
  QPushButton* BitBtn1;   // Join keys
  QPlainTextEdit* Memo2;
  QPushButton* BitBtn2;  // OK
  QPushButton* BitBtn3;  // Reset
  QPushButton* BitBtn4;  // Cancel
  QLabel* Image1;
  QLabel* StatusBar1;

  TKeyGenerator Generator;
  bool AcceptedFlag = false;

  void FormShow();
  void FormClose();
  bool FormCanResize() const { return Sizing; }
  void BitBtn6Click();
  void Panel1MouseMove(int X, int Y);
  void BitBtn11Click();
  void Edit1Change();
  void CheckBox1Click();
  void UpDown2Click(bool Up);
  void Edit2Exit();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void CheckBox4Click();
  void CheckBox4Exit();
  void ButtonsOff();
  void ButtonsOn();
  void BitBtn14Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn12Click();
  void BitBtn7Click();
  void BitBtn5Click();
  void KeyDown(TKeyStroke& Key);
  void Image1Click();

  // "Key" status text and the break-time lines.
  void ShowBreakTimeLines(int32_t Bits);
  bool KeyboardEntry() const;

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void SetStatus(const std::string& Text);
  void SetKeySize(int Bytes);
  void ClearStamps();
  void ShowKeyIfAsked();
  void ToIdle();
  void SetIdleControls(bool Enabled);
  void SetEditText(std::string_view Text);
  bool Sizing = false;
  bool Closing = false;
  QMetaObject::Connection FocusWatch;
};

extern TForm3* Form3;

// Shows the generator modally (creating it on first use): called from the
// key entry window, or standalone. Returns 1 when a key was handed over.
int RunKeyGenerator(bool Standalone);
void DestroyKeyGenerator();
