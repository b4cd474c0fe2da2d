#include "archive/Wipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "archive/FileOperation.h"
#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"
#include "mainwindow/RandomName.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Attributes.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PinnedEntry.h"

namespace {

constexpr int RenameTries = 100;  // random names tried before the user is asked

TWipeHooks Hooks;

// The wipe passes' own break check, after every block and every deleted file.
bool AbortConfirmed() {
  if (!CancelRequested) return false;
  const bool abort = ShowMessageDialog("Abort operation?", mbNo | mbCancel | mbBreak, mkCaution) == mbBreak;
  CancelRequested = abort;
  if (abort) LastButton = -1;
  return abort;
}

// Overwrites the pinned file rounds times; error keeps why it failed.
int WipeContent(TFileListEntry& entry, TPinnedEntry& pinned, uint32_t rounds, int& error) {
  error = 0;
  // Never through a link, never into a FIFO or a device, never into a file
  // swapped in under the name.
  TFile file = pinned.OpenForWriting(O_DSYNC);
  if (!file.IsOpen()) {
    error = errno;
    return wcNoOpen;
  }
  // A file that grew since it was listed is covered to its end.
  const int64_t size = std::max<int64_t>({entry.Size, FileSize(file), 0});
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(size, BlockSize)));
  for (uint32_t round = 1; round <= rounds; ++round) {
    for (int64_t offset = 0; offset < size;) {
      const auto n = static_cast<uint32_t>(std::min<int64_t>(size - offset, BlockSize));
      GenerateKeystream(block.data(), n);
      if (!WriteExactlyAt(file, block.data(), n, offset)) {
        error = errno;
        return wcNoWrite;
      }
      if (Hooks.Written) Hooks.Written(entry.Path, round, offset, block.data(), n);
      offset += n;
      StepProgress(n);
      if (AbortConfirmed()) return wcDone;
    }
  }
  if (!file.Close()) {
    error = errno;
    return wcNoWrite;
  }
  entry.Kind = kindDropped;
  entry.Selection = selDropped;
  return wcDone;
}

// One run of the file or the folder pass: the answers that silence a message
// and the result bits.
struct TPass {
  uint32_t Rounds = 0;
  int Bits = 0;
  bool SilentAttributes = false, SilentOpen = false, SilentWrite = false, SilentName = false, SilentDelete = false;

  // A failure question; false when the user broke off (the bits say so). Any
  // answer but Retry counts as a problem; retry is set for Retry.
  bool Failed(const std::string& text, bool& silenced, bool& retry) {
    const int32_t answer = AskSkipRetry(text, silenced);
    retry = answer == mbRetry;
    if (retry) return true;
    Bits |= wipeProblem;
    if (answer == mbBreak) Bits |= wipeAborted;
    return answer != mbBreak;
  }

  // Gives the pinned entry Rounds random names of the same length, never
  // taking a name that exists. message(current path, reason) is the question
  // when no name can be given. False when the user broke off.
  template <class Message>
  bool WipeName(TPinnedEntry& pinned, Message message) {
    uint32_t round = 0;
    while (round < Rounds) {
      bool renamed = false;
      int error = 0;
      for (int i = 0; i < RenameTries && !renamed; ++i) {
        const std::string from = pinned.Path();
        renamed = pinned.Rename(MakeRandomName(pinned.Name().size()));
        if (renamed && Hooks.Renamed) Hooks.Renamed(from, pinned.Path());
        if (!renamed) error = errno;
        if (error == ESTALE) break;  // the name leads elsewhere now: no new name helps
      }
      // Sync point: each name reaches the disk before the next replaces it.
      if (renamed && !pinned.SyncFolder()) {
        renamed = false;
        error = errno;
      }
      if (renamed) {
        ++round;
        continue;
      }
      bool retry = false;
      if (!Failed(message(pinned.Path(), ReasonText(error)), SilentName, retry)) return false;
      if (!retry) return true;  // renaming stops; the file or folder keeps its current name
    }
    return true;
  }

  // Step 1 of the file pass: a file the owner cannot write becomes writable.
  bool ClearProtection(TPinnedEntry& pinned, const std::string& path) {
    if (!pinned.IsOpen() || !S_ISREG(pinned.Mode()) || (pinned.Mode() & S_IWUSR)) return true;
    for (bool retry = true; retry;) {
      if (pinned.AddOwnerWrite()) return true;
      if (!Failed("No access in setting attributes of file " + path + ReasonText(errno) + ". Ignore this problem?",
                  SilentAttributes, retry))
        return false;
    }
    return true;
  }

  // Removes the pinned entry, then syncs its folder; false (errno) on failure.
  static bool RemovePinned(TPinnedEntry& pinned) { return pinned.Remove() && pinned.SyncFolder(); }

