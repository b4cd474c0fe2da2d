// The main window's archive writer and archive deletion: " Encrypt to
// archive" / " Update", " Archive info" and " Delete". The handlers read the window's options
// and the open archive, run the work below the windows, and put the window
// back in the state the outcome calls for.
#include <QCheckBox>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <iterator>

#include "archive/DeleteArchive.h"
#include "archive/OpenArchive.h"
#include "archive/WriteArchive.h"
#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"

void TForm1::BitBtn13Click() {
  const bool update = MainMode == modeUpdate;
  if (!update && !BitBtn13->isEnabled()) return;
  TArchiveWriteJob job;
  job.Mode = update ? writeUpdate : writeNew;
  job.Compress = CheckBox2->isChecked();
  job.WipeRounds = CheckBox3->isEnabled() && CheckBox3->isChecked() ? WipeRounds : -1;
  job.ChangeKey = update && CheckBox1->isChecked();
  job.KeyRemembered = KeyRemembered;
  if (update) TakeOpenArchive(job, OpenArchive, OpenArchiveKey);
  foff();
  const TArchiveWriteOutcome outcome = WriteArchive(job);
  fon();
  if (outcome.KeyRemembered) {
    // The writer left the typed key in RememberedKey; the window takes it
    // over the usual way.
    std::copy(std::begin(RememberedKey), std::end(RememberedKey), std::begin(WorkKey));
    RememberKey();
    WipeBytes(WorkKey, sizeof WorkKey);
  }
  if (outcome.KeepList) {
    RefreshMainList(1);
  } else {
    // A finished run leaves no archive open.
    ClearOpenArchiveState();
    ResetArchiveState();
    CheckBox2->setChecked(false);
    ResetFileList(1);
  }
  CheckBox3->setChecked(false);
  FocusListOrEditor();
}

void TForm1::BitBtn33Click() {
  if (MainMode != modeDecrypt && MainMode != modeUpdate) return;
  ShowArchiveInfo(DescribeOpenArchive(OpenArchive));
  ListView1->setFocus();
}

void TForm1::BitBtn35Click() {
  if (MainMode != modeDecrypt && MainMode != modeUpdate) return;
  const TArchiveInfo info = DescribeOpenArchive(OpenArchive);
  if (DeleteArchiveVolumes(info) == daDeclined) {
    ListView1->setFocus();
    return;
  }
  // The archive is closed whatever the outcome.
  ClearOpenArchiveState();
  ResetArchiveState();
  ResetFileList(1);
  ListView1->setFocus();
}
