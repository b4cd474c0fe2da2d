#include "archive/Wipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "archive/FileOperation.h"
#include "archive/SaveArchiveRequest.h"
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

// Why a file is left as it is (wcChanged) or only its name goes
// (wcHardLinked), from st, the file as it is now; wcDone when neither.
// afterOperation: the pass after the operation that read the file.
int LeaveReason(const TFileListEntry& entry, const struct stat& st, uint32_t rounds, bool afterOperation) {
  if (afterOperation && entry.SizeWhenRead >= 0 && ChangedSinceRead(entry, st)) return wcChanged;
  // Overwriting would destroy what the other names still show.
  if (rounds > 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) return wcHardLinked;
  return wcDone;
}

// Overwrites the pinned file rounds times; error keeps why it failed.
int WipeContent(TFileListEntry& entry, TPinnedEntry& pinned, uint32_t rounds, bool afterOperation, int& error) {
  error = 0;
  // Never through a link, never into a FIFO or a device, never into a file
  // swapped in under the name.
  TFile file = pinned.OpenForWriting(O_DSYNC);
  struct stat st {};
  if (!file.IsOpen() || ::fstat(file.Fd(), &st) != 0) {
    error = errno;
    return wcNoOpen;
  }
  // Checked again on the file opened, which is the one written.
  if (const int reason = LeaveReason(entry, st, rounds, afterOperation)) return reason;
  // A file that grew since it was listed is covered to its end.
  const int64_t size = std::max<int64_t>({entry.Size, st.st_size, 0});
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<size_t>(std::min<int64_t>(size, BlockSize)));
  } catch (const std::bad_alloc&) {
    // Without its block nothing can be written over the file.
    error = ENOMEM;
    return wcNoWrite;
  }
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
  // Every block went through to the disk as it was written (O_DSYNC, which
  // includes a size the file grew to); a sync at closing would add only its
  // dates.
  file.MarkSynced();
  if (!file.Close()) {
    error = errno;
    return wcNoWrite;
  }
  entry.Kind = kindDropped;
  entry.Selection = selDropped;
  return wcDone;
}

// The question when a file's name cannot be wiped (path as listed, current
// its name now).
std::string FileNameQuestion(const std::string& path, const std::string& current, const std::string& reason) {
  return "No access in wiping the name of file " + path + reason +
         ". File name could change. Current name of the file is " + current +
         ". File content was wiped. Try to wipe other files in this folder and retry to wipe this file. "
         "Abort further wiping of the name of the file?";
}

// A folder's path for messages: without its '/' unless it is the root.
std::string FolderText(const TPinnedFolder& folder) { return FolderWithoutSlash(folder.Path()); }
// The same for a folder entry (Status 10 first takes StoredPath as its path).
std::string FolderPathText(const TFileListEntry& e) { return FolderWithoutSlash(DiskPathOf(e)); }

// Adds folder to folders unless the same folder is there already.
void AddFolderOnce(std::vector<std::shared_ptr<TPinnedFolder>>& folders, const std::shared_ptr<TPinnedFolder>& folder) {
  for (const auto& f : folders)
    if (f->SameAs(*folder)) return;
  folders.push_back(folder);
}

// Files whose content is wiped wait, at most this many, for their names and
// removal, which are then done for all of them with one folder sync per
// step: each waiting file holds a descriptor.
constexpr size_t WaitingFiles = 256;
// Folder syncs that the waiting files may cost when they are settled (one
// per folder for every name round and for the removal): a stop waits for
// them.
constexpr size_t SettleSyncs = 64;
// Removals, and folders holding them, that may wait for their folder sync.
constexpr size_t UnsyncedRemovalsMax = 4096;
constexpr size_t UnsyncedFoldersMax = 64;