  bool WipeOne(TFileListEntry& e, TPinnedEntry& pinned) {
    const std::string path = e.Path;
    const int64_t start = ProgressPos;
    for (;;) {
      LastButton = 0;
      int error = 0;
      const bool opened = pinned.IsOpen() || pinned.Open(path);
      if (!opened) error = errno;
      const int rc = opened ? WipeContent(e, pinned, Rounds, error) : wcNoOpen;
      if (LastButton == -1) {
        Bits |= wipeAborted;
        return false;
      }
      if (rc == wcDone) break;
      bool retry = false;
      const bool ok = rc == wcNoOpen
                          ? Failed("No access in opening file " + path + ReasonText(error) +
                                       ". The file was not wiped and not deleted. Abort wiping this file?",
                                   SilentOpen, retry)
                          : Failed("No access in writing to file " + path + ReasonText(error) +
                                       ". The file could be partially wiped but still exists. Abort further wiping "
                                       "this file?",
                                   SilentWrite, retry);
      if (!ok) return false;
      if (!retry) return true;
      UpdateProgress(start);
    }
    const bool named = WipeName(pinned, [&](const std::string& current, const std::string& reason) {
      return "No access in wiping the name of file " + path + reason +
             ". File name could change. Current name of the file is " + current +
             ". File content was wiped. Try to wipe other files in this folder and retry to wipe this file. "
             "Abort further wiping of the name of the file?";
    });
    if (!named) return false;
    for (bool retry = true; retry;) {
      if (RemovePinned(pinned)) return true;
      if (!Failed("No access in logical deleting of file " + path + ReasonText(errno) +
                      ". File content was successfully wiped. File name could change. Current name of the file is " +
                      pinned.Path() + ". File still exists. Abort further attempts to logically delete the file?",
                  SilentDelete, retry))
        return false;
    }
    return true;
  }

  bool DeleteOne(TFileListEntry& e, TPinnedEntry& pinned, bool selectedMode) {
    for (bool retry = true; retry;) {
      if ((pinned.IsOpen() || pinned.Open(e.Path)) && RemovePinned(pinned)) {
        e.Kind = kindDropped;
        e.Selection = selDropped;
        break;
      }
      const std::string reason = ReasonText(errno);
      if (!Failed("No access in logical deleting of file " + e.Path + reason +
                      ". Abort further attempts to delete the file?",
                  SilentDelete, retry))
        return false;
    }
    StepProgress(selectedMode ? 1 : 0);
    if (AbortConfirmed()) {
      Bits |= wipeAborted;
      return false;
    }
    return true;
  }

  bool RemoveFolder(TFileListEntry& e) {
    std::string bare = e.Path;
    while (!bare.empty() && bare.back() == '/') bare.pop_back();
    if (bare.empty()) return true;  // the root is never removed
    TPinnedEntry pinned;
    if (Rounds > 0 && pinned.Open(bare)) {
      const bool named = WipeName(pinned, [&](const std::string& current, const std::string& reason) {
        return "No access in wiping the name of folder " + bare + reason +
               ". Folder name could change. Current name of the folder is " + current +
               ". Folder is empty. Try to delete other files/folders in this folder and retry to wipe this folder. "
               "Abort further wiping of the name of the folder?";
      });
      if (!named) return false;
    }
    for (bool retry = true; retry;) {
      if ((pinned.IsOpen() || pinned.Open(bare)) && RemovePinned(pinned)) {
        e.Kind = kindDropped;
        e.Selection = selDropped;
        return true;
      }
      const std::string reason = ReasonText(errno);
      const std::string current = pinned.IsOpen() ? pinned.Path() : bare;
      const std::string text =
          Rounds > 0 ? "No access in deleting folder " + bare + reason +
                           ". Folder is empty. Folder name could change. Current name of the folder is " + current +
                           ". The folder still exists. Abort deleting this folder?"
                     : "No access in deleting folder " + bare + reason +
                           ". The folder is empty. Abort deleting this folder?";
      if (!Failed(text, SilentDelete, retry)) return false;
    }
    return true;
  }
};

bool IsSelectedFolder(const TFileListEntry& e) {
  return (e.Kind == kindChosenFolder || e.Kind == kindFoundFolder) &&
         (e.Selection == selOverwrite || e.Selection == selQualified);
}

}  // namespace

int WipeFileContent(TFileListEntry& entry, uint32_t rounds) {
  TPinnedEntry pinned;
  if (!pinned.Open(entry.Path)) return wcNoOpen;
  int error = 0;
  return WipeContent(entry, pinned, rounds, error);
}

int WipeFile(bool selectedMode, uint32_t rounds) {
  TPass pass;
  pass.Rounds = rounds;
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (!IsSelectedFile(*e)) continue;
    if (selectedMode ? e->Selection != selQualified : e->Status != stProcessed && e->Status != stAddedWritten)
      continue;
    FileList.Cursor = e;
    if (e->Status == stAddedWritten) e->Path = e->StoredPath;
    SetProgressCaption(e->Path);
    // Every step below acts on this entry, never on what its name leads to later.
    TPinnedEntry pinned;
    pinned.Open(e->Path);
    if (!pass.ClearProtection(pinned, e->Path)) return pass.Bits;
    if (rounds > 0 ? !pass.WipeOne(*e, pinned) : !pass.DeleteOne(*e, pinned, selectedMode)) return pass.Bits;
  }
  return pass.Bits;
}

