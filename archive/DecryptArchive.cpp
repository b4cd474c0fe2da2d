#include "archive/DecryptArchive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/SettingsFile.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/DecryptTarget.h"
#include "archive/FileOperation.h"
#include "archive/ManyFiles.h"
#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "engine/UnitQueue.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "platform/Mounts.h"
#include "platform/OutputFile.h"
#include "platform/DateTime.h"
#include "platform/PinnedEntry.h"
#include "platform/PrivateFolder.h"

namespace {

constexpr int32_t ArchiveSet = 0;
constexpr int64_t SpaceReserve = 50000;
constexpr int64_t LowSpace = 10000000;
constexpr int64_t LittleSpace = 50000000;
constexpr int32_t AllButtons = mbYes | mbNo | mbYesToAll | mbNoToAll | mbBreak;

// The mount of the folder probed last: the files of one folder come one
// after another, and only the free space changes between them. Forgotten at
// the start of every run.
std::string ProbedFolder;
TTargetDrive ProbedDrive;

bool RealDriveProbe(const std::string& folder, TTargetDrive& drive) {
  if (folder != ProbedFolder) {
    ProbedFolder.clear();
    TMountInfo mount;
    if (!MountOf(folder, mount)) return false;
    ProbedDrive.MountPoint = mount.MountPoint;
    ProbedDrive.FileSystem = mount.FileSystem;
    ProbedDrive.Removable = IsRemovable(mount);
    ProbedDrive.Limit = MaxFileSizeOn(mount);
    ProbedFolder = folder;
  }
  drive = ProbedDrive;
  drive.Free = FreeSpace(folder);
  return true;
}

TDriveProbe& Probe() {
  static TDriveProbe probe = RealDriveProbe;
  return probe;
}

// A yes-to-all / no-to-all memory of one kind of question.
enum TAll { allAsk, allYes, allNo };

// A chosen file on its way: prepared in order (questions asked, output
// created), its unit decrypted on the pool (or, compressed, by the owner),
// then taken back in order.
struct TFileItem {
  const TFileListEntry* Entry = nullptr;
  TItemTarget Target;
  std::string Name;            // the target's path, for messages
  TStep Prepared = stepSkip;   // stepGoOn: ready for its work
  bool Queued = false;         // its work was added to the queue
  bool WaitsTurn = false;      // it asks something: prepared only when nothing is before it
  bool RanAgain = false;       // run again without asking once already
  TTargetKind Kind = TTargetKind::None;
  TReplaceable Replace;  // the existing file the user agreed to replace
  int32_t OldPermissions = -1;
  TOutputFile Output;
  TVolumeReader Reader;
  int32_t Attrs = -1, Date = -1;  // what the unit says of the file
  int Error = 0;                  // errno of a failed read or write
};

// Try's results besides DecryptVolumesToFile's: broken off in the progress
// window, or at a failed seek.
constexpr int32_t dfStopped = -1;
constexpr int32_t dfNoSeek = -2;

// The block buffer of a plain unit's work.
int32_t UnitBlock(int64_t size) { return static_cast<int32_t>(std::clamp<int64_t>(size, 1, BlockSize)); }

struct TFolderDate {
  TItemTarget Target;
  int32_t Date;
  size_t Depth;  // components of the full path
};

class TDecryptRun {
public:
  TDecryptRun(const TOpenArchive& archive, const TDecryptLocationRequest& location)
      : Archive(archive), Path(archive.Path), ToFolder(location.ToFolder), Folder(location.Folder),
        Proposed(location.Proposed) {}
  // Whatever way Run was left, no work of it runs on.
  ~TDecryptRun() { StopWork(); }
  TDecryptRun(const TDecryptRun&) = delete;
  TDecryptRun& operator=(const TDecryptRun&) = delete;

  void Run();
  int32_t State = dsNone;
  bool Cancelled = false;
  std::string CancelledTarget;
  bool Opened = false;

private:
  const TOpenArchive& Archive;
  const std::string& Path;
  const bool ToFolder;
  const std::string Folder;
  const bool Proposed;  // the folder is the one the window proposed
  const mode_t Umask = CurrentUmask();  // what the outputs' modes are less of
  // The chosen folder, held from the time it was made or looked at to the
  // end of the run: every folder and file goes below this one, whatever its
  // name leads to later. Null for original locations.
  std::shared_ptr<TPinnedFolder> Held;

  std::set<std::string> Created;    // folders this run created
  std::vector<TFolderDate> Dates;   // their dates, applied last
  bool SkipFolderRecord = false, SkipFolderDate = false, SkipFolderNamed = false, SkipUncreatable = false;
  bool SkipFileDate = false;
  TRefusedWays RefusedWays;                 // folders another user could have prepared, named once
  bool SkipResult[6] = {};          // by DecryptVolumesToFile's result
  // The folder the last file went into, kept open for the next ones; the key
  // is the target's base and folder path.
  TTargetFolder LastFolder;
  std::string LastFolderKey;
  // Files placed since the last sync point (their paths, in the batch's order).
  TSyncBatch Batch;
  std::vector<std::string> Pending;
  TAll Existing = allAsk, TooLarge = allAsk, NoSpace = allAsk, Low = allAsk, Little = allAsk;
  // The archive's volume files (device, inode): what the run reads from is
  // never replaced by what it decrypts.
  std::set<std::pair<dev_t, ino_t>> ArchiveFiles;

