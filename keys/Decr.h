// The key entry window: one key or several, typed, loaded from a key file or
// generated, for every operation that needs a key. It installs itself as the
// key request handler (keys/KeyRequest.h); the key entry steps themselves
// are TKeyEntry's.
#pragma once

#include "dialogs/WindowBase.h"  // Utf8Length
#include "keys/KeyEntryWindow.h"
#include "keys/KeyGenerator.h"  // the status line texts
#include "keys/KeyRequest.h"

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TKeyStroke;

class TForm6 : public TKeyEntryWindow {
  Q_OBJECT

public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  int32_t Tag = 0;  // the purpose; KeyTagConstantKey / KeyTagDontVerify on the way out

  // Shared with the stub's key input (keys/KeyEntryWindow.h): StaticText1,
  // Edit1, CheckBox1, BitBtn14 Next key, BitBtn7 Load key, BitBtn3 Cancel,
  // BitBtn2 Clear, BitBtn4 Open for decryption, StatusBar1.
  QPushButton* BitBtn9;   // Save key
  QPushButton* BitBtn12;  // Zoom key
  QLabel* Label_Priv;
  QCheckBox* CheckBoxKey;
  QPushButton* BitBtn6;  // Create random key
  QPushButton* BitBtn8;  // Don't verify
  QPushButton* BitBtn5;  // Open for update
  QPushButton* BitBtn1;  // OK

  // Shows the window for purpose Tag and hands back its outcome.
  TKeyRequestResult Request(int32_t Purpose);

  void FormShow();
  void FormClose() override;
  bool FormCanResize() const { return Sizing; }
  void BitBtn4Click();
  void BitBtn5Click();
  void BitBtn8Click();
  void BitBtn9Click();
  void BitBtn12Click();
  void BitBtn6Click();
  void CheckBoxKeyClick();
  void KeyDown(TKeyStroke& Key);
  void Label_PrivClick();

  // Window state.
  bool ShowInProgress = false;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void AfterStep(TKeyStep Step) override;
  void FocusAccept() override;

private:
  bool Sizing = false;
};

extern TForm6* Form6;

// The private-mode explanation (label click and right-click help).
extern const char* const PrivateModeInfo;

// Creates the key entry window (once) and installs it as the key request
// handler; DestroyKeyWindows removes it again.
void CreateKeyWindows();
void DestroyKeyWindows();
