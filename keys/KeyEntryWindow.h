// What the program's key entry window and the self-decrypting program's key
// input share: the key edit with its "Show key" box and status line, Next
// key, Load key, Clear, Cancel and Open, the steps of a key entry
// (keys/KeyRequest.h) and how the window ends. Each window adds its own
// buttons, layout, captions and key table.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

#include "keys/KeyRequest.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TKeyStroke;

class TKeyEntryWindow : public QDialog {
  Q_OBJECT

public:
  explicit TKeyEntryWindow(QWidget* parent = nullptr);

  QLabel* StaticText1;    // the key's status line
  QLineEdit* Edit1;       // the key
  QCheckBox* CheckBox1;   // Show key
  QPushButton* BitBtn14;  // Next key
  QPushButton* BitBtn7;   // Load key
  QPushButton* BitBtn3;   // Cancel
  QPushButton* BitBtn2;   // Clear
  QPushButton* BitBtn4;   // Open (for decryption)
  QLabel* StatusBar1;

  bool KeyInEdit = true;  // typing mode: the key is the edit's text
  bool AcceptedFlag = false;
  TKeyEntry Entry;

  void BitBtn1Click();   // accept the key
  void BitBtn14Click();  // next key
  void BitBtn2Click();   // clear
  void BitBtn3Click();   // cancel
  void BitBtn7Click();   // load key
  void Edit1Change();
  void CheckBox1Click();
  virtual void FormClose();
  void done(int result) override;

protected:
  // Starts a showing: nothing accepted, the first key empty.
  void BeginShow(int32_t purpose);
  void SetStatus(const std::string& text);
  void NoDataStatus();
  void SetEditText(std::string_view text);
  void TakeEditKey();
  // True when the key just taken may not be used (the window then stays).
  virtual bool RefuseKey() { return false; }
  virtual void AfterStep(TKeyStep step);
  // Where the focus goes once a key was loaded from a file.
  virtual void FocusAccept();
  // The keys both windows know: a key with a virtual-key code from 48 to 126
  // (VirtualKeyCode) and no modifier focuses the edit; Ctrl + Enter is Next
  // key, Esc Cancel, Shift + Esc Clear, Insert Load key; Enter and Esc never
  // reach the edit. True when nothing is left for the window's own keys.
  bool SharedKeyDown(TKeyStroke& k);
  bool TextGuard = false;

private:
  bool Closing = false;
};
