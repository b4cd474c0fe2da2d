// The self-decrypting program's decryption-location window: original
// locations (when the archive keeps them) or a folder, suggested as the
// program's folder + "/Decrypt". It installs itself as the decryption's
// location dialog; what it shares with the program's window is in
// archive/DecryptLocationWindow.h.
#pragma once

#include <string>

#include "archive/DecryptLocationWindow.h"

class QLabel;

namespace Sfx {

class TForm10 : public TDecryptLocationWindow {
  Q_OBJECT

public:
  explicit TForm10(QWidget* parent = nullptr);

  // The controls (archive/DecryptLocationWindow.h): RadioButton1 original
  // locations, RadioButton2 folder, Edit1, BitBtn1 Choose folder, BitBtn2
  // Decrypt, BitBtn3 Cancel, CheckBox1 Open folder after decryption,
  // OriginalFoldersText where the files go.
  QLabel* StatusBar1;
  std::string SuggestedFolder;  // the program's folder + "/Decrypt"

  void FormShow() override;
  void UpdateDim();
  void KeyDown(TKeyStroke& key);

protected:
  std::string ProposedFolder() const override { return SuggestedFolder; }
  void UpdateEnabling() override { UpdateDim(); }
  void FitToFolderLines() override;
};

extern TForm10* Form10;

}  // namespace Sfx
