/*
 * Wraps the key-file writer and reader in a save dialog and an open dialog, both set up once
 * during static initialisation and kept between calls. Saving proposes a free "zlkck" name beside
 * the last one, hands the chosen name to SaveKeyFile and makes it the open dialog's next proposal.
 * Loading takes the name from the open dialog, or as given in the command-line role, and calls
 * ReadKeyFile.
 */
#include "keys/KeyFileDialogs.h"

#include "dialogs/UserInterface.h"
#include "keys/KeyFile.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "platform/Files.h"

TFileDialog KeySaveDialog;
TFileDialog KeyOpenDialog;

namespace {

void InitDialogs() {
  KeySaveDialog = {};
  KeySaveDialog.Kind = fdSave;
  KeySaveDialog.Title = "Select file to save key in";
  KeySaveDialog.Filter = KeyFileFilter;
  KeySaveDialog.Complete = DefaultExtension(".txt");
  KeyOpenDialog = {};
  KeyOpenDialog.Kind = fdOpen;
  KeyOpenDialog.Title = "Open key file";
  KeyOpenDialog.Filter = KeyFileFilter;
  KeyOpenDialog.Complete = DefaultExtension(".txt");
}

// Runs InitDialogs during static initialisation; the entry points name it only so that it is
// referenced.
const bool Initialised = (InitDialogs(), true);

}  // namespace

std::string ProposedKeyFileName(const std::string& EarlierName, const std::string& Ext) {
  if (EarlierName.empty()) return "zlkck";
  std::string folder = FolderOfPath(EarlierName);
  // Adds the separator only when it is missing, so the candidates sit in the earlier name's
  // folder.
  if (folder.empty() || folder.back() != '/') folder += '/';
  for (int i = 1; i <= 99; ++i) {
    const std::string name = folder + "zlkck" + std::to_string(i);
    // A folder of that name also counts as taken. The name is returned without Ext.
    if (!FileExists(name + Ext) && !FolderExists(name + Ext)) return name;
  }
  return folder + "zlkck";
}

int32_t SaveKeyWithDialog(TKeyFileRole Role, std::string* SavedName) {
  (void)Initialised;
  if (CurrentKeyText.Empty()) {
    ShowMessageDialog(Role == TKeyFileRole::Generator
                          ? "Please input key - use 'Generate key' button in 'Key generation' tab"
                          : "Please input key",
                      mbOK, mkCaution);
    return KeyFileNotSaved;
  }
  // With FilterIndex 1 the free-name check looks for names ending in ".txt"; otherwise it checks
  // the bare name.
  const std::string ext = KeySaveDialog.FilterIndex == 1 ? ".txt" : "";
  KeySaveDialog.FileName = ProposedKeyFileName(KeySaveDialog.FileName, ext);
  if (!KeySaveDialog.Execute()) return KeyFileNotSaved;
  const std::string name = KeySaveDialog.FileName;
  if (SavedName) *SavedName = name;
  if (Role == TKeyFileRole::Generator) UserInterface().ProcessMessages();
  const int32_t r = SaveKeyFile(name, CurrentKeyText.View(), ReportAfterOperation);
  // The key window offers the file just written when a key is loaded next.
  if (r != KeyFileNotSaved) KeyOpenDialog.FileName = name;
  return r;
}

int32_t LoadKeyWithDialog(TKeyFileRole Role, const std::string& Name) {
  (void)Initialised;
  // Reset first, so a cancelled dialog returns KeyFileNotChosen rather than an earlier load's
  // result.
  KeyFileLoadResult = KeyFileNotChosen;
  std::string name = Name;
  if (Role != TKeyFileRole::CommandLine) {
    if (!KeyOpenDialog.Execute()) return KeyFileLoadResult;
    name = KeyOpenDialog.FileName;
  }
  return ReadKeyFile(name);
}

void ResetKeyFileDialogsUnit() { InitDialogs(); }