  void Note(int32_t state);
  bool ReadsFrom(const struct stat& st) const { return ArchiveFiles.count({st.st_dev, st.st_ino}) > 0; }
  bool OpenArchiveSet();
  bool PrepareFolder();
  bool FolderPass();
  bool CreateFolderAsked(const TItemTarget& target, size_t count, const std::string& shown);
  bool SeekUnit(int64_t position);
  TStep AskSkip(const std::string& text, bool& silenced);
  void FilePass();
  bool SyncPending();
  // What the work of the items uses is declared before them.
  std::unique_ptr<TKeyedStart> KeyStart;  // every unit's key schedule starts here
  // The file pass's items in flight, with their queue; their targets are
  // their names, their bytes their sizes.
  TFilesInFlight<TFileItem> Flight;
  void Flying(const TFileItem& item, bool flying);
  // Preparing a file while files before it are in flight: nothing is asked.
  bool PreparingAhead = false;
  TStep PrepareFile(TFileItem& item, bool again);
  TUnitQueue::TWork WorkOf(TFileItem& item);
  bool HasRoom(const TFileListEntry& e) const;
  // The turn of a file (TFilesInFlight::Take).
  friend class TFilesInFlight<TFileItem>;
  void StopWork() { Flight.EndWork(); }
  void BeginTurn(TFileItem& item);
  int32_t Try(TFileItem& item, bool queued, TAgain again, const TUnitQueue::TConsumer& progress);
  TAgain Finish(TFileItem& item, int32_t result);
  TStep FinishFile(TFileItem& item, int32_t r, TAgain& again);
  void PrepareAgain(TFileItem& item);
  bool EndTurn(TFileItem& item);
  bool StopLater(bool again);
  TStep AskReplace(TFileItem& item, const struct stat& st);
  bool CommitFile(TFileItem& item, mode_t mode, TStep& kept);
  TStep DriveChecks(const TItemTarget& target, int64_t size);
  TStep DriveQuestion(const std::string& first, const std::string& second, TAll& all, int32_t kind);
  void ApplyFolderDates();
  void Report();
};

void TDecryptRun::Note(int32_t state) {
  if (State == dsAborted || State == dsNotOpened) return;
  if (state == dsAborted || state == dsNotOpened || state == dsErrors || (state == dsSkipped && State == dsNone))
    State = state;
}

// A skip question (Yes / Retry / Yes to all / Break): stepGoOn means Retry.
TStep TDecryptRun::AskSkip(const std::string& text, bool& silenced) {
  const int32_t answer = AskSkipRetry(text, silenced);
  if (answer == mbRetry) return stepGoOn;
  Note(answer == mbBreak ? dsAborted : dsErrors);
  return answer == mbBreak ? stepAbort : stepSkip;
}

bool TDecryptRun::OpenArchiveSet() {
  ReadSelfDecrypting = Archive.SelfDecrypting;
  for (;;) {
    const int32_t r = OpenVolumeSet(ArchiveSet, Path);
    if (r == ohBothGood || r == ohOneGood) {
      for (int32_t k = 0; k < std::max<int32_t>(1, VolumeSets[ArchiveSet].VolumeCount); ++k) {
        struct stat st {};
        if (::stat(VolumeName(VolumeSets[ArchiveSet].BaseName, k).c_str(), &st) == 0)
          ArchiveFiles.emplace(st.st_dev, st.st_ino);
      }
      return Opened = true;
    }
    std::string text;
    switch (r) {
      case ohBothUnreadable: text = "Error in reading both copies of header of archive "; break;
      case ohBothFailMac: text = "MAC: Error in decrypting both copies of header of archive "; break;
      case ohUnreadableAndFailMac:
        text = "Disk read errors and MAC errors in decrypting both copies of header of archive ";
        break;
      default: text = "Error in opening archive "; break;
    }
    if (ShowMessageDialog(text + Path + ". Decryption cannot proceed", mbRetry | mbBreak, mkError) != mbRetry) {
      Note(dsNotOpened);
      return false;
    }
  }
}

bool TDecryptRun::PrepareFolder() {
  SetProgressCaption("Recreating folder structure");
  if (!ToFolder) return true;
  // The folders the program proposes for decrypted files are for the user alone.
  const bool own = Proposed || IsProposedDecryptFolder(Folder, Path);
  TFolderDoubt doubt = TFolderDoubt::None;
  for (;;) {
    // A proposed folder is looked at again, as it is opened, now that it is
    // there: another user may have made it since the window accepted it. A
    // folder the user chose is taken as named.
    if (CreateFolderTree(Folder, nullptr, own ? 0700 : 0777)) {
      Held = Proposed ? OpenOwnFolder(Folder, doubt) : TPinnedFolder::Open(Folder, {});
      if (Held || doubt != TFolderDoubt::None) break;
    }
    const std::string named = FolderAndReason(Folder, errno);
    if (ShowMessageDialog("No access in creating folder " + named +
                              ". Decryption to chosen location cannot proceed",
                          mbRetry | mbBreak, mkError) != mbRetry) {
      Note(dsAborted);
      return false;
    }
  }
  if (doubt != TFolderDoubt::None) {
    ShowMessageDialog(ProposedFolderRefusal(Folder, doubt) + ". Decryption to chosen location cannot proceed", mbOK,
                      mkError);
    Note(dsAborted);
    return false;
  }
  return true;
}

bool TDecryptRun::SeekUnit(int64_t position) {
  while (SeekVolumeSet(ArchiveSet, false, position) != 0) {
    if (ShowMessageDialog("Error in seek operation in archive " + Path + ". Decryption cannot proceed",
                          mbRetry | mbBreak, mkError) != mbRetry) {
      Note(dsAborted);
      return false;
    }
  }
  return true;
}

// Opens (creating) the first count parts of target; false when the user
// chose Ignore (error state 1) or Break (aborted).
bool TDecryptRun::CreateFolderAsked(const TItemTarget& target, size_t count, const std::string& shown) {
  std::vector<std::string> created;
  for (;;) {
    TTargetFolder folder;
    const int32_t r = folder.Open(target, count, true, &created, Held.get());
    const std::string named = FolderAndReason(shown, errno);
    Created.insert(created.begin(), created.end());
    created.clear();
    if (r == tfOpened) return true;
    if (r == tfRefused) {
      RefusedWays.Tell(folder);
      Note(dsErrors);
      return false;
    }
    const int32_t answer =
        ShowMessageDialog("No access in creating folder " + named + ". Decryption cannot proceed",
                          mbRetry | mbBreak | mbIgnore, mkError);
    if (answer == mbRetry) continue;
    Note(answer == mbIgnore ? dsErrors : dsAborted);
    return false;
  }
}

bool TDecryptRun::FolderPass() {
  const bool fullPaths = Archive.FullPaths;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Path.empty()) continue;
    TItemTarget target;
    if (e->Kind == kindChosenFile && e->Selection == selDecrypt && !ToFolder) {
      if (!ItemTargetOf(*e, fullPaths, false, Folder, target)) continue;  // reported by the file pass
      if (!CreateFolderAsked(target, 0, target.Base) && State == dsAborted) return false;
      continue;
    }
    if (!IsFolderKind(e->Kind) || (e->Selection != selDecrypt && e->Selection != selQualifiedBelow)) continue;
    if (!fullPaths && e->Status != stRelative) continue;
    if (!ItemTargetOf(*e, fullPaths, ToFolder, Folder, target)) {
      ShowMessageDialog("Name of folder " + e->Path + " in archive " + Path +
                            " cannot be used on this system. This folder will not be created",
                        mbOK, mkError);
      Note(dsErrors);
      continue;
    }
    const std::string shown = target.Path();
    if (!CreateFolderAsked(target, target.Parts.size(), shown)) {
      if (State == dsAborted) return false;
      continue;
    }
    for (;;) {
      if (!SeekUnit(e->DataPosition)) return false;
      const int32_t r = ReadSealedBlock(ArchiveSet);
      if (r == 0) {
        if (!target.Parts.empty() && Created.count(shown)) Dates.push_back({target, ItemDate, static_cast<size_t>(std::count(shown.begin(), shown.end(), '/'))});
        break;
      }
      const std::string text =
          r == 1 ? "No access in reading encrypted attributes of folder " + shown +
                       ". Set standard attributes for this folder?"
                 : "MAC: Error in decrypting attributes of folder " + shown +
                       ". Archive could be corrupted. Set standard attributes for this folder?";
      const TStep step = AskSkip(text, SkipFolderRecord);
      if (step == stepAbort) return false;
      if (step == stepSkip) break;
    }
  }
  return true;
}

