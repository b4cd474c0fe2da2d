// The decryption-location window: original locations or a chosen folder, the
// default decryption folder, and whether to open the folder afterwards. The
// rules live in archive/DecryptLocationRequest.h; what it shares with the
// stub's window in archive/DecryptLocationWindow.h.
#pragma once

#include <string>

#include "archive/DecryptLocationWindow.h"
#include "dialogs/KeyMatcher.h"

class QStatusBar;

class TForm10 : public TDecryptLocationWindow {
  Q_OBJECT

public:
  explicit TForm10(QWidget* parent = nullptr);

  // Shared with the stub's window: RadioButton1, RadioButton2, Edit1,
  // BitBtn1 Choose folder, CheckBox1 Open folder after decryption, BitBtn2
  // Decrypt, BitBtn3 Cancel, OriginalFoldersText, FolderDialog.
  QCheckBox* CheckBox2;   // To default folder
  QPushButton* BitBtn4;   // Save default
  QStatusBar* StatusBar1;

  void FormShow() override;
  void Edit1Enter();
  void Edit1Exit();
  void CheckBox2Click();
  void BitBtn4Click();
  void FormKeyDown(TKeyStroke& key);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  std::string ProposedFolder() const override;
  void RememberTarget(const std::string& folder) override;
  void UpdateEnabling() override;
  void FitToFolderLines() override;
  void FolderShown() override;
  void Closed() override;
};

extern TForm10* Form10;
