// The main window's commands on the selected files: "Encrypt separately",
// "Decrypt separately", "Wipe" and "Checksum". In the window they ask their
// opening questions and the key; from the command line they take both from
// there and leave their outcome in CommandLineSucceeded. The work itself is
// in the units below the windows.
#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <iterator>

#include "app/CommandLine.h"
#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/Checksum.h"
#include "archive/SeparateFiles.h"
#include "archive/Wipe.h"
#include "dialogs/Info.h"
#include "dialogs/UserInterface.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/SelDirUnit.h"

namespace {

bool OperationReport() { return OptionFlag(15) == '1'; }

void RememberKeyWithMessage(TForm1& form) {
  form.RememberKey();
  ShowMessageDialog(KeyRememberedMessage, mbOK, mkInformation);
}

// The window's way to a job: opening question, key, target folder. False
// when the user stopped on the way (the key is zero then).
bool SeparateJobFromWindow(TForm1& form, bool decrypt, TSeparateJob& job) {
  job.Rounds = form.CheckBox3->isChecked() ? WipeRounds : -1;
  job.Report = OperationReport();
  if (!ConfirmSeparate(decrypt, job.Rounds)) return false;
  if (KeyRemembered) {
    std::copy(std::begin(RememberedKey), std::end(RememberedKey), std::begin(WorkKey));
    if (!decrypt && !MakeEncryptionVector()) return false;
  } else {
    const TKeyRequestResult key = decrypt ? RequestKey(KeyTagDecryptSeparate) : RequestConfirmedKey(KeyTagEncryptSeparate);
    if (!key.Accepted) return false;
    // A decryption key is kept only once it opened a file.
    if (key.RememberKey && decrypt)
      job.KeyAccepted = [&form] {
        if (!KeyRemembered) RememberKeyWithMessage(form);
      };
    else if (key.RememberKey)
      RememberKeyWithMessage(form);
  }
  return !form.CheckBoxSep->isChecked() || ChooseSeparateTarget(decrypt, job.TargetFolder);
}

void RunSeparate(TForm1& form, bool decrypt) {
  TSeparateJob job;
  if (CommandLineMode) {
    job = SeparateJobFromCommandLine(decrypt);
  } else {
    if (!(decrypt ? form.Button6 : form.Button4)->isEnabled()) return;
    if (!SeparateJobFromWindow(form, decrypt, job)) {
      WipeBytes(WorkKey, sizeof WorkKey);
      form.FocusListOrEditor();
      return;
    }
  }
  form.foff();
  const int result = decrypt ? DecryptSeparately(job) : EncryptSeparately(job);
  if (CommandLineMode) CommandLineSucceeded = result == sfDone && CommandLineWorkDone(job.Rounds >= 0);
  form.fon();
  if (result == sfDone || result == sfSourcesLeft || result == sfWithErrors) form.ResetFileList(1);
  else if (result == sfNoMemory) form.ResetFileList(0);
}

}  // namespace

void TForm1::Button4Click() { RunSeparate(*this, false); }

void TForm1::Button6Click() { RunSeparate(*this, true); }

void TForm1::BitBtn15Click() {
  int32_t rounds = CommandLineRounds;
  if (!CommandLineMode) {
    if (!BitBtn15->isEnabled()) return;
    rounds = WipeRounds;
    if (!ConfirmWipeSelected(rounds)) {
      FocusListOrEditor();
      return;
    }
  }
  if (rounds < 0) {
    // Only the command line can get here without rounds.
    CommandLineError = true;
    return;
  }
  foff();
  const int result = WipeSelectedItems(rounds, OperationReport());
  if (CommandLineMode) CommandLineSucceeded = result == wsDone && CommandLineWorkDone(true);
  fon();
  if (result == wsWalkCancelled) RefreshMainList(1);
  else ResetFileList(1);
  FocusListOrEditor();
}

void TForm1::BitBtnHashClick() {
  if (!BitBtnHash->isEnabled()) return;
  foff();
  TChecksumReport report;
  const int result = ComputeChecksum(report);
  if (result == csDone) {
    ReportChecksum = report.Checksum;
    ReportCompare = report.Comparison;
    ReportBody = report.Description;
    ReportSaveName = report.ReportName;
    if (!Form4) Form4 = new TForm4;
    Form4->OpenDialog1.InitialDir = report.ReportFolder;
    Form4->OpenDialog1.FileName = report.ComparedName;
    Form4->Tag = 3;
    ShowInfoText(report.Checksum + report.Comparison + report.Description);
    for (std::string* text : {&ReportChecksum, &ReportCompare, &ReportBody}) text->clear();
  }
  fon();
  // The walk has counted the chosen folders.
  if (result == csNoMemory) ResetFileList(0);
  else UpdateSelectionTotals();
}