TStep TDecryptRun::DriveQuestion(const std::string& first, const std::string& second, TAll& all, int32_t kind) {
  if (all == allYes) {
    Note(dsErrors);
    return stepSkip;
  }
  if (all == allNo) return stepGoOn;
  for (const std::string* text : {&first, &second}) {
    if (text->empty()) break;
    const int32_t answer = ShowMessageDialog(*text, AllButtons, text == &first ? kind : mkError);
    if (answer == mbBreak) {
      Note(dsAborted);
      return stepAbort;
    }
    if (answer == mbYes || answer == mbYesToAll) {
      if (answer == mbYesToAll) all = allYes;
      Note(dsErrors);
      return stepSkip;
    }
    if (answer == mbNoToAll && (text == &second || second.empty())) all = allNo;
    if (answer != mbNo && answer != mbNoToAll) {  // closed some other way: the safe answer
      Note(dsErrors);
      return stepSkip;
    }
  }
  return stepGoOn;
}

TStep TDecryptRun::DriveChecks(const TItemTarget& target, int64_t size) {
  TTargetDrive drive;
  if (!Probe() || !Probe()(target.FolderPath(), drive)) return stepGoOn;
  const std::string& name = target.Path();
  const std::string x = drive.MountPoint;
  if (drive.Limit >= 0 && size > drive.Limit) {
    if (PreparingAhead && TooLarge == allAsk) return stepTurn;
    const std::string limit = FormatCount(drive.Limit);
    const TStep step = DriveQuestion(
        "On drive " + x + ": file " + name + " cannot be created. Size of this file is " + FormatCount(size) +
            " and file system on drive " + x + ": (" + drive.FileSystem +
            ") will not allow to create a file larger than " + limit +
            ". Try to decrypt files to another drive (e.g. with NTFS file system). Skip this file?",
        "You chose to continue even though file system on drive " + x +
            ": will not allow to create a single file of size over " + limit +
            ". Continue only if you are sure that the system reported a wrong file system " + drive.FileSystem +
            " on drive " + x + ":. Skip this file?",
        TooLarge, mkError);
    if (step != stepGoOn) return step;
  }
  if (drive.Free < 0) return stepGoOn;
  // The old file goes only when the new one is complete, so the whole size is needed.
  const int64_t needed = size;
  if (PreparingAhead) {
    // The files in flight may still take up to their whole size: unless the
    // space is enough even then, the file waits for its turn, when the space
    // is what it is with one thread.
    const int64_t least = std::max<int64_t>(0, drive.Free - SpaceReserve - Flight.Bytes());
    return least <= needed || (!drive.Removable && least - needed < LittleSpace) ? stepTurn : stepGoOn;
  }
  const int64_t free = std::max<int64_t>(0, drive.Free - SpaceReserve);
  if (free <= needed)
    return DriveQuestion("Not enough free space on drive " + x + ":. To decrypt file " + name + ", " +
                             FormatCount(needed) + " is required and only " + FormatCount(free) +
                             " is available. Free space on this drive or decrypt to another drive. Skip this file?",
                         "You chose to continue even though not enough free disk space is reported. Continue only "
                         "if you are sure that the system reported a wrong amount of free space. On drive " +
                             x + ": at least " + FormatCount(needed) + " of free space is required. Skip this file?",
                         NoSpace, mkError);
  if (drive.Removable) return stepGoOn;
  const std::string remain = FormatCount(free - needed);
  if (free - needed < LowSpace)
    return DriveQuestion("Not enough free space on drive " + x + ":. After decrypting file " + name +
                             " only about " + remain +
                             " of free space will remain, which could disturb the operating system. Free space on "
                             "this drive or decrypt to another drive. Skip this file?",
                         "You chose to continue even though system reports low amount of free disk space. Skip this "
                         "file?",
                         Low, mkError);
  if (free - needed < LittleSpace)
    return DriveQuestion("Little free space on drive " + x + ":. After decrypting file " + name + " only about " +
                             remain +
                             " of free space will remain, which could disturb the operating system. We recommend to "
                             "free space on this drive or decrypt to another drive. Skip this file?",
                         "", Little, mkCaution);
  return stepGoOn;
}

