// The main window's open-archive and decrypt commands: they read the window's
// state, run the opener or the decryption, and show the outcome.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <cstring>

#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationWindow.h"
#include "archive/OpenArchive.h"
#include "engine/ArchiveHeader.h"
#include "engine/SecretWipe.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"

// Asks before leaving an archive that is open in decrypt or update mode. It then runs the opener,
// and on success copies the opened archive's key, name, comment and traits into the window and
// switches the list mode.
void TForm1::BitBtn12Click() {
  HideStartupNotice();
  CountSelectionTotals();
  const bool chosen = SelectionTotals.Count[selDecrypt] > 0;
  // Marks for removal, overwriting or qualification are the update's unfinished work; with the
  // decrypt marks they decide what the close question says.
  const bool pending = SelectionTotals.Count[selRemove] + SelectionTotals.Count[selOverwrite] +
                           SelectionTotals.Count[selQualified] >
                       0;
  if ((MainMode == modeDecrypt || MainMode == modeUpdate) &&
      !ConfirmArchiveClose(MainMode, chosen, DecryptedSinceOpen, pending)) {
    ListView1->setFocus();
    return;
  }
  // Without a remembered key, no remembered open mode is kept either.
  if (!KeyRemembered) RememberedOpenMode = 0;

  TOpenCommand command;
  if (OpenSwitch == switchOpenArchive) command.PresetPath = OpenSwitchFile;
  // A queued path takes precedence over the command-line file and is cleared, so it is used only
  // once.
  if (!ArchiveToOpen.empty()) command.PresetPath = std::move(ArchiveToOpen);
  ArchiveToOpen.clear();
  command.KeyRemembered = KeyRemembered;
  command.RememberedMode = RememberedOpenMode;
  // Given to the opener to empty the window's archive state, its compression box and the list.
  command.OnReset = [this] {
    ClearOpenArchiveState();
    CheckBox2->setChecked(false);
    ResetFileList(1);
  };
  const int32_t result = RunOpenCommand(command);
  if (result != ocOpened) {
    FocusListOrEditor();
    return;
  }
  RememberedOpenMode = command.RememberedModeOut;
  if (command.RememberNow) RememberKey();

  // WorkKey holds the key the opener used. The decrypt command passes this copy to DecryptArchive,
  // which copies it back into WorkKey and then wipes WorkKey.
  std::memcpy(OpenArchiveKey, WorkKey, sizeof OpenArchiveKey);
  ArchiveName = OpenArchive.Path;
  ArchiveComment = OpenArchive.Comment;
  ArchiveHasLocations = OpenArchive.FullPaths;
  ArchiveVolumeSize = OpenArchive.VolumeSize;
  ArchiveOpenForUpdate = command.Mode == OpenForUpdate;
  DecryptedSinceOpen = false;
  SetMainListMode(command.Mode == OpenForUpdate ? modeUpdate : modeDecrypt);

  // The location controls are enabled only for an archive that records full paths.
  BitBtn3->setEnabled(ArchiveHasLocations);
  if (!PopupMenu3->actions().isEmpty()) PopupMenu3->actions().front()->setEnabled(ArchiveHasLocations);
  ComboBox2->setEnabled(false);
  StaticText1->setEnabled(false);
  ClearSelectionTotals();
  CheckBox2->setChecked(ArchiveCompressed);
  RefreshMainList(1);
  ListView1->setFocus();
}

void TForm1::BitBtn20Click() {
  // Runs only in decrypt mode with the button enabled, so a key-triggered call does nothing
  // otherwise.
  if (!BitBtn20->isEnabled() || MainMode != modeDecrypt) return;
  HideStartupNotice();
  foff();
  const TDecryptResult result = DecryptArchive(OpenArchive, OpenArchiveKey);
  fon();
  // Ran is false when decryption never began (no memory, the location dialog cancelled, or a
  // folder refused), so the "decrypted since open" flag stays as it was.
  if (!result.Ran) {
    ListView1->setFocus();
    return;
  }
  // Lets the close question know that something was decrypted from this archive.
  DecryptedSinceOpen = true;
  ListView1->setFocus();
  if (!result.OpenFolder.empty()) OpenDecryptedFolder(result.OpenFolder);
}