// One run of the file or the folder pass: the answers that silence a message
// and the result bits.
//
// The file pass batches its folder syncs. Deleted files (0 rounds) are
// removed at once; their folders are synced together every few thousand
// removals and at the end. Wiped files are overwritten one by one, each
// round written through to the disk; they then wait, and a batch of them
// gets its random names round by round, each round made durable by one sync
// of every folder involved before the next replaces it, and is then removed,
// again with one sync per folder. The pass ends only when every removal it
// made is on disk.
//
// Once the user broke off, nothing more is asked: what is already wiped is
// still finished (nothing of it is left to keep), and a wiped file that
// cannot be removed then is named in one message with its current name.
struct TPass {
  uint32_t Rounds = 0;
  bool AfterOperation = false;
  int Bits = 0;
  bool Broken = false;
  bool SilentAttributes = false, SilentOpen = false, SilentWrite = false, SilentName = false, SilentDelete = false,
       SilentList = false;

  // The way to every item, as the user chose it.
  TListedItems Listed;

  struct TWaiting {
    TFileListEntry* Entry;
    std::string Path;  // as listed, for messages
    std::unique_ptr<TPinnedEntry> Pinned;
    bool Naming;       // still to get random names
  };
  std::vector<TWaiting> Waiting;
  std::vector<std::shared_ptr<TPinnedFolder>> WaitingFolders;

  // Folders with removals not yet synced.
  std::vector<std::shared_ptr<TPinnedFolder>> Unsynced;
  size_t UnsyncedRemovals = 0;

  // Wiped files, or folders whose names were wiped, that stayed, unnamed by
  // any question: their paths as listed and now.
  std::vector<std::pair<std::string, std::string>> LeftOver;

  // Names what stayed under names no question gave, in one message: text,
  // then each path as listed with its current name.
  void NameLeftOver(const std::string& text) {
    if (LeftOver.empty()) return;
    std::string names;
    for (const auto& [path, current] : LeftOver)
      names += (names.empty() ? "" : "; ") + path + ": current name " + current;
    LeftOver.clear();
    ShowMessageDialog(text + names, mbOK, mkError);
  }

  // A failure question; false when the user broke off (the bits say so). Any
  // answer but Retry counts as a problem; retry is set for Retry.
  bool Failed(const std::string& text, bool& silenced, bool& retry) {
    const int32_t answer = AskSkipRetry(text, silenced);
    retry = answer == mbRetry;
    if (retry) return true;
    Bits |= wipeProblem;
    if (answer == mbBreak) {
      Bits |= wipeAborted;
      Broken = true;
    }
    return answer != mbBreak;
  }

  // Pins the entry unless pinned is open already.
  bool Reach(TPinnedEntry& pinned, const TFileListEntry& e) { return pinned.IsOpen() || Listed.Pin(e, pinned); }