// The question about an existing file st under the target's name (No, Yes,
// their "to all" forms, Break ends the pass); stepGoOn when the user agreed
// to replace it: then that file, and only that one, may be replaced.
TStep TDecryptRun::AskReplace(TFileItem& item, const struct stat& st) {
  if (ReadsFrom(st)) {
    Note(dsErrors);
    return TellArchiveBeingRead(item.Name) ? stepAbort : stepSkip;
  }
  int32_t answer = Existing == allYes ? mbYes : Existing == allNo ? mbNo : 0;
  if (!answer)
    answer = ShowMessageDialog("File " + item.Name +
                                   " already exists. If this file is confidential, we recommend to copy it in "
                                   "case of decryption errors" +
                                   std::string(", wipe it, decrypt new file ") +
                                   " and if decryption is successful - wipe the copy. Do you nevertheless want "
                                   "to simply replace the existing file?",
                               AllButtons, mkCaution);
  if (answer == mbYesToAll) Existing = allYes;
  if (answer == mbNoToAll) Existing = allNo;
  if (answer != mbYes && answer != mbYesToAll) {
    Note(dsSkipped);
    return answer == mbBreak ? stepAbort : stepSkip;
  }
  item.Replace = TReplaceable::FileOf(st);
  item.OldPermissions = PermissionsOf(st);
  return stepGoOn;
}

// A good file takes its name: a free one, or the place of the file the user
// agreed to replace. When the name was taken meanwhile, or leads to another
// file by now, the user is asked again about what stands there. True when
// the file stands under its name. Otherwise kept is the answer when the user
// kept what stands there (stepSkip, stepAbort), else stepGoOn, and errno
// tells why it failed.
bool TDecryptRun::CommitFile(TFileItem& item, mode_t mode, TStep& kept) {
  kept = stepGoOn;
  const std::string& last = item.Target.Parts.back();
  const TCommitEnd placed = CommitAsked(
      item.Output,
      [&] {
        const size_t batched = Batch.Count();
        const bool committed = item.Output.Commit(last, mode, item.Replace, Batch);
        if (Batch.Count() > batched) Pending.push_back(committed ? item.Name : std::string());
        return committed;
      },
      [&](const struct stat& found) {
        kept = AskReplace(item, found);
        mode = DecryptedFileMode(item.Attrs, item.OldPermissions, Umask);
        return kept == stepGoOn;
      });
  return placed == TCommitEnd::Placed;
}