bool IsFolderEmpty(TFileListEntry& entry) {
  if (entry.Status == stAddedFromDisk) entry.Path = entry.StoredPath;
  std::string folder = entry.Path;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  TFolderListing listing;
  return ListFolder(folder, listing) == 0 && listing.Items.empty();
}

int WipeFolder(uint32_t rounds) {
  TPass pass;
  pass.Rounds = rounds;
  // A parent becomes empty only once its emptied children are gone: repeat
  // until a pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      if (!IsSelectedFolder(*e) || !IsFolderEmpty(*e)) continue;
      if (!pass.RemoveFolder(*e)) return pass.Bits & wipeProblem;
      removed = removed || e->Kind == kindDropped;
    }
  }
  return pass.Bits & wipeProblem;
}

std::string WipeRoundsText(int32_t rounds) {
  return "Wiping files with " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
}

bool ConfirmWipeSelected(int32_t rounds) {
  const bool wipe = rounds > 0;
  const std::string first = wipe ? "Are you sure to WIPE and DELETE selected files unrecoverably? Number of wipe rounds: " +
                                       std::to_string(rounds)
                                 : "Are you sure to DELETE selected files";
  const char* second = wipe ? "All files selected on the list will be unrecoverably LOST. Continue?"
                            : "All files selected on the list will be DELETED. Continue?";
  for (const std::string& text : {first, std::string(second)}) {
    DefaultButton = mbNo;
    if (ShowMessageDialog(text, mbYes | mbNo | mbCancel, mkCaution) != mbYes) return false;
  }
  return true;
}

void ReportWipeResult(int bits, int32_t rounds, bool report, bool afterOperation) {
  if (bits & wipeAborted) {
    // Files after the one where the pass stopped were not touched.
    bool remaining = false;
    for (const TFileListEntry* e = FileList.Cursor ? FileList.Cursor->Next : nullptr; e && !remaining; e = e->Next)
      remaining = IsSelectedFile(*e) && (afterOperation ? e->Status == stProcessed || e->Status == stAddedWritten
                                                        : e->Selection == selQualified);
    const std::string rest = remaining ? rounds > 0 ? ". The remaining files were not wiped"
                                                    : ". The remaining files were not deleted"
                                       : "";
    if (rounds == 0) {
      ShowMessageDialog((afterOperation ? "Deleting files was aborted" : "Deleting of files was aborted") + rest, mbOK,
                        mkCaution);
    } else {
      const std::string stoppedAt = FileList.Cursor ? FileList.Cursor->Path : std::string();
      ShowMessageDialog(std::string(bits & wipeProblem ? "Wiping files proceeded with errors and was aborted on file "
                                                       : "Wiping files aborted on file ") +
                            stoppedAt + (afterOperation ? ". This" : ". The") +
                            " file could be partially wiped and can still exist" + rest,
                        mbOK, mkCaution);
    }
  } else if (bits & wipeProblem) {
    ShowMessageDialog(rounds > 0 ? "Wiping files proceeded with errors but was finished"
                                 : "Deleting files proceeded with errors but was finished",
                      mbOK, mkCaution);
  } else {
    StepProgress(-1);
    if (report)
      ShowMessageDialog((rounds > 0 ? WipeRoundsText(rounds) : std::string("Deleting files")) +
                            (afterOperation ? " successful" : " finished successfully"),
                        mbOK, mkInformation);
  }
}

int WipeSelectedItems(int32_t rounds, bool report) {
  if (rounds < 0) return wsNoRounds;
  const int walk = AnalyseChosenFolders("Analysig folder structure");
  if (walk == expandNoMemory) {
    CloseProgress();
    ShowMessageDialog("Memory allocation error. Wiping cannot proceed", mbOK, mkError);
    return wsNoMemory;
  }
  int bits = 0;
  if (walk == expandDone) {
    const TSelectedFiles files = CountSelectedFiles();
    if (rounds > 0) ShowProgress(WipeRoundsText(rounds), SaturatingProduct(files.Bytes, rounds));
    else ShowProgress("Logically deleting files", files.Count);
    MakeInitVector();
    bits = WipeFile(true, static_cast<uint32_t>(rounds));
    if (!(bits & wipeAborted)) {
      SetProgressCaption("Deleting folders, if selected");
      bits |= WipeFolder(static_cast<uint32_t>(rounds));
      CancelRequested = false;
    }
  }
  WipeCipherState();
  WipeBytes(IvBuffer, sizeof IvBuffer);

  if (walk == expandCancelled)
    ShowMessageDialog("Analysing folder structure aborted. No files were wiped", mbOK, mkCaution);
  else
    ReportWipeResult(bits, rounds, report, false);
  CloseProgress();
  if (walk == expandCancelled) return wsWalkCancelled;
  return bits == 0 ? wsDone : wsProblems;
}

void SetWipeHooks(TWipeHooks hooks) { Hooks = std::move(hooks); }

void ResetWipeUnit() { Hooks = {}; }
