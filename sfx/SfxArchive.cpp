/*
 * Opens the archive that a self-decrypting program carries. The program path comes from a
 * replaceable source, and the stub block at its start is checked against its tag. The key is asked
 * for until the header opens or the user gives up. On success the shared main window state is set
 * for decrypting into the program's folder. Closing wipes the key and archive name and clears that
 * state, and ConfirmSfxClose asks before a selection that was never decrypted is dropped.
 */
#include "sfx/SfxArchive.h"

#include <cstring>

#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Files.h"
#include "platform/ProgramPath.h"
#include "sfx/StubTag.h"

namespace {

TSfxPathSource& PathSource() {
  static TSfxPathSource source;
  return source;
}

}  // namespace

// A set source wins; with none, the program's own file is the archive.
std::string SfxProgramPath() { return PathSource() ? PathSource()() : ProgramFilePath(); }

TSfxPathSource SetSfxProgramPathSource(TSfxPathSource source) {
  // Returns the previous source so that a test can put it back.
  TSfxPathSource previous = std::move(PathSource());
  PathSource() = std::move(source);
  return previous;
}

TStubCheck CheckStubBlock(const std::string& path) {
  TFile file = OpenFile(path, ofRead);
  // A file that cannot be opened counts as Short, like any tag result other than Matches or
  // Differs.
  if (!file.IsOpen()) return TStubCheck::Short;
  switch (CheckStubTagAt(file, 0)) {
    case TStubTagCheck::Matches: return TStubCheck::Intact;
    case TStubTagCheck::Differs: return TStubCheck::Changed;
    default: return TStubCheck::Short;
  }
}

std::string StubCheckWarning(TStubCheck check, const std::string& path) {
  switch (check) {
    case TStubCheck::Changed:
      return "The program part of the self-decrypting archive " + path +
             " was changed or damaged. The archive can still be opened: its decryption checks every MAC";
    case TStubCheck::Short:
      return "The self-decrypting archive " + path +
             " is shorter than its program part or cannot be read. No archive can be found in it";
    default:
      return {};
  }
}

std::string SfxOutputFolder(const std::string& programPath) {
  const std::string folder = FolderOfPath(programPath);
  // A folder that is empty or not absolute gives "/"; otherwise its trailing slash is dropped.
  return folder.empty() || folder[0] != '/' ? std::string("/") : FolderWithoutSlash(folder);
}

bool OpenSelfDecryptingArchive(const std::string& path) {
  // Any archive still open is closed first, so its key and file list do not mix with this one.
  CloseSelfDecryptingArchive();
  TOpenArchive& archive = OpenArchive;
  archive.Path = path;
  archive.Folder = SfxOutputFolder(path);
  archive.SelfDecrypting = true;
  StubLength = StubBlockSize;

  int32_t opened = oaFailed;
  // Repeats only while the header asks for the key again; the IV buffer and work buffer are wiped
  // after each try, and a refused key request leaves opened at oaFailed.
  for (;;) {
    if (!RequestKey(KeyTagOpenArchive).Accepted) break;
    std::memcpy(OpenArchiveKey, WorkKey, sizeof OpenArchiveKey);
    opened = OpenArchiveHeader(orInteractive, archive);
    if (WorkBuffer) WipeBytes(WorkBuffer, WorkBufferSize);
    WipeBytes(IvBuffer, sizeof IvBuffer);
    if (opened != oaAskKeyAgain) break;
  }
  if (opened != oaOpened) {
    CloseSelfDecryptingArchive();
    return false;
  }
  if (!BuildRootIndex()) {
    DisposeFileList();
    ShowMessageDialog("Memory allocation error. Archive cannot be open", mbOK, mkError);
    CloseSelfDecryptingArchive();
    return false;
  }
  ArchiveName = archive.Path;
  ArchiveComment = archive.Comment;
  ArchiveHasLocations = archive.FullPaths;
  ArchiveCompressed = archive.Compressed;
  ArchiveVolumeSize = archive.VolumeSize;
  // Opened for reading only, and nothing decrypted yet, which ConfirmSfxClose checks before
  // closing.
  ArchiveOpenForUpdate = false;
  DecryptedSinceOpen = false;
  MainMode = modeDecrypt;
  ResetSelectionTotals();
  return true;
}

void CloseSelfDecryptingArchive() {
  DisposeFileList();
  WipeBytes(WorkKey, sizeof WorkKey);
  ClearOpenArchiveState();
  WipeBytes(ArchiveName.data(), ArchiveName.size());
  ArchiveName.clear();
  ArchiveVolumeSize = 0;
  ResetOpenArchiveUnit();
  ResetSelectionTotals();
  ReadSelfDecrypting = false;
}

std::string SfxSelectionCaption(uint32_t& count) {
  CountSelectionTotals();
  count = SelectionTotals.Count[selDecrypt];
  return TotalsCaption(count, SelectionTotals.Bytes[selDecrypt], false);
}

bool ConfirmSfxClose(const std::string& path) {
  CountSelectionTotals();
  // Closes without asking outside decrypt mode, with nothing selected, or once something was
  // decrypted since opening.
  if (MainMode != modeDecrypt || SelectionTotals.Count[selDecrypt] == 0 || DecryptedSinceOpen) return true;
  return ShowMessageDialog("Open archive " + path +
                               " will be closed. To decrypt selected files press Cancel and then Decrypt",
                           mbOK | mbCancel, mkInformation) != mbCancel;
}