// What comes before a file's unit is decrypted (the retry point): its
// folder, the questions about what stands under its name and about the
// drive, and its output. stepGoOn when its work can run.
TStep TDecryptRun::PrepareFile(TFileItem& item, bool again) {
  const TItemTarget& target = item.Target;
  const std::string& name = item.Name;
  const std::string& last = target.Parts.back();
  const std::string folderKey = target.Base + '\0' + target.FolderPath();
  for (;; again = true) {  // one try; Retry comes back here
    TTargetFolder& folder = LastFolder;
    int32_t opened = tfOpened;
    if (again || folderKey != LastFolderKey) {
      LastFolderKey.clear();
      std::vector<std::string> created;
      opened = folder.Open(target, target.Parts.size() - 1, true, &created, Held.get());
      Created.insert(created.begin(), created.end());
      if (opened == tfOpened) LastFolderKey = folderKey;
    }
    item.Kind = TTargetKind::None;
    if (opened == tfRefused) {
      if (PreparingAhead) return stepTurn;
      RefusedWays.Tell(folder);
      Note(dsErrors);
      return stepSkip;
    }
    if (opened == tfOpened) {
      struct stat st {};
      item.Kind = TargetKindAt(folder, last, st);
      if (item.Kind == TTargetKind::Unknown || (item.Kind == TTargetKind::Other && !MayTakePlaceOf(st))) {
        // Nothing can be created there either (a name longer than the
        // system allows, no access, a link or another special file, which
        // is never replaced): said as such, not as an existing file.
        if (PreparingAhead && !SkipUncreatable) return stepTurn;
        const TStep step =
            AskSkip("No access in creating file " + name + ReasonText(errno) + ". Skip this file?", SkipUncreatable);
        if (step == stepGoOn) continue;
        return step;
      }
      if (item.Kind == TTargetKind::Folder) {
        if (PreparingAhead && !SkipFolderNamed) return stepTurn;
        const TStep step = AskSkip("Folder " + name +
                                       " exists with the same name as name of decrypted file. This file cannot be "
                                       "decrypted. Skip this file?",
                                   SkipFolderNamed);
        if (step == stepGoOn) continue;
        return step;
      }
      const bool asked = item.Replace.Is(st);
      if (item.Kind == TTargetKind::None) item.OldPermissions = -1;
      if (item.Kind != TTargetKind::None && !asked) {
        if (PreparingAhead && (Existing == allAsk || ReadsFrom(st))) return stepTurn;
        const TStep step = AskReplace(item, st);
        if (step != stepGoOn) return step;
      }
      const TStep step = DriveChecks(target, item.Entry->Size);
      if (step != stepGoOn) return step;
    }
    if (opened != tfOpened || !item.Output.Create(folder.Fd(), target.FolderPath())) {
      if (PreparingAhead && !SkipUncreatable) return stepTurn;
      const TStep step =
          AskSkip("No access in creating file " + name + ReasonText(errno) + ". Skip this file?", SkipUncreatable);
      if (step == stepGoOn) continue;
      return step;
    }
    // Ahead of its turn the file names them when its turn comes.
    if (!PreparingAhead) Flight.ReportLeftovers(item.Output);
    item.Reader = TVolumeReader(ArchiveSet);
    return stepGoOn;
  }
}

// The decryption of a plain unit on the pool, with a state and a reader of
// its own: the unit's head, its data into the output block by block (each
// handed to the owner for the progress and the break check), and its tag.
// A DecryptVolumesToFile result.
TUnitQueue::TWork TDecryptRun::WorkOf(TFileItem& item) {
  return [&item, &start = *KeyStart](TUnitWork& w) -> int32_t {
    item.Error = 0;
    uint8_t* const block = w.Buffer();
    if (!block) return 0;
    int64_t at = item.Entry->DataPosition;
    uint8_t head[IvLength + 8];
    const auto failed = [&item](int32_t r) {
      item.Error = errno;
      return r;
    };
    if (!item.Reader.Read(at, head, sizeof head)) return failed(dfArchiveRead);
    at += sizeof head;
    start.Schedule(w.State, head, IvLength);
    DecryptWithMac(w.State, head + IvLength, 8);
    item.Attrs = static_cast<int32_t>(GetLE<uint32_t>(head + IvLength));
    item.Date = static_cast<int32_t>(GetLE<uint32_t>(head + IvLength + 4));
    for (int64_t left = item.Entry->Size; left > 0;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, w.BufferSize()));
      if (!item.Reader.Read(at, block, n)) return failed(dfArchiveRead);
      DecryptWithMac(w.State, block, static_cast<uint32_t>(n));
      if (!WriteExactly(item.Output.File, block, static_cast<size_t>(n))) return failed(dfOutputWrite);
      StartWriteBack(item.Output.File);
      if (!w.Hand(block, n, n)) return 0;
      at += n;
      left -= n;
    }
    FinishMac(w.State);
    uint8_t tag[MacTagLength];
    if (!item.Reader.Read(at, tag, sizeof tag)) return failed(dfArchiveRead);
    return std::memcmp(tag, w.State.MacAcc, MacTagLength) == 0 ? 0 : dfDataMac;
  };
}

