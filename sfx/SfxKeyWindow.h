// The self-decrypting program's key input: one key or several, typed or
// loaded from a key file, folded into WorkKey to open the archive. No private
// mode, no generator, no remembered key.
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

namespace Sfx {

inline constexpr const char* DotKeyMessage = "'.' (full-stop / period) cannot be a key";

class TForm6 : public QDialog {
  Q_OBJECT

public:
  explicit TForm6(QWidget* parent = nullptr);

  QLabel* StaticText1;
  QLineEdit* Edit1;
  QCheckBox* CheckBox1;   // Show key
  QPushButton* BitBtn7;   // Load key
  QPushButton* BitBtn2;   // Clear
  QPushButton* BitBtn4;   // Open
  QPushButton* BitBtn14;  // Next key
  QPushButton* BitBtn3;   // Cancel
  QLabel* StatusBar1;

  // Shows the window; Accepted when WorkKey holds the key.
  TKeyRequestResult Request(int32_t Purpose);

  void FormShow();
  void FormClose();
  void Edit1Change();
  void BitBtn1Click();  // accept (Open and Enter)
  void BitBtn14Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn7Click();
  void CheckBox1Click();
  void KeyDown(TKeyStroke& key);

  bool KeyInEdit = true;  // typing mode: the key is the edit's text
  bool AcceptedFlag = false;
  TKeyEntry Entry;

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void SetStatus(const std::string& text);
  void NoDataStatus();
  void TakeEditKey();
  void SetEditText(std::string_view text);
  bool RefuseDotKey();
  void AfterStep(TKeyStep step);
  bool TextGuard = false;
  bool Closing = false;
};

extern TForm6* Form6;

}  // namespace Sfx
