// The key entry window: one key or several, typed, loaded from a key file or
// generated, for every operation that needs a key. It installs itself as the
// key request handler (keys/KeyRequest.h); the key entry steps themselves
// are TKeyEntry's.
#pragma once

#include "dialogs/WindowBase.h"  // Utf8Length
#include "keys/KeyGenerator.h"  // the status line texts
#include "keys/KeyRequest.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TKeyStroke;

class TForm6 : public QDialog {
  Q_OBJECT

public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  int32_t Tag = 0;  // the purpose; KeyTagConstantKey / KeyTagDontVerify on the way out

  QLabel* StaticText1;
  QLineEdit* Edit1;
  QCheckBox* CheckBox1;
  QPushButton* BitBtn14;  // Next key
  QPushButton* BitBtn7;   // Load key
  QPushButton* BitBtn9;   // Save key
  QPushButton* BitBtn12;  // Zoom key
  QLabel* Label_Priv;
  QCheckBox* CheckBoxKey;
  QPushButton* BitBtn3;  // Cancel
  QPushButton* BitBtn2;  // Clear
  QPushButton* BitBtn6;  // Create random key
  QPushButton* BitBtn8;  // Don't verify
  QPushButton* BitBtn5;  // Open for update
  QPushButton* BitBtn4;  // Open for decryption
  QPushButton* BitBtn1;  // OK
  QLabel* StatusBar1;

  // Shows the window for purpose Tag and hands back its outcome.
  TKeyRequestResult Request(int32_t Purpose);

  void FormShow();
  void FormClose();
  bool FormCanResize() const { return Sizing; }
  void BitBtn1Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void BitBtn14Click();
  void BitBtn3Click();
  void BitBtn8Click();
  void BitBtn2Click();
  void BitBtn7Click();
  void BitBtn9Click();
  void BitBtn12Click();
  void BitBtn6Click();
  void Edit1Change();
  void CheckBox1Click();
  void CheckBoxKeyClick();
  void KeyDown(TKeyStroke& Key);
  void Label_PrivClick();

  // Window state.
  bool KeyInEdit = true;
  bool AcceptedFlag = false;
  bool ShowInProgress = false;
  bool TextGuard = false;
  TKeyEntry Entry;

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SetStatus(const std::string& Text);
  void NoDataStatus();
  void TakeEditKey();
  void SetEditText(std::string_view Text);
  void AfterStep(TKeyStep Step);
  void CloseWith(bool Accepted);
  void FocusAccept();
  bool Sizing = false;
  bool Closing = false;
};

extern TForm6* Form6;

// The private-mode explanation (label click and right-click help).
extern const char* const PrivateModeInfo;

// Creates the key entry window (once) and installs it as the key request
// handler; DestroyKeyWindows removes it again.
void CreateKeyWindows();
void DestroyKeyWindows();