// After a file's unit was decrypted (r): a failure is reported, a good file
// gets its date and takes its name. again: whether the file runs again,
// after the user's Retry, or once at once when its output found no room to
// be written or named
// (files behind it in flight may have taken that room: they stop and give it
// back, and the file runs again alone; with one thread, or with nothing
// behind it, it runs again as well, so that a passing shortage ends the same
// at any thread count).
TStep TDecryptRun::FinishFile(TFileItem& item, int32_t r, TAgain& again) {
  again = agNo;
  // Once, without asking, after the files behind gave their room back.
  const auto runAgain = [&] {
    // An output that took its name is never written again.
    if (item.RanAgain || item.Output.Placed().Allowed) return false;
    StopLater(true);
    if (!item.Output.Restart()) return false;
    item.RanAgain = true;
    again = agSilent;
    return true;
  };
  if (r == dfOutputWrite && RoomError(item.Error) && runAgain()) return stepGoOn;
  const TFileListEntry& e = *item.Entry;
  const std::string& name = item.Name;
  const std::string& last = item.Target.Parts.back();
  TOutputFile& output = item.Output;
  const std::string reason = r == dfArchiveRead || r == dfOutputWrite ? ReasonText(item.Error) : std::string();
  const int32_t date = item.Date;
  const mode_t mode = DecryptedFileMode(item.Attrs, item.OldPermissions, Umask);
  if (r != 0) {
    std::string text;
    switch (r) {
      case dfArchiveRead:
        text = "No access in reading file " + e.Path + " from archive " + Path + reason +
               ". The file could be partially decrypted. Ignore this problem?";
        break;
      case dfLengthMac:
        text = "MAC: Error in decrypting header of compressed file " + e.Path +
               ". The file could be partially decrypted. Archive " + Path + " could be corrupted. Ignore this problem?";
        break;
      case dfOutputWrite:
        text = "No access in saving decrypted file " + name + " on disk" + reason +
               ". The file could be partially decrypted. Ignore this problem?";
        break;
      case dfDataMac:
        text = "MAC: Error after decrypting file " + name +
               ". The whole file was decrypted but its content was corrupted. Archive " + Path +
               " could be corrupted. Ignore this problem?";
        break;
      default:
        text = "Error in decompression of decrypted file " + name + ". The file could be partially decrypted. Archive " +
               Path + " could be corrupted. Ignore this problem?";
        break;
    }
    // The files behind it give back the room they took before the
    // question, so that a Retry can succeed.
    if (r == dfOutputWrite) StopLater(true);
    // An accepted partial result may stand where nothing stood; it never
    // replaces an existing file. Anything else is removed before the
    // question, so that the question can name what could not be.
    const bool keep = item.Kind == TTargetKind::None;
    if (!keep) text += Flight.Drop(output);
    const TStep step = AskSkip(text, SkipResult[std::clamp(r, 0, 5)]);
    if (step == stepSkip && keep) {
      if (date != UnknownDosDateTime) SetOpenFileDosDateTime(output.File.Fd(), date);
      output.Commit(last, mode, TReplaceable::Nothing());
    }
    Flight.DropLater(output);
    again = step == stepGoOn ? agAsked : agNo;
    return step;
  }

  TStep step = stepGoOn;
  while (date != UnknownDosDateTime && !SetOpenFileDosDateTime(output.File.Fd(), date)) {
    step = AskSkip("No access in setting time of file " + name + ". Set current time for this file?", SkipFileDate);
    if (step != stepGoOn) break;
  }
  // The mode is given on the descriptor as the file takes its name; a
  // failure there is one of saving the file.
  TStep kept = stepGoOn;
  const bool committed = CommitFile(item, mode, kept);
  const int error = errno;
  // Those it met in the way of a hidden name.
  Flight.ReportLeftovers(output);
  if (!committed && kept != stepGoOn) {
    // The user kept the file that stands there: the output is dropped.
    Flight.DropLater(output);
    return kept;
  }
  // Should it stand under its name nonetheless, it is this file's own: a try
  // made again takes its place without asking.
  if (!committed && output.Placed().Allowed) item.Replace = output.Placed();
  if (!committed) {
    // Naming it found no room: as a write that found none.
    if (RoomError(error) && runAgain()) return stepGoOn;
    std::string text = "No access in saving decrypted file " + name + " on disk" + ReasonText(error) +
                       ". The file could be partially decrypted. Ignore this problem?";
    StopLater(true);
    text += Flight.Drop(output);
    const TStep saved = AskSkip(text, SkipResult[dfOutputWrite]);
    again = saved == stepGoOn ? agAsked : agNo;
    return saved;
  }
  return step == stepAbort ? stepAbort : stepGoOn;
}

// Notes whether item is in flight: its target is to be taken, and its
// output may still take up to the file's size.
void TDecryptRun::Flying(const TFileItem& item, bool flying) {
  Flight.Flying(item.Name, std::max<int64_t>(item.Entry->Size, 0), flying);
}

// Whether the next file may be prepared before the ones in flight are taken
// back: plain units only, within the queue's bounds, with more than one
// thread, and never for a target that a file in flight is to take or a
// folder above or below one.
bool TDecryptRun::HasRoom(const TFileListEntry& e) const {
  if (Flight.InFlight() && Archive.Compressed) return false;
  TItemTarget target;
  const bool known = ItemTargetOf(e, Archive.FullPaths, ToFolder, Folder, target);
  const std::string name = known ? target.Path() : std::string();
  return Flight.HasRoom(known ? &name : nullptr, TUnitQueue::Footprint(UnitBlock(e.Size), false, 1));
}