  // Gives the pinned entry Rounds random names of the same length, never
  // taking a name that exists, each synced before the next. message(current
  // path, reason) is the question when no name can be given. False when the
  // user broke off.
  template <class Message>
  bool WipeName(TPinnedEntry& pinned, Message message) {
    uint32_t round = 0;
    while (round < Rounds) {
      int error = 0;
      bool renamed = RenameOnce(pinned, error);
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

  // One random name of the same length for the pinned entry; false (error
  // set) when none could be given.
  static bool RenameOnce(TPinnedEntry& pinned, int& error) {
    for (int i = 0; i < RenameTries; ++i) {
      const std::string from = pinned.Path();
      if (pinned.Rename(MakeRandomName(pinned.Name().size()))) {
        if (Hooks.Renamed) Hooks.Renamed(from, pinned.Path());
        return true;
      }
      error = errno;
      if (error == ESTALE) break;  // the name leads elsewhere now: no new name helps
    }
    return false;
  }

  // Step 1 of the file pass: a file the owner cannot write becomes writable
  // (not one with other names: they keep what they show).
  bool ClearProtection(TFileListEntry& e, TPinnedEntry& pinned) {
    if (!pinned.IsOpen() || !S_ISREG(pinned.Mode()) || (pinned.Mode() & S_IWUSR)) return true;
    struct stat st {};
    if (pinned.Stat(st) && st.st_nlink > 1) return true;
    for (bool retry = true; retry;) {
      if (pinned.AddOwnerWrite()) {
        // That moved the file's change time: no sign of a change by anyone else.
        if (AfterOperation && pinned.Stat(st)) NoteOwnChange(e, st);
        return true;
      }
      if (!Failed("No access in setting attributes of file " + e.Path + ReasonText(errno) + ". Ignore this problem?",
                  SilentAttributes, retry))
        return false;
    }
    return true;
  }

  // A removal whose folder sync waits.
  void NoteRemoval(const std::shared_ptr<TPinnedFolder>& folder) {
    AddFolderOnce(Unsynced, folder);
    ++UnsyncedRemovals;
  }

  // Sync point: every removal so far reaches the disk, one sync per folder.
  // A folder that cannot be synced is a problem of the pass; after a break
  // the folders are still synced, without questions. False when the user
  // broke off.
  bool SyncRemovals() {
    std::vector<std::shared_ptr<TPinnedFolder>> folders;
    folders.swap(Unsynced);
    UnsyncedRemovals = 0;
    for (const auto& folder : folders) {
      for (bool retry = true; retry;) {
        if (folder->Sync()) break;
        const std::string reason = ReasonText(errno);
        if (Broken) {
          Bits |= wipeProblem;
          break;
        }
        Failed("No access in logical deleting of files in folder " + FolderText(*folder) + reason +
                   ". The files are deleted, but their deletion could still be lost. Abort further attempts to "
                   "delete them?",
               SilentDelete, retry);
      }
    }
    return !Broken;
  }

  // One name round over the waiting files: a random name for each that is
  // still to be renamed, then one sync of every folder involved. False when
  // the user broke off; after a break a file whose name cannot be given
  // keeps the one it has.
  bool NameRound() {
    std::vector<std::shared_ptr<TPinnedFolder>> renamedIn;
    for (TWaiting& w : Waiting) {
      while (w.Naming) {
        int error = 0;
        if (RenameOnce(*w.Pinned, error)) {
          AddFolderOnce(renamedIn, w.Pinned->OpenFolder());
          break;
        }
        bool retry = false;
        if (Broken) {
          Bits |= wipeProblem;
        } else if (!Failed(FileNameQuestion(w.Path, w.Pinned->Path(), ReasonText(error)), SilentName, retry)) {
          FileList.Cursor = w.Entry;
          return false;
        }
        if (!retry) w.Naming = false;  // renaming stops; the file keeps its current name
      }
    }
    // Sync point: each name reaches the disk before the next replaces it.
    for (const auto& folder : renamedIn) {
      for (;;) {
        if (folder->Sync()) break;
        const int error = errno;
        // Asked for the first file renamed there; the answer holds for all of them.
        TWaiting* first = nullptr;
        for (TWaiting& w : Waiting)
          if (!first && w.Naming && w.Pinned->OpenFolder()->SameAs(*folder)) first = &w;
        if (!first) break;
        bool retry = false;
        if (Broken) {
          Bits |= wipeProblem;
        } else if (!Failed(FileNameQuestion(first->Path, first->Pinned->Path(), ReasonText(error)), SilentName,
                           retry)) {
          FileList.Cursor = first->Entry;
          return false;
        }
        if (retry) continue;
        for (TWaiting& w : Waiting)
          if (w.Pinned->OpenFolder()->SameAs(*folder)) w.Naming = false;
        break;
      }
    }
    return true;
  }

  // Removes a waiting file whose names are done. One that stays is named:
  // by the question, else (silenced, or after a break) in LeftOver.
  void RemoveWaiting(TWaiting& w) {
    for (bool retry = true; retry;) {
      if (w.Pinned->Remove()) {
        NoteRemoval(w.Pinned->OpenFolder());
        return;
      }
      const int error = errno;
      if (Broken || SilentDelete) {
        Bits |= wipeProblem;
        LeftOver.emplace_back(w.Path, w.Pinned->Path());
        return;
      }
      if (!Failed("No access in logical deleting of file " + w.Path + ReasonText(error) +
                      ". File content was successfully wiped. File name could change. Current name of the file is " +
                      w.Pinned->Path() + ". File still exists. Abort further attempts to logically delete the file?",
                  SilentDelete, retry))
        FileList.Cursor = w.Entry;
    }
  }

  // Names and removal of every waiting file, with their folder syncs. Every
  // waiting file is removed, even after a break. False when the user broke
  // off.
  bool SettleWaiting() {
    bool naming = true;
    for (uint32_t round = 0; naming && round < Rounds; ++round) naming = NameRound();
    for (TWaiting& w : Waiting) RemoveWaiting(w);
    Waiting.clear();
    WaitingFolders.clear();
    SyncRemovals();
    NameLeftOver("No access in logical deleting of wiped files. Their content was successfully wiped, but they still "
                 "exist under their current names: ");
    return !Broken;
  }

  // The end of the file pass: nothing waits and every removal is on disk.
  void Finish() {
    if (!Waiting.empty()) SettleWaiting();
    else if (!Unsynced.empty()) SyncRemovals();
  }

  // A file that is not wiped: changed since the operation read it (left as
  // it is), or with other names (only the chosen one goes). A problem of the
  // run, said for each file. False when the user broke off.
  bool Leave(TFileListEntry& e, TPinnedEntry& pinned, int reason) {
    Bits |= wipeProblem;
    if (reason == wcChanged) {
      ShowMessageDialog("File " + e.Path + " changed after it was read. The file was not " +
                            (Rounds > 0 ? "wiped and not deleted" : "deleted"),
                        mbOK, mkCaution);
      return true;
    }
    if (!RemoveName(e, pinned)) return false;
    if (e.Kind == kindDropped)
      ShowMessageDialog("File " + e.Path + " has other names (hard links): only this name was deleted. The content "
                        "stays reachable through the other names and was not wiped",
                        mbOK, mkCaution);
    return true;
  }

  bool WipeOne(TFileListEntry& e, std::unique_ptr<TPinnedEntry> pinned) {
    const std::string path = e.Path;
    const int64_t start = ProgressPos;
    for (;;) {
      LastButton = 0;
      int error = 0;
      const bool opened = Reach(*pinned, e);
      if (!opened) error = errno;
      const int rc = opened ? WipeContent(e, *pinned, Rounds, AfterOperation, error) : wcNoOpen;
      if (LastButton == -1) {
        Bits |= wipeAborted;
        Broken = true;
        return false;
      }
      if (rc == wcDone) break;
      if (rc == wcChanged || rc == wcHardLinked) return Leave(e, *pinned, rc);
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
    // The content is on disk: its names and removal can wait for the batch.
    AddFolderOnce(WaitingFolders, pinned->OpenFolder());
    Waiting.push_back({&e, path, std::move(pinned), true});
    const size_t syncs = WaitingFolders.size() * (size_t{Rounds} + 1);
    return (Waiting.size() < WaitingFiles && syncs < SettleSyncs) || SettleWaiting();
  }

  // Removes the entry's name, its folder synced later with others. False
  // when the user broke off.
  bool RemoveName(TFileListEntry& e, TPinnedEntry& pinned) {
    for (bool retry = true; retry;) {
      if (Reach(pinned, e) && pinned.Remove()) {
        NoteRemoval(pinned.OpenFolder());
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
    if ((UnsyncedRemovals >= UnsyncedRemovalsMax || Unsynced.size() >= UnsyncedFoldersMax) && !SyncRemovals()) {
      FileList.Cursor = &e;
      return false;
    }
    return true;
  }

  bool DeleteOne(TFileListEntry& e, TPinnedEntry& pinned, bool selectedMode) {
    if (!RemoveName(e, pinned)) return false;
    StepProgress(selectedMode ? 1 : 0);
    if (AbortConfirmed()) {
      Bits |= wipeAborted;
      Broken = true;
      return false;
    }
    return true;
  }

  // Folders the folder pass gave up on: not tried again in its later rounds.
  std::unordered_set<const TFileListEntry*> LeftFolders;
  // Folders that could not be listed after the question was silenced, with
  // the reason: named at the end of the pass.
  std::vector<std::string> Unlisted;

  // Whether the entry's folder is to be removed now: it holds nothing. One
  // that is there but cannot be listed (or is no longer the folder the walk
  // listed) is asked about; failed is set then. False when the user broke
  // off (Broken).
  bool FolderToRemove(TFileListEntry& e, bool& failed) {
    for (bool retry = true; retry;) {
      int error = 0;
      if (IsFolderEmpty(Listed, e, &error)) return true;
      if (error == 0 || error == ENOENT) return false;  // not empty, or gone already
      failed = true;
      if (SilentList) Unlisted.push_back(FolderPathText(e) + ReasonText(error));
      if (!Failed("No access in listing folder " + FolderPathText(e) + ReasonText(error) +
                      ". The folder was not deleted. Abort deleting this folder?",
                  SilentList, retry))
        return false;
    }
    return false;
  }

  // The folders the pass takes that stay because what the walk left out is
  // in or below them (links, special files, folders it could not list), or
  // is them: named in one message, a problem of the pass.
  void NameFoldersHoldingLeftOut() {
    std::unordered_set<std::string> holding;  // disk paths with '/', with every folder above them
    const auto hold = [&](std::string path) {
      while (!path.empty() && holding.insert(path).second) {
        path.pop_back();
        path.resize(path.rfind('/') + 1);  // npos + 1: nothing above
      }
    };
    for (const TFileListEntry* e : UnlistedFolders()) hold(DiskPathOf(*e));
    for (const TFileListEntry* e : FoldersWithLeftOutItems()) hold(DiskPathOf(*e));
    if (holding.empty()) return;
    std::vector<std::string> names;
    size_t count = 0;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
      if (!IsSelectedFolder(*e) || LeftFolders.count(e) || !holding.count(DiskPathOf(*e))) continue;
      if (names.size() < NamesInMessage) names.push_back(FolderPathText(*e));
      ++count;
    }
    if (count == 0) return;
    Bits |= wipeProblem;
    ShowMessageDialog(count == 1 ? "Folder " + names[0] + " was not deleted: it still holds items that were left out"
                                 : std::to_string(count) +
                                       " folders were not deleted: they still hold items that were left out: " +
                                       FirstNamesText(names, count),
                      mbOK, mkCaution);
  }

  bool RemoveFolder(TFileListEntry& e) {
    const std::string bare = FolderPathText(e);
    if (bare.empty() || bare == "/") return true;  // the root is never removed
    TPinnedEntry pinned;
    if (Rounds > 0 && Reach(pinned, e)) {
      const bool named = WipeName(pinned, [&](const std::string& current, const std::string& reason) {
        return "No access in wiping the name of folder " + bare + reason +
               ". Folder name could change. Current name of the folder is " + current +
               ". Folder is empty. Try to delete other files/folders in this folder and retry to wipe this folder. "
               "Abort further wiping of the name of the folder?";
      });
      if (!named) return false;
    }
    for (bool retry = true; retry;) {
      if (Reach(pinned, e) && pinned.Remove()) {
        e.Kind = kindDropped;
        e.Selection = selDropped;
        // Sync point: the removal is on disk before the folder above may go.
        NoteRemoval(pinned.OpenFolder());
        return SyncRemovals();
      }
      const std::string reason = ReasonText(errno);
      const std::string current = pinned.IsOpen() ? pinned.Path() : bare;
      const std::string text =
          Rounds > 0 ? "No access in deleting folder " + bare + reason +
                           ". Folder is empty. Folder name could change. Current name of the folder is " + current +
                           ". The folder still exists. Abort deleting this folder?"
                     : "No access in deleting folder " + bare + reason +
                           ". The folder is empty. Abort deleting this folder?";
      // Silenced: no question names the name it has now.
      if (SilentDelete && current != bare) LeftOver.emplace_back(bare, current);
      if (!Failed(text, SilentDelete, retry)) return false;
    }
    return true;
  }

  // The folder pass's end: folders left under names no question gave, or
  // not listed after the question was silenced, are named.
  int FolderPassEnd() {
    NameLeftOver("No access in deleting folders. They are empty, but they still exist under their current names: ");
    if (!Unlisted.empty())
      ShowMessageDialog("No access in listing folders. They were not deleted: " +
                            FirstNamesText(Unlisted, Unlisted.size()),
                        mbOK, mkError);
    Unlisted.clear();
    return Bits & wipeProblem;
  }
};

}  // namespace

int WipeFileContent(TFileListEntry& entry, uint32_t rounds) {
  TListedItems listed;
  TPinnedEntry pinned;
  if (!listed.Pin(entry, pinned)) return wcNoOpen;
  int error = 0;
  return WipeContent(entry, pinned, rounds, false, error);
}

int WipeFile(bool selectedMode, uint32_t rounds) {
  TPass pass;
  pass.Rounds = rounds;
  pass.AfterOperation = !selectedMode;
  bool going = true;
  for (TFileListEntry* e = FileList.Head; e && going; e = e->Next) {
    if (!IsSelectedFile(*e)) continue;
    if (selectedMode ? e->Selection != selQualified : e->Status != stProcessed && e->Status != stAddedWritten)
      continue;
    FileList.Cursor = e;
    if (e->Status == stAddedWritten) e->Path = e->StoredPath;
    SetProgressCaption(e->Path);
    // Every step below acts on this entry, never on what its name leads to later.
    auto pinned = std::make_unique<TPinnedEntry>();
    struct stat st {};
    const int reason = pass.Reach(*pinned, *e) && pinned->Stat(st) ? LeaveReason(*e, st, rounds, !selectedMode)
                                                                  : wcDone;
    if (reason != wcDone) {
      going = pass.Leave(*e, *pinned, reason);
    } else {
      going = pass.ClearProtection(*e, *pinned) &&
              (rounds > 0 ? pass.WipeOne(*e, std::move(pinned)) : pass.DeleteOne(*e, *pinned, selectedMode));
    }
  }
  // Sync point: the pass reports only what is on disk; files whose content
  // was wiped before a stop still lose their names and go.
  pass.Finish();
  return pass.Bits;
}

bool IsFolderEmpty(TListedItems& listed, TFileListEntry& entry, int* error) {
  if (entry.Status == stAddedFromDisk) entry.Path = entry.StoredPath;
  int rc = 0;
  TFolderListing listing;
  if (FolderWithoutSlash(entry.Path) == "/") {
    listing.Items.resize(1);  // the root is never empty here, and never removed
  } else {
    // Through the folder that holds it, as every other step: a link in the
    // way, or a folder that is no longer the one the walk listed, is refused.
    TPinnedEntry pinned;
    rc = listed.Pin(entry, pinned) ? pinned.List(listing) : errno;
  }
  if (error) *error = rc;
  return rc == 0 && listing.Items.empty();
}

int WipeFolder(uint32_t rounds) {
  TPass pass;
  pass.Rounds = rounds;
  // A parent becomes empty only once its emptied children are gone: repeat
  // until a pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      // A folder that could not be listed is left as it is: what it holds
      // was never seen.
      if (!IsSelectedFolder(*e) || e->ListError || pass.LeftFolders.count(e)) continue;
      bool failed = false;
      if (!pass.FolderToRemove(*e, failed)) {
        if (pass.Broken) return pass.FolderPassEnd();
        if (failed) pass.LeftFolders.insert(e);
        continue;
      }
      if (!pass.RemoveFolder(*e)) return pass.FolderPassEnd();
      if (e->Kind == kindDropped) removed = true;
      else pass.LeftFolders.insert(e);
    }
  }
  pass.NameFoldersHoldingLeftOut();
  return pass.FolderPassEnd();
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
    // Folders that could not be listed were left as they are (said).
    if (FoldersLeftOut()) bits |= wipeProblem;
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
