// The self-decrypting program's key input: one key or several, typed or
// loaded from a key file, folded into WorkKey to open the archive. No private
// mode, no generator, no remembered key.
#pragma once

#include "keys/KeyEntryWindow.h"

struct TKeyStroke;

namespace Sfx {

inline constexpr const char* DotKeyMessage = "'.' (full-stop / period) cannot be a key";

class TForm6 : public TKeyEntryWindow {
  Q_OBJECT

public:
  explicit TForm6(QWidget* parent = nullptr);

  // The controls (keys/KeyEntryWindow.h): StaticText1, Edit1, CheckBox1 Show
  // key, BitBtn7 Load key, BitBtn2 Clear, BitBtn4 Open, BitBtn14 Next key,
  // BitBtn3 Cancel, StatusBar1.

  // Shows the window; Accepted when WorkKey holds the key.
  TKeyRequestResult Request(int32_t Purpose);

  void FormShow();
  void KeyDown(TKeyStroke& key);

protected:
  void showEvent(QShowEvent* event) override;
  bool RefuseKey() override;
};

extern TForm6* Form6;

}  // namespace Sfx