// Stops the files behind the one being taken: their work ends and their
// outputs go (one message names those that could not be removed). again:
// they are prepared again, before the files not yet considered; otherwise
// the pass stops. True when any of them had work, whose output took room.
bool TDecryptRun::StopLater(bool again) {
  return Flight.StopLater(again, [this](TFileItem& item) {
    const bool working = item.Prepared == stepGoOn;
    if (working) Flying(item, false);
    item.Prepared = stepSkip;
    item.Queued = false;
    return working;
  });
}

// A file's turn (TFilesInFlight::Take): it becomes the one worked on.
void TDecryptRun::BeginTurn(TFileItem& item) { SetProgressCaption(item.Name); }

// One try of its unit (compressed: here, by the owner); a
// DecryptVolumesToFile result, or dfStopped or dfNoSeek.
int32_t TDecryptRun::Try(TFileItem& item, bool queued, TAgain, const TUnitQueue::TConsumer& progress) {
  LastButton = 0;
  if (Archive.Compressed) {
    if (!SeekUnit(item.Entry->DataPosition)) return dfNoSeek;
    WriteOutput = true;
    const int32_t r = DecryptVolumesToFile(ArchiveSet, item.Output.File, item.Entry->Size);
    item.Error = errno;
    item.Attrs = ItemAttr;
    item.Date = ItemDate;
    return LastButton == -1 ? dfStopped : r;
  }
  TUnitQueue::TEnd how;
  int32_t r = Flight.RunWork(queued, UnitBlock(item.Entry->Size), WorkOf(item), progress, how);
  if (how.Stopped) return dfStopped;
  // Without memory for its work a file fails as one that cannot be saved.
  if (how.NoMemory) {
    r = dfOutputWrite;
    item.Error = ENOMEM;
  }
  return r;
}

// After a try: a break ends the run with the file's output dropped, else
// FinishFile.
TAgain TDecryptRun::Finish(TFileItem& item, int32_t result) {
  TAgain again = agNo;
  if (result == dfNoSeek) {
    item.Prepared = stepAbort;
  } else if (result == dfStopped) {
    Flight.DropLater(item.Output);
    Cancelled = true;
    CancelledTarget = item.Name;
    item.Prepared = stepAbort;
  } else {
    item.Prepared = FinishFile(item, result, again);
  }
  return again;
}

// After the user's Retry: prepared again.
void TDecryptRun::PrepareAgain(TFileItem& item) {
  item.Prepared = PrepareFile(item, true);
  if (item.Prepared == stepGoOn) Flying(item, true);
}

// The end of its turn; false when the run is to stop.
bool TDecryptRun::EndTurn(TFileItem& item) {
  return item.Prepared != stepAbort && (!Batch.Due() || SyncPending());
}

void TDecryptRun::FilePass() {
  KeyStart = std::make_unique<TKeyedStart>(WorkKey, KeyLength);
  Flight.Start(UnitWorkerPool(CompressionThreadCount()));
  const TFileListEntry* next = FileList.Head;
  bool broken = false;  // nothing after a Break is prepared; the files before it still end
  for (;;) {
    while (next && !(IsFileKind(next->Kind) && next->Selection == selDecrypt)) next = next->Next;
    const TAheadStep step = Flight.Next(next, broken, [this](const TFileListEntry& e) { return HasRoom(e); });
    if (step == TAheadStep::End) break;
    if (step == TAheadStep::Take) {
      if (Flight.Take(*this)) continue;
      break;
    }
    bool fresh = false;
    std::unique_ptr<TFileItem> item = Flight.ToPrepare(next, fresh);
    if (fresh && ItemTargetOf(*item->Entry, Archive.FullPaths, ToFolder, Folder, item->Target))
      item->Name = item->Target.Path();
    PreparingAhead = Flight.InFlight();
    if (item->Name.empty()) {
      item->Prepared = PreparingAhead ? stepTurn : stepSkip;
    } else {
      item->Prepared = PrepareFile(*item, false);
    }
    PreparingAhead = false;
    if (item->Prepared == stepTurn) {
      // It asks something: it waits until the files before it are done.
      Flight.WaitTurn(std::move(item));
      continue;
    }
    if (item->Name.empty()) {
      ShowMessageDialog("Name of file " + item->Entry->Path + " in archive " + Path +
                            " cannot be used on this system. This file will not be decrypted",
                        mbOK, mkError);
      Note(dsErrors);
      continue;
    }
    broken = item->Prepared == stepAbort;
    Flight.Store(std::move(item), [this](TFileItem& added) {
      if (added.Prepared != stepGoOn) return;
      Flying(added, true);
      if (!Archive.Compressed) added.Queued = Flight.AddWork(UnitBlock(added.Entry->Size), false, 1, WorkOf(added));
    });
  }
  // After a stop the files in flight are dropped, and their outputs with
  // them, named when they cannot be removed.
  Flight.End();
  KeyStart.reset();
}

// Sync point of the batch: the files placed since the last one reach the
// disk. A failed sync is a failed saving of every file it covers; one
// question names the first. False when the user broke off there.
bool TDecryptRun::SyncPending() {
  std::vector<std::string> pending = std::move(Pending);
  Pending.clear();
  std::vector<TSyncBatch::TFailure> failures;
  if (SyncAside(Batch, failures)) return true;
  std::erase_if(failures, [&](const TSyncBatch::TFailure& f) { return pending[f.Entry].empty(); });
  if (failures.empty()) return true;
  bool& silenced = SkipResult[dfOutputWrite];
  std::string text = "No access in saving decrypted file " + pending[failures[0].Entry] + " on disk" +
                     ReasonText(failures[0].Error);
  if (failures.size() > 1)
    text += ". The same error hit " + std::to_string(failures.size() - 1) + " more files decrypted before it";
  text += ". The file could be partially decrypted. Ignore this problem?";
  const int32_t answer = silenced ? mbYes : ShowMessageDialog(text, mbYes | mbYesToAll | mbBreak, mkError);
  if (answer == mbYesToAll) silenced = true;
  Note(answer == mbBreak ? dsAborted : dsErrors);
  return answer != mbBreak;
}

void TDecryptRun::ApplyFolderDates() {
  std::stable_sort(Dates.begin(), Dates.end(),
                   [](const TFolderDate& a, const TFolderDate& b) { return a.Depth > b.Depth; });
  for (const TFolderDate& d : Dates) {
    while (!SetFolderDate(d.Target, d.Date, Held.get())) {
      const TStep step = AskSkip("No access in setting attributes of folder " + d.Target.Path() +
                                     ". Set standard attributes for this folder?",
                                 SkipFolderDate);
      if (step == stepAbort) return;
      if (step == stepSkip) break;
    }
  }
}

void TDecryptRun::Run() {
  if (OpenArchiveSet() && PrepareFolder() && FolderPass()) FilePass();
  // A hidden file of this run that stayed behind was a failure.
  if (Flight.LeftAny()) Note(dsErrors);
  // However the run ended, what it wrote is on disk before it says so.
  LastFolder.Close();
  SyncPending();
  ApplyFolderDates();
}

}  // namespace

TDriveProbe SetDriveProbe(TDriveProbe probe) {
  TDriveProbe previous = std::move(Probe());
  Probe() = probe ? std::move(probe) : TDriveProbe(RealDriveProbe);
  return previous;
}

TDecryptResult DecryptArchive(const TOpenArchive& archive, const uint8_t* key) {
  TDecryptResult result;
  if (!WorkBuffer && !AllocateWorkBuffer()) {
    ShowMessageDialog("Memory allocation error. Operation aborted", mbOK, mkError);
    return result;
  }
  if (archive.Compressed && !AllocatePacketBuffer()) {
    ShowMessageDialog("Memory allocation error. Decryption with decompression cannot proceed", mbOK, mkError);
    return result;
  }

  if (RootIndex.empty()) BuildRootIndex();
  TDecryptLocationRequest location;
  location.ArchivePath = archive.Path;
  location.FullPaths = archive.FullPaths && archive.LocalNames;
  if (location.FullPaths) location.OriginalFolders = OriginalLocationFolders();
  if (!RunDecryptLocationDialog(location)) {
    FreePacketBuffer();
    return result;
  }
  if (location.ToFolder && !location.Folder.starts_with('/')) {
    FreePacketBuffer();
    return result;
  }
  if (!location.ToFolder && !location.FullPaths) {
    ShowMessageDialog("Archive " + archive.Path +
                          " holds names written on another system. Its files can be decrypted only to a chosen folder",
                      mbOK, mkError);
    FreePacketBuffer();
    return result;
  }
  result.Ran = true;
  ProbedFolder.clear();

  int64_t total = 0;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (IsFileKind(e->Kind) && e->Selection == selDecrypt) total = SaturatingSum(total, e->Size);
  ShowProgress(archive.Compressed ? "Decryption and decompression of files" : "Decryption of files", total);
  SetProgressCaption("Opening archive");

  std::memcpy(WorkKey, key, sizeof WorkKey);
  TDecryptRun run(archive, location);
  run.Run();

  if (run.Opened) CloseVolumeSet(ArchiveSet, false);
  WipeCipherState();
  WipeBytes(WorkBuffer, WorkBufferSize);
  WipeBytes(WorkKey, sizeof WorkKey);
  WipeBytes(IvBuffer, sizeof IvBuffer);
  ItemAttr = ItemDate = 0;
  FreePacketBuffer();

  result.ErrorState = run.State;
  result.Cancelled = run.Cancelled;
  if (run.State == dsNone && !run.Cancelled) UpdateProgress(total);
  CloseProgress();
  if (run.Cancelled)
    ShowMessageDialog("Decryption aborted on file " + run.CancelledTarget +
                          ". This file could be partially decrypted. Files decrypted before it were saved on disk",
                      mbOK, mkCaution);
  else if (run.State == dsErrors)
    ShowMessageDialog("Decryption proceeded with errors but was finished", mbOK, mkCaution);
  else if (run.State == dsSkipped)
    ShowMessageDialog("MAC: OK - Decryption finished successfully, but decryption of some files was cancelled", mbOK,
                      mkCaution);
  else if (run.State == dsAborted || run.State == dsNotOpened)
    ShowMessageDialog("Decryption proceeded with errors and was aborted", mbOK, mkCaution);
  else if (OptionFlag(15) == '1')
    ShowMessageDialog("MAC: OK - Decryption finished successfully", mbOK, mkInformation);

  if (location.ToFolder && location.OpenFolder) result.OpenFolder = location.Folder;
  return result;
}
