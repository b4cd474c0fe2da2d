#include "archive/WriteArchive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>
#include <utility>

#include "app/SettingsFile.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/FileOperation.h"
#include "archive/ManyFiles.h"
#include "archive/OpenArchive.h"
#include "archive/Wipe.h"
#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/ByteOrder.h"
#include "engine/StreamDrivers.h"
#include "engine/UnitQueue.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Attributes.h"
#include "platform/DateTime.h"
#include "platform/Files.h"

namespace {

constexpr int64_t SpaceMargin = 50000;
constexpr int64_t LowSpaceLimit = 10000000;
constexpr int64_t LittleSpaceLimit = 50000000;
// Bytes held at most by small files of a compressed archive read and
// compressed before their turn.
constexpr int64_t AheadBytes = 32 << 20;

TArchiveTestOpen TestOpen = TestOpenArchive;
TDriveQuery DriveQuery = DriveLinesFor;

// Gives a file execute permission for everyone who may read it. A failure
// leaves an archive that opens all the same, so it is not reported.
void AllowRunning(const std::string& path) {
  const int32_t bits = GetPermissionBits(path);
  if (bits >= 0) SetPermissionBits(path, bits | ((bits & 0444) >> 2));
}

// Files the run encrypts from disk.
bool ReadFromDisk(const TFileListEntry& e) {
  return IsFileKind(e.Kind) && (e.Selection == selOverwrite || e.Selection == selQualified);
}

// Entries the run is to put into the archive, as the list stands before it
// starts (kept, overwritten and added items; mode 1 has only Selection 4).
bool Planned(const TFileListEntry& e, uint8_t mode) {
  if (e.Kind < kindChosenFolder || e.Kind > kindFoundFile || e.Selection >= selTakenBelow) return false;
  if (e.Selection == selRemove || e.Selection == selIgnored) return false;
  if (IsFileKind(e.Kind)) return ReadFromDisk(e) || (mode == writeUpdate && e.Selection == selKept);
  return true;
}

int32_t Ask(const std::string& text, int32_t buttons, int32_t kind) { return ShowMessageDialog(text, buttons, kind); }

// How the preparation of a file from disk ended. prepTurn: prepared before
// the items ahead of it were written, it would have asked something; it is
// prepared again at its turn.
enum TPrepared { prepNone, prepReady, prepSkipped, prepAbort, prepTurn };
// Kinds of the blocks a unit's work hands over.
constexpr int32_t unitHead = 1;
constexpr int32_t unitData = 2;
constexpr int32_t unitWhole = 3;  // a unit of one block: head, data and tag

// An item of the list on its way into the archive. A plain file from disk is
// prepared ahead (its name checked, its source open) and encrypted on the
// pool; everything else is done when its turn comes.
struct TWriteItem {
  TFileListEntry* Entry = nullptr;
  TPrepared Prepared = prepNone;
  bool Queued = false;     // its work was added to the queue
  bool WaitsTurn = false;  // it asks something: prepared only when nothing is before it
  TFile Source;
  int64_t Size = -1;
  int32_t Attr = -1, Date = -1;  // of the open source, as its content
  uint8_t Salt[IvLength] = {};
  std::unique_ptr<TCompressedAhead> Ahead;  // compressed archives: its bytes compressed ahead, Source open
  ~TWriteItem() { WipeBytes(Salt, sizeof Salt); }
  // Its buffers: a block (the whole file when smaller) with room for the
  // unit's head and tag, up to four of them so that the work can run ahead.
  int32_t BufferSize() const { return static_cast<int32_t>(std::clamp<int64_t>(Size, 0, BlockSize)) + PlainUnitOverhead; }
  int32_t Buffers() const { return static_cast<int32_t>(std::clamp<int64_t>((Size + BlockSize - 1) / BlockSize, 1, 4)); }
};

class TWriteRun {
public:
  explicit TWriteRun(const TArchiveWriteJob& job) : job_(job), update_(job.Mode == writeUpdate) {}
  ~TWriteRun() {
    // Whatever way Run was left, no work of it runs on.
    Flight.EndWork();
    WipeBytes(oldKey_, sizeof oldKey_);
    WipeBytes(newKey_, sizeof newKey_);
  }
  TArchiveWriteOutcome Run();

private:
  bool Prepare();
  bool ConfirmSourceRemoval();
  bool TakeKey();
  bool AskArchive();
  bool TargetReadsNothing();
  bool DriveChecks();
  bool CreateTarget();
  void WriteItems();
  bool HasRoom(const TFileListEntry& e) const;
  bool TakeItem();
  bool PrepareDiskFile(TWriteItem& item, bool ahead);
  bool OpenDiskFile(TWriteItem& item, bool ahead = false);
  bool WriteDiskUnit(TWriteItem& item);
  bool SkipDiskFile(TFileListEntry& e, int64_t oldPosition, int64_t oldSize);
  TUnitQueue::TWork WorkOf(TWriteItem& item);
  void CompressAhead(TWriteItem& item);
  bool WriteFromDisk(TFileListEntry& e, TWriteItem* ahead = nullptr);
  bool CopyKept(TFileListEntry& e);
  bool CopyKeptFolder(TFileListEntry& e);
  bool WriteDiskFolder(TFileListEntry& e);
  bool WriteClosingUnits();
  bool WriteNameBlockCopy(int copy);
  void VerifyAndReplace();
  bool ReplaceOldArchive();
  void OfferOldArchiveDeletion();
  void RemoveSources();
  void KeepAfterUnsyncedClose();
  void End();

  bool CutBack(int64_t position, const std::string& tail);
  int64_t ArchiveEnd(const char* tail);
  void NoteWritten(TFileListEntry& e, int32_t date);
  int32_t AskAfterFailure(int32_t r, const std::string& path);
  bool Abort() {
    err_ = weAborted;
    return false;
  }
  // The name an entry gets in the archive, in disk form.
  const std::string& NameOf(const TFileListEntry& e) const { return numberNames_ ? e.StoredPath : e.Path; }
  bool NameStorable(const TFileListEntry& e) const;
  bool StorableName(const TFileListEntry& e);
  const char* Doing() const { return update_ ? "Updating" : "Encryption"; }
  std::string CannotProceed() const {
    return update_ ? ". Archive update cannot proceed" : ". Encryption cannot proceed";
  }

  const TArchiveWriteJob& job_;
  const bool update_;
  TArchiveWriteOutcome out_;
  TSaveArchiveRequest req_;
  uint8_t oldKey_[KeyLength] = {};
  uint8_t newKey_[KeyLength] = {};
  bool typedKey_ = false;
  bool rememberAsked_ = false;
  bool compressed_ = false;
  bool convert_ = false;       // an update that turns full paths into numbered names
  bool numberNames_ = false;   // names come from NumberRootEntries
  bool tempName_ = false;      // the update is written under "~~" + name
  std::string oldPath_;        // update: the open archive
  int32_t oldCount_ = 0;
  std::string target_;         // the name the new archive is written under
  int32_t targetCount_ = 0;
  bool incomplete_ = false;
  bool oldSetOpen_ = false;
  bool replaced_ = false;      // the update now stands under the old name
  bool unsynced_ = false;      // closing the archive failed: its last bytes may not be on disk
  int err_ = weNone;
  int stop_ = wsNone;
  int wipeResult_ = 0;
  bool wipeRan_ = false;
  TDriveLines drive_;
  // Answers given for all cases.
  bool skipOpen_ = false, skipSize_ = false, skipRead_ = false, acceptLoss_ = false, standardAttrs_ = false,
       ignoreFolderMac_ = false;
  std::unordered_set<const TFileListEntry*> written_;
  // Items from disk whose dates the archive cannot keep.
  TUnstoredDates unstoredDates_{TUnstoredDates::toArchive};
  // Sources are reached as listed: no link below what the user chose, never
  // another file than the walk saw.
  TListedItems listed_;
  // The salts of the units of plain files from disk, and the items in
  // flight with the work of those units (declared last: it goes first); the
  // bytes they hold are those of the small files compressed ahead.
  std::unique_ptr<TSaltSource> salts_;
  std::unique_ptr<TKeyedStart> keyStart_;  // the key schedules of those units start here
  TFilesInFlight<TWriteItem> Flight;
};

TArchiveWriteOutcome TWriteRun::Run() {
  out_.KeepList = true;
  if (Prepare()) {
    out_.KeepList = false;
    if (stop_ != wsAnalysisCancelled && TargetReadsNothing() && DriveChecks() && CreateTarget()) {
      WriteItems();
      if (err_ != weAborted && stop_ == wsNone && WriteClosingUnits()) VerifyAndReplace();
    }
    if (err_ == weNothingWritten || stop_ == wsAnalysisCancelled) out_.KeepList = true;
  }
  End();
  out_.ErrorState = err_;
  out_.StopState = stop_;
  return out_;
}

// --- 1. Preparation -------------------------------------------------------------

bool TWriteRun::Prepare() {
  if (update_) {
    oldPath_ = job_.OpenArchive;
    if (job_.OpenKey) std::memcpy(oldKey_, job_.OpenKey, KeyLength);
  }
  if (job_.WipeRounds >= 0 && !ConfirmSourceRemoval()) return false;
  compressed_ = update_ ? job_.OpenCompressed : job_.Compress;
  if (!AllocateWorkBuffer()) {
    Ask("Memory allocation error. Encryption cannot proceed", mbOK, mkError);
    return false;
  }
  if (compressed_ && !AllocatePacketBuffer()) {
    Ask("Memory allocation error. Encryption cannot proceed. Try to encrypt without compression", mbOK, mkError);
    return false;
  }
  if (!TakeKey() || !AskArchive()) return false;
  if (typedKey_ && rememberAsked_) {
    std::memcpy(RememberedKey, update_ ? newKey_ : WorkKey, KeyLength);
    out_.KeyRemembered = true;
    Ask(KeyRememberedMessage, mbOK, mkInformation);
  }
  const int walked = AnalyseChosenFolders();
  if (walked == expandNoMemory) {
    CloseProgress();
    Ask("Memory allocation error. Operation aborted", mbOK, mkError);
    err_ = weNothingWritten;
    out_.KeepList = false;
    return false;
  }
  if (walked == expandCancelled) stop_ = wsAnalysisCancelled;
  else if (FoldersLeftOut()) err_ = weWithErrors;  // what they hold is left out (said)
  return true;
}

bool TWriteRun::ConfirmSourceRemoval() {
  CountSelectionTotals();
  const int32_t n = job_.WipeRounds;
  const bool overwritten = SelectionTotals.Count[selOverwrite] > 0;
  const bool added = SelectionTotals.Count[selQualified] > 0;
  std::string what = !update_                ? "selected files"
                     : overwritten && added ? "files overwritten and added to archive"
                     : overwritten          ? "files overwritten in archive"
                                            : "files added to archive";
  const std::string text = n > 0 ? "Are you sure to WIPE " + what + (update_ ? "" : " unrecoverably") +
                                       " after they are encrypted? Number of wipe rounds: " + std::to_string(n)
                                 : "Are you sure to DELETE " + what + " after they are encrypted?";
  return Ask(text, mbYes | mbNo | mbCancel, mkCaution) == mbYes;
}

bool TWriteRun::TakeKey() {
  req_.KeyNote = knNone;
  if (!update_ && job_.KeyRemembered) {
    std::memcpy(WorkKey, RememberedKey, KeyLength);
    if (!MakeEncryptionVector()) return false;
    req_.KeyNote = knRememberedKey;
    return true;
  }
  if (update_ && !job_.ChangeKey) return true;
  const TKeyRequestResult key = RequestConfirmedKey(update_ ? KeyTagNewArchiveKey : KeyTagEncryptArchive);
  if (!key.Accepted) return false;
  typedKey_ = true;
  rememberAsked_ = key.RememberKey && !job_.KeyRemembered;
  req_.KeyNote = key.Tag == KeyTagConstantKey ? knConstantKey : knVerified;
  if (update_) std::memcpy(newKey_, WorkKey, KeyLength);
  return true;
}

bool TWriteRun::AskArchive() {
  req_.Update = update_;
  if (update_) {
    if (!MakeEncryptionVector()) return false;
    req_.UpdatedArchive = req_.ArchivePath = oldPath_;
    req_.SelfDecrypting = job_.OpenSelfDecrypting;
    req_.FullPaths = req_.FullPathsEnabled = job_.OpenFullPaths;
    req_.VolumeSizeMB = job_.OpenVolumeSize >= UnsplitVolumeSize ? UnsplitVolumeSizeMB
                                                                 : static_cast<double>(job_.OpenVolumeSize) / 1e6;
    req_.VolumeSize = job_.OpenVolumeSize;
    req_.Comment = job_.OpenComment;
  } else {
    req_.FullPaths = job_.SaveLocations;
    req_.FullPathsEnabled = true;
  }
  if (!RunSaveArchiveDialog(req_)) return false;
  convert_ = update_ && job_.OpenFullPaths && !req_.FullPaths;
  numberNames_ = update_ ? convert_ : !req_.FullPaths;
  target_ = req_.ArchivePath;
  if (req_.SelfDecrypting && StubOffset < 0) {
    Ask("The self-decrypting part of the program is missing or damaged. Self-decrypting archives cannot be "
        "created",
        mbOK, mkError);
    return false;
  }
  // The same archive is recognised by identity: another spelling or a link
  // of the open archive's name still names the archive being read.
  if (update_ && (target_ == oldPath_ || SameFile(target_, oldPath_))) {
    tempName_ = true;
    target_ = UpdateTemporaryName(oldPath_);
    if (FileExists(target_) &&
        Ask("Archive " + target_ + " already exists. Creating temporary encrypted archive " + target_ +
                " is required to carry out the update. Replace the existing archive?",
            mbYes | mbNo | mbCancel, mkCaution) != mbYes)
      return false;
  }
  return true;
}

// An archive is never created over a file that the run is about to read:
// a source file, or a volume of the archive being updated.
bool TWriteRun::TargetReadsNothing() {
  auto refuse = [this](const std::string& path) {
    Ask("Archive " + target_ + " cannot be created because it would replace file " + path +
            ", which this operation reads. Choose another name for the archive",
        mbOK, mkError);
    err_ = weNothingWritten;
    return false;
  };
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (ReadFromDisk(*e) && ArchiveWouldReplace(target_, DiskPathOf(*e))) return refuse(DiskPathOf(*e));
  for (int32_t k = 0; update_ && k < job_.OpenVolumeCount; ++k)
    if (ArchiveWouldReplace(target_, VolumeName(oldPath_, k))) return refuse(VolumeName(oldPath_, k));
  return true;
}

// --- 2. Drive checks ------------------------------------------------------------

bool TWriteRun::DriveChecks() {
  CountSelectionTotals();
  const int64_t required = RequiredArchiveSpace(compressed_, req_.SelfDecrypting, update_);
  drive_ = DriveQuery(target_);
  // The file system is the one the save window showed for the name.
  const bool shown = !req_.MountPoint.empty();
  const std::string fs = shown ? req_.FileSystem : drive_.FileSystem;
  const int64_t limit = shown ? req_.FileSizeLimit : drive_.FileSizeLimit;
  const std::string x = drive_.MountPoint.empty() ? req_.MountPoint : drive_.MountPoint;
  auto refused = [this] {
    err_ = weNothingWritten;
    return false;
  };
  if (limit >= 0 && limit < required && limit < req_.VolumeSize) {
    const std::string l = FormatCount(limit);
    if (Ask("On drive " + x + ": a file larger than " + l + " cannot be created because file system on this drive is " +
                fs + ". Create archive on different drive (e.g. with NTFS file system) or set maximum file size of "
                     "the archive not higher than " + l,
            mbOK | mbBreak | mbIgnore, mkError) != mbIgnore ||
        Ask("You chose to continue even though file system on drive " + x +
                ": will not allow to create a single file of size " + FormatCount(req_.VolumeSize) +
                ". Continue only if you are sure that the system reported a wrong file system " + fs + " on drive " +
                x + ":",
            mbCancel | mbBreak | mbIgnore, mkError) != mbIgnore)
      return refused();
  }
  const int64_t freeSpace = drive_.FreeSpace;
  if (freeSpace < 0) return true;  // unknown: nothing to warn about
  const std::string r = FormatCount(required);
  const std::string f = FormatCount(freeSpace);
  const std::string left = FormatCount(freeSpace - required);
  const std::string elsewhere = update_ ? "copy archive to different drive and then update"
                                        : "create archive on different drive";
  if (freeSpace <= required) {
    const std::string text = "Not enough free space on drive " + x + ":. To " + (update_ ? "update" : "create") +
                             " archive, " + r + " is required and only " + f +
                             " is available. Free space on this drive or " + elsewhere;
    if (Ask(text, mbOK | mbBreak | mbIgnore, mkError) != mbIgnore ||
        Ask("You chose to continue even though not enough free disk space is reported. Continue only if you are "
            "sure that the system reported a wrong amount of free space. On drive " + x + ": at least " + r +
                " of free space is required",
            mbCancel | mbBreak | mbIgnore, mkError) != mbIgnore)
      return refused();
  } else if (!drive_.Removable && freeSpace - required < LowSpaceLimit) {
    const std::string text = "Not enough free space on drive " + x + ":. " +
                             (update_ ? "During updating only " : "After creating archive only ") + left +
                             " of free space will remain, which could disturb the operating system. Free space on "
                             "this drive or " + elsewhere;
    if (Ask(text, mbOK | mbBreak | mbIgnore, mkError) != mbIgnore ||
        Ask("You chose to continue even though the system reports low amount of free disk space",
            mbCancel | mbBreak | mbIgnore, mkError) != mbIgnore)
      return refused();
  } else if (!drive_.Removable && freeSpace - required < LittleSpaceLimit) {
    const std::string text = "Little free space on drive " + x + ":. " +
                             (update_ ? "During updating only " : "After creating archive only ") + left +
                             " of free space will remain, which might disturb the operating system. We recommend "
                             "to free space on this drive or " + elsewhere;
    if (Ask(text, mbOK | mbBreak | mbIgnore, mkCaution) != mbIgnore) return refused();
  }
  return true;
}

// --- 3. Creating the target -------------------------------------------------------

bool TWriteRun::CreateTarget() {
  int64_t total = 0;
  const int64_t rounds = job_.WipeRounds > 0 ? job_.WipeRounds : 0;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (!Planned(*e, job_.Mode) || !IsFileKind(e->Kind) || e->Size <= 0) continue;
    if (ReadFromDisk(*e))
      total = SaturatingSum(total, SaturatingSum(SaturatingProduct(e->Size, compressed_ ? 2 : 1),
                                                 SaturatingProduct(e->Size, rounds)));
    else
      total = SaturatingSum(total, e->Size);
  }
  ShowProgress(update_ ? "Updating archive"
                       : compressed_ ? "Compression and encryption of files" : "Encryption of files",
               total);
  if (update_) {
    std::memcpy(WorkKey, oldKey_, KeyLength);
    ReadSelfDecrypting = job_.OpenSelfDecrypting;
    for (;;) {
      const int32_t r = OpenVolumeSet(0, oldPath_);
      if (r == ohBothGood || r == ohOneGood) break;
      const std::string text = r == ohBothUnreadable ? "Error in reading both copies of header of archive " + oldPath_
                               : r == ohBothFailMac  ? "MAC: Error in decrypting both copies of header of archive " + oldPath_
                               : r == ohUnreadableAndFailMac
                                   ? "Disk read errors and MAC errors in decrypting both copies of header of archive " + oldPath_
                                   : "Error in opening archive " + oldPath_;
      if (Ask(text + ". Archive update cannot proceed", mbRetry | mbBreak, mkError) != mbRetry) {
        err_ = weNothingWritten;
        return false;
      }
    }
    oldSetOpen_ = true;
    oldCount_ = VolumeSets[0].VolumeCount;
  } else {
    ArchiveCompressed = job_.Compress;
  }
  WriteSelfDecrypting = req_.SelfDecrypting;
  while (CreateVolumeSet(1, target_, req_.VolumeSize) != 0) {
    if (Ask("Error in creating archive file " + target_ + CannotProceed(), mbOK | mbRetry, mkError) != mbRetry) {
      err_ = weNothingWritten;
      return false;
    }
  }
  incomplete_ = true;
  if (update_ && job_.ChangeKey) {
    std::memcpy(OldWorkKey, oldKey_, KeyLength);
    std::memcpy(WorkKey, newKey_, KeyLength);
  }
  if (numberNames_ && !NumberRootEntries()) {
    Ask("Memory allocation error. Operation aborted", mbOK, mkError);
    return Abort();
  }
  return true;
}

// --- 4. Items ---------------------------------------------------------------------

bool TWriteRun::CutBack(int64_t position, const std::string& tail) {
  for (;;) {
    if (SeekVolumeSet(1, true, position) == 0 && TruncateVolumeSet(1) == 0) return true;
    if (Ask("Error in seek operation and in setting end-of-file mark in archive " + target_ + tail, mbRetry | mbBreak,
            mkError) != mbRetry)
      return false;
  }
}

bool TWriteRun::NameStorable(const TFileListEntry& e) const {
  std::string stored;
  return StoredNameFromLocal(NameOf(e), stored) && StoredNameSound(stored, e.Kind);
}

bool TWriteRun::StorableName(const TFileListEntry& e) {
  if (NameStorable(e)) return true;
  Ask("The name " + DiskPathOf(e) +
          " cannot be stored in the archive (it holds the character '\\', an empty, \".\" or \"..\" folder name, "
          "or is too long). This item will not be in the archive",
      mbOK, mkCaution);
  err_ = weWithErrors;
  return false;
}

void TWriteRun::WriteItems() {
  Flight.Start(UnitWorkerPool(CompressionThreadCount()));
  // Plain units from disk are encrypted side by side, each under a salt of
  // its own drawn in list order; the units written one after another go on
  // with IvBuffer, which first moves past the seed of those salts.
  if (!compressed_) {
    salts_ = std::make_unique<TSaltSource>(WorkKey, IvBuffer);
    keyStart_ = std::make_unique<TKeyedStart>(WorkKey, KeyLength);
    salts_->Next(IvBuffer);
  }
  TFileListEntry* next = FileList.Head;
  bool broken = false;  // nothing after a Break is prepared
  for (;;) {
    while (next && !Planned(*next, job_.Mode)) next = next->Next;
    const TAheadStep step = Flight.Next(next, broken, [this](const TFileListEntry& e) { return HasRoom(e); });
    if (step == TAheadStep::End) break;
    if (step == TAheadStep::Take) {
      if (TakeItem()) continue;
      break;
    }
    bool fresh = false;
    std::unique_ptr<TWriteItem> item = Flight.ToPrepare(next, fresh);
    if (!compressed_ && ReadFromDisk(*item->Entry)) {
      if (fresh) salts_->Next(item->Salt);
      broken = !PrepareDiskFile(*item, Flight.InFlight());
      if (item->Prepared == prepTurn) {
        // It asks something: the items before it are written first.
        Flight.WaitTurn(std::move(item));
        continue;
      }
    } else if (compressed_ && ReadFromDisk(*item->Entry)) {
      CompressAhead(*item);
    }
    // Without memory for its buffers the work waits for its turn.
    Flight.Store(std::move(item), [this](TWriteItem& added) {
      if (added.Prepared == prepReady)
        added.Queued = Flight.AddWork(added.BufferSize(), true, added.Buffers(), WorkOf(added));
      if (added.Ahead) Flight.Flying({}, TCompressedAhead::Footprint(added.Ahead->Size()), true);
    });
  }
  // After a stop the units in flight are dropped; the archive goes with them.
  Flight.End();
  salts_.reset();
  keyStart_.reset();
}

// Whether the next item may be prepared before the ones in flight are
// written: with more than one thread, within the queue's bounds, the small
// files of a compressed archive read and compressed ahead within AheadBytes.
bool TWriteRun::HasRoom(const TFileListEntry& e) const {
  if (!Flight.HasRoom(nullptr, -1)) return false;
  if (!Flight.InFlight() || !ReadFromDisk(e)) return true;
  if (compressed_)
    return e.Size < 0 || e.Size > TCompressedAhead::Largest ||
           Flight.Bytes() + TCompressedAhead::Footprint(e.Size) <= AheadBytes;
  TWriteItem probe;
  probe.Size = e.Size;
  return Flight.HasRoom(nullptr, TUnitQueue::Footprint(probe.BufferSize(), true, probe.Buffers()));
}

// Writes the oldest item into the archive; false when the run stops.
bool TWriteRun::TakeItem() {
  const std::unique_ptr<TWriteItem> item = Flight.TakeOldest();
  const TStopOnUnwind stop([this] { Flight.EndWork(); });
  if (item->Ahead) Flight.Flying({}, TCompressedAhead::Footprint(item->Ahead->Size()), false);
  TFileListEntry& e = *item->Entry;
  if (item->Prepared != prepNone) {
    if (item->Prepared == prepAbort) return false;
    const bool goOn = item->Prepared == prepSkipped || WriteDiskUnit(*item);
    if (goOn && update_ && e.Selection == selKept) return CopyKept(e);
    return goOn;
  }
  const bool keptFolder = IsFolderKind(e.Kind) && update_ && e.DataPosition > 0 &&
                          (e.Selection == selKept || e.Selection == selQualifiedBelow);
  // An item from disk whose name cannot be stored stays out (an
  // overwritten file keeps its old version).
  if ((ReadFromDisk(e) || (IsFolderKind(e.Kind) && !keptFolder)) && !StorableName(e)) {
    e.Selection = e.Selection == selOverwrite ? selKept : selIgnored;
    if (e.Selection == selIgnored) return true;
  }
  if (IsFileKind(e.Kind)) {
    bool goOn = true;
    if (ReadFromDisk(e)) goOn = WriteFromDisk(e, item->Ahead ? item.get() : nullptr);
    if (goOn && update_ && e.Selection == selKept) goOn = CopyKept(e);
    return goOn;
  }
  return keptFolder ? CopyKeptFolder(e) : WriteDiskFolder(e);
}

// A plain file from disk before its turn: its name checked and its source
// opened, so that its unit can be encrypted meanwhile. Ahead of the items
// before it nothing is asked: where it would be, the item is left to be
// prepared at its turn (prepTurn).
bool TWriteRun::PrepareDiskFile(TWriteItem& item, bool ahead) {
  TFileListEntry& e = *item.Entry;
  if (ahead && !NameStorable(e)) {
    item.Prepared = prepTurn;
    return true;
  }
  if (!StorableName(e)) {
    e.Selection = e.Selection == selOverwrite ? selKept : selIgnored;
    item.Prepared = prepSkipped;
    return true;
  }
  return OpenDiskFile(item, ahead);
}

// Opens the source of item (the retry point of a file), asking what is to
// be asked (ahead: nothing, see PrepareDiskFile). False when the user broke
// off.
bool TWriteRun::OpenDiskFile(TWriteItem& item, bool ahead) {
  TFileListEntry& e = *item.Entry;
  const std::string& path = DiskPathOf(e);
  for (;;) {
    item.Source = listed_.OpenForReading(e);
    const int openError = errno;
    // Size, attribute word and date all of the file opened.
    struct stat st {};
    item.Size = item.Source.IsOpen() && ::fstat(item.Source.Fd(), &st) == 0 ? st.st_size : -1;
    item.Attr = item.Size >= 0 ? AttributesOfMode(st.st_mode) : -1;
    item.Date = item.Size >= 0 ? DosDateTimeFromTime(st.st_mtim.tv_sec) : UnknownDosDateTime;
    if (item.Size >= 0) NoteRead(e, st);
    int32_t answer;
    if (ahead && (item.Source.IsOpen() ? item.Size < 0 && !skipSize_ : !skipOpen_)) {
      item.Source.Close();
      item.Prepared = prepTurn;
      return true;
    }
    if (!item.Source.IsOpen()) {
      answer = AskSkipRetry("No access in opening file " + path + ReasonText(openError) + ". Skip this file?",
                            skipOpen_);
    } else if (item.Size < 0) {
      answer = AskSkipRetry("Error in determining size of file " + path + ". Skip this file?", skipSize_);
    } else {
      item.Prepared = prepReady;
      return true;
    }
    if (answer == mbRetry) continue;
    item.Source.Close();
    if (answer == mbBreak) {
      item.Prepared = prepAbort;
      return Abort();
    }
    item.Prepared = prepSkipped;
    return SkipDiskFile(e, e.DataPosition, e.Size);
  }
}

// A file that stays out: a new file leaves the archive, an overwritten one
// keeps its old version.
bool TWriteRun::SkipDiskFile(TFileListEntry& e, int64_t oldPosition, int64_t oldSize) {
  err_ = weWithErrors;
  e.DataPosition = oldPosition;
  e.Size = oldSize;
  e.Selection = e.Selection == selOverwrite ? selKept : selIgnored;
  return true;
}

// The encryption of a plain unit on the pool, with a state of its own: the
// head (salt and the two values) and then the data block by block, the tag
// after the last, each handed to the owner, who appends it to the archive. A
// unit of one block goes over whole, to be written at once.
TUnitQueue::TWork TWriteRun::WorkOf(TWriteItem& item) {
  return [&item, &start = *keyStart_](TUnitWork& w) -> int32_t {
    uint8_t* buffer = w.Buffer();
    if (!buffer) return 0;
    start.Schedule(w.State, item.Salt, IvLength);
    std::memcpy(buffer, item.Salt, IvLength);
    PutLE<uint32_t>(buffer + IvLength, static_cast<uint32_t>(item.Attr));
    PutLE<uint32_t>(buffer + IvLength + 4, static_cast<uint32_t>(item.Date));
    EncryptWithMac(w.State, buffer + IvLength, 8);
    if (item.Size <= BlockSize) {
      const auto n = static_cast<int32_t>(item.Size);
      uint8_t* const data = buffer + IvLength + 8;
      if (n > 0 && !ReadExactly(item.Source, data, static_cast<size_t>(n))) return efSourceRead;
      EncryptWithMac(w.State, data, static_cast<uint32_t>(n));
      FinishMac(w.State);
      std::memcpy(data + n, w.State.MacAcc, MacTagLength);
      w.Hand(buffer, n + PlainUnitOverhead, n, unitWhole);
      return 0;
    }
    if (!w.Hand(buffer, IvLength + 8, 0, unitHead)) return 0;
    for (int64_t remaining = item.Size;;) {
      uint8_t* const data = buffer + IvLength + 8;
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, BlockSize));
      if (n > 0 && !ReadExactly(item.Source, data, static_cast<size_t>(n))) return efSourceRead;
      EncryptWithMac(w.State, data, static_cast<uint32_t>(n));
      remaining -= n;
      if (n > 0 && !w.Hand(data, n, n, unitData)) return 0;
      if (remaining == 0) {
        FinishMac(w.State);
        std::memcpy(data + n, w.State.MacAcc, MacTagLength);
        w.Hand(data + n, MacTagLength, 0, unitData);
        return 0;
      }
      if (!(buffer = w.Buffer())) return 0;
    }
  };
}

// The archive's end, where the next unit goes; asks Retry or Break while it
// cannot be determined. -1 when the run is broken off.
int64_t TWriteRun::ArchiveEnd(const char* tail) {
  for (;;) {
    const int64_t position = VolumeSetPosition(1);
    if (position >= 0) return position;
    if (Ask("Error in determining current position in archive " + target_ + tail, mbRetry | mbBreak, mkError) !=
        mbRetry) {
      Abort();
      return -1;
    }
  }
}

// A file's unit from disk is in the archive, with date.
void TWriteRun::NoteWritten(TFileListEntry& e, int32_t date) {
  e.Status = e.Status == stAddedFromDisk ? stAddedWritten : stProcessed;
  written_.insert(&e);
  if (date == UnknownDosDateTime) unstoredDates_.Note(e.Path);
}

// The question after a file's unit failed with code r: Yes (skip the file),
// Retry or Break.
int32_t TWriteRun::AskAfterFailure(int32_t r, const std::string& path) {
  const std::string writing = "No access in writing encrypted version of file " + path + " to archive " + target_;
  switch (r) {
    case efSourceRead:
      return AskSkipRetry("No access in reading from file " + path + ". Skip this file?", skipRead_);
    case efDataWrite:
      return Ask(writing + ". There may be little free disk space. Skip this file?", mbYes | mbRetry | mbBreak,
                 mkError);
    case efHeadWrite:
      return Ask(writing + ". Encryption cannot proceed", mbRetry | mbBreak, mkError) == mbRetry ? mbRetry : mbBreak;
    default:
      return Ask("Error in compressing file " + path + ". Skip this file?", mbYes | mbRetry | mbBreak, mkError);
  }
}

// Appends the unit of a prepared file from disk at the archive's end: its
// blocks written as its work hands them over, with the progress and the
// break check. Failures as for any file from disk.
bool TWriteRun::WriteDiskUnit(TWriteItem& item) {
  TFileListEntry& e = *item.Entry;
  const int64_t oldPosition = e.DataPosition;
  const int64_t oldSize = e.Size;
  const std::string& path = DiskPathOf(e);
  bool queued = item.Queued;
  for (;;) {
    SetProgressCaption(path);
    const int64_t position = ArchiveEnd(". Encryption cannot proceed");
    if (position < 0) return false;
    e.DataPosition = position;
    e.Size = item.Size;
    LastButton = 0;
    int32_t failure = 0;
    const TUnitQueue::TConsumer append = [&failure](const uint8_t* data, int32_t n, int64_t progress, int32_t kind) {
      if (WriteVolumes(1, data, n, wmAppend) != 0) {
        failure = kind == unitHead ? efHeadWrite : efDataWrite;
        return false;
      }
      if (progress == 0) return true;
      StepProgress(progress);
      return !BreakConfirmed();
    };
    TUnitQueue::TEnd how;
    int32_t r = Flight.RunWork(queued, item.BufferSize(), WorkOf(item), append, how);
    queued = false;
    if (failure) r = failure;
    // Without memory for its work a file fails as one that cannot be written.
    if (how.NoMemory) r = efDataWrite;
    // A source that changed while it was read would be stored as neither
    // the old nor the new file.
    if (r == 0 && LastButton != -1 && ChangedSinceRead(e, item.Source)) r = efSourceRead;
    item.Source.Close();
    if (LastButton == -1) {
      stop_ = wsCancelled;
      return false;
    }
    if (r == 0) {
      NoteWritten(e, item.Date);
      return true;
    }
    const int32_t answer = AskAfterFailure(r, path);
    if (!CutBack(position, ". Encryption cannot proceed")) return Abort();
    if (answer == mbBreak) return Abort();
    if (answer != mbRetry) return SkipDiskFile(e, oldPosition, oldSize);
    // Retried under the same salt, the source opened afresh.
    e.DataPosition = oldPosition;
    e.Size = oldSize;
    if (!OpenDiskFile(item)) return false;
    if (item.Prepared == prepSkipped) return true;
  }
}

// A small file of a compressed archive before its turn: opened, read and
// compressed meanwhile, its date and attributes taken from the same open.
// Nothing is asked here: a file that cannot be opened or read now, or that
// changed while it was read, takes the usual way at its turn, with the
// questions that go with it.
void TWriteRun::CompressAhead(TWriteItem& item) {
  TFileListEntry& e = *item.Entry;
  if (Flight.Threads() < 2 || e.Size < 0 || e.Size > TCompressedAhead::Largest) return;
  TFile source = listed_.OpenForReading(e);
  struct stat st {};
  if (!source.IsOpen() || ::fstat(source.Fd(), &st) != 0 || st.st_size > TCompressedAhead::Largest) return;
  NoteRead(e, st);
  auto ahead = std::make_unique<TCompressedAhead>();
  if (!ahead->Start(source, static_cast<int32_t>(st.st_size)) || ChangedSinceRead(e, source)) return;
  item.Source = std::move(source);
  item.Size = st.st_size;
  item.Attr = AttributesOfMode(st.st_mode);
  item.Date = DosDateTimeFromTime(st.st_mtim.tv_sec);
  item.Ahead = std::move(ahead);
}

// A file from disk written at its turn (ahead: what CompressAhead did for
// it, taken on the first try).
bool TWriteRun::WriteFromDisk(TFileListEntry& e, TWriteItem* ahead) {
  const int64_t oldPosition = e.DataPosition;
  const int64_t oldSize = e.Size;
  const std::string& path = DiskPathOf(e);
  for (;;) {
    SetProgressCaption(path);
    const int64_t position = ArchiveEnd(". Encryption cannot proceed");
    if (position < 0) return false;
    int32_t answer = mbYes;
    // What was read ahead counts while the file has not changed since;
    // otherwise, and on a retry, the file is read afresh.
    TCompressedAhead* compressedAhead = nullptr;
    TFile source;
    if (ahead && !ChangedSinceRead(e, ahead->Source)) {
      source = std::move(ahead->Source);
      compressedAhead = ahead->Ahead.get();
      ItemAttr = ahead->Attr;
      ItemDate = ahead->Date;
    } else {
      source = listed_.OpenForReading(e);
    }
    int64_t size = compressedAhead ? ahead->Size : -1;
    ahead = nullptr;
    const int openError = errno;
    // Size, date and attributes all of the file opened, as its content.
    struct stat st {};
    if (source.IsOpen() && !compressedAhead && ::fstat(source.Fd(), &st) == 0) {
      size = st.st_size;
      ItemAttr = AttributesOfMode(st.st_mode);
      ItemDate = DosDateTimeFromTime(st.st_mtim.tv_sec);
      NoteRead(e, st);
    }
    if (!source.IsOpen()) {
      answer = AskSkipRetry("No access in opening file " + path + ReasonText(openError) + ". Skip this file?",
                            skipOpen_);
    } else if (size < 0) {
      answer = AskSkipRetry("Error in determining size of file " + path + ". Skip this file?", skipSize_);
    } else {
      e.DataPosition = position;
      e.Size = size;
      FileList.Cursor = &e;
      LastButton = 0;
      int32_t r = EncryptFileToVolumes(source, 1, compressedAhead);
      // A source that changed while it was read would be stored as neither
      // the old nor the new file.
      if (r == 0 && LastButton != -1 && ChangedSinceRead(e, source)) r = efSourceRead;
      source.Close();
      if (LastButton == -1) {
        stop_ = wsCancelled;
        return false;
      }
      if (r == 0) {
        NoteWritten(e, ItemDate);
        return true;
      }
      answer = AskAfterFailure(r, path);
      if (!CutBack(position, ". Encryption cannot proceed")) return Abort();
    }
    if (answer == mbRetry) continue;
    if (answer == mbBreak) return Abort();
    // Skipped: a new file stays out, an overwritten one keeps its old version.
    err_ = weWithErrors;
    e.DataPosition = oldPosition;
    e.Size = oldSize;
    e.Selection = e.Selection == selOverwrite ? selKept : selIgnored;
    return true;
  }
}

bool TWriteRun::CopyKept(TFileListEntry& e) {
  for (;;) {
    SetProgressCaption(e.Path);
    const int64_t position = ArchiveEnd(". Archive update cannot proceed");
    if (position < 0) return false;
    if (SeekVolumeSet(0, false, e.DataPosition) != 0) {
      if (Ask("Error in seek operation in archive " + oldPath_ + ". Archive update cannot proceed", mbRetry | mbBreak,
              mkError) == mbRetry)
        continue;
      return Abort();
    }
    LastButton = 0;
    const int32_t r = job_.ChangeKey ? ReencryptVolumeRange(0, 1, e.Size) : CopyVolumeRangeVerified(0, 1, e.Size);
    if (LastButton == -1) {
      stop_ = wsCancelled;
      return false;
    }
    if (r == 0) {
      e.DataPosition = position;
      written_.insert(&e);
      return true;
    }
    const std::string lose = ". This file will not be in updated archive. Do you accept to lose this file?";
    int32_t answer;
    if (r == cvWrite)
      answer = Ask("No access in writing file " + e.Path + " (from archive " + oldPath_ + ") to updated archive " +
                       target_ + lose,
                   mbYes | mbRetry | mbBreak, mkError);
    else
      answer = AskSkipRetry((r == cvRead ? "No access in reading file " : "MAC: Error in decrypting file ") + e.Path +
                                " in archive " + oldPath_ + lose,
                            acceptLoss_);
    if (!CutBack(position, ". Archive update cannot proceed")) return Abort();
    if (answer == mbRetry) continue;
    if (answer == mbBreak) return Abort();
    err_ = weWithErrors;
    e.Selection = selDropped;
    return true;
  }
}

bool TWriteRun::CopyKeptFolder(TFileListEntry& e) {
  for (;;) {
    SetProgressCaption(e.Path);
    const int64_t position = VolumeSetPosition(1);
    if (position < 0 || SeekVolumeSet(0, false, e.DataPosition) != 0) {
      if (Ask("Error in seek operation in archive " + oldPath_ + ". Archive update cannot proceed", mbRetry | mbBreak,
              mkError) == mbRetry)
        continue;
      return Abort();
    }
    const int32_t r = job_.ChangeKey ? CheckSealedBlockAltKey(0, 1) : CopySealedBlock(0, 1);
    if (r == 0) {
      e.DataPosition = position;
      written_.insert(&e);
      return true;
    }
    int32_t answer;
    if (r == 2) {
      // The block was sealed again with unknown values; the folder counts as done.
      err_ = weWithErrors;
      if (!ignoreFolderMac_) {
        answer = Ask("MAC: Error in decrypting parameters (date and attributes) of folder " + e.Path + " in archive " +
                         oldPath_ + ". These parameters are not very important and can be ignored. Ignore?",
                     mbYes | mbYesToAll | mbBreak, mkError);
        if (answer == mbBreak) return Abort();
        if (answer == mbYesToAll) ignoreFolderMac_ = true;
      }
      e.DataPosition = position;
      written_.insert(&e);
      return true;
    }
    if (r == 1) {
      answer = Ask("No access in writing attributes of folder " + e.Path + " to archive " + target_ +
                       ". Archive update cannot proceed",
                   mbRetry | mbBreak, mkError);
      if (answer != mbRetry) answer = mbBreak;
    } else {
      answer = AskSkipRetry("No access in reading attributes of folder " + e.Path + " from archive " + oldPath_ +
                                ". Assume standard attributes for this folder?",
                            standardAttrs_);
    }
    if (!CutBack(position, ". Archive update cannot proceed")) return Abort();
    if (answer == mbRetry) continue;
    if (answer == mbBreak) return Abort();
    err_ = weWithErrors;
    ItemAttr = -1;
    ItemDate = -1;
    while (WriteSealedBlock(1) != 0) {
      if (Ask("No access in writing attributes of folder " + e.Path + " to archive " + target_ +
                  ". Archive update cannot proceed",
              mbRetry | mbBreak, mkError) != mbRetry ||
          !CutBack(position, ". Archive update cannot proceed"))
        return Abort();
    }
    e.DataPosition = position;
    written_.insert(&e);
    return true;
  }
}

bool TWriteRun::WriteDiskFolder(TFileListEntry& e) {
  const std::string& path = DiskPathOf(e);
  SetProgressCaption(path);
  for (;;) {
    const int64_t position = VolumeSetPosition(1);
    TakeItemStamp(path);
    if (position >= 0 && WriteSealedBlock(1) == 0) {
      e.DataPosition = position;
      written_.insert(&e);
      if (ItemDate == UnknownDosDateTime) unstoredDates_.Note(FolderWithoutSlash(e.Path));
      return true;
    }
    if (Ask("No access in writing attributes of folder " + path + " to archive " + target_ +
                ". Encryption cannot proceed",
            mbRetry | mbBreak, mkError) != mbRetry ||
        position < 0 || !CutBack(position, ". Encryption cannot proceed"))
      return Abort();
  }
}

// --- 5. Closing units ---------------------------------------------------------------

bool TWriteRun::WriteClosingUnits() {
  SetProgressCaption("Updating folder sizes");
  AccumulateFolderSizes();
  for (;;) {
    CommentPos = VolumeSetPosition(1);
    if (CommentPos >= 0 && WriteCommentBlock(1, req_.Comment) == 0) break;
    if (Ask("No access in writing encrypted comment to archive " + target_ + ". Encryption cannot proceed",
            mbRetry | mbBreak, mkError) != mbRetry ||
        CommentPos < 0 || !CutBack(CommentPos, ". Encryption cannot proceed"))
      return Abort();
  }
  SetProgressCaption("Encryption of folder and file names");
  NameBlockPos = VolumeSetPosition(1);
  if (NameBlockPos < 0) {
    Ask("Error in determining current position in archive " + target_ + ". Encryption cannot proceed", mbOK, mkError);
    return Abort();
  }
  if (!WriteNameBlockCopy(1) || !WriteNameBlockCopy(2)) return false;

  ArchiveCompressed = compressed_;
  ArchiveFullPaths = update_ ? job_.OpenFullPaths && !convert_ : req_.FullPaths;
  for (;;) {
    const int32_t r = CloseVolumeSet(1, true);
    if (r == 0) break;
    if (r == 1) {
      Ask("Error in closing created archive " + target_ +
              ". Encryption was finished. In case of problems with opening the archive, restart computer and try to "
              "open the archive again",
          mbOK, mkError);
      err_ = weWithErrors;
      unsynced_ = true;
      break;
    }
    if (Ask("No access in writing header to archive " + target_ + ". Encryption cannot proceed", mbRetry | mbBreak,
            mkError) != mbRetry)
      return Abort();
  }
  // A self-decrypting archive's first file is a program: it may be run
  // wherever it may be read.
  if (req_.SelfDecrypting) AllowRunning(target_);
  incomplete_ = false;
  targetCount_ = VolumeSets[1].VolumeCount;
  out_.VolumeSize = VolumeSets[1].VolumeSize;
  out_.VolumeCount = targetCount_;
  if (update_) {
    oldSetOpen_ = false;
    if (CloseVolumeSet(0, false) != 0) Ask("Error in closing original archive " + oldPath_, mbOK, mkError);
  }
  return true;
}

bool TWriteRun::WriteNameBlockCopy(int copy) {
  SetProgressCaption("Encryption of folder and file names - copy No " + std::to_string(copy));
  const int64_t start = VolumeSetPosition(1);
  for (;;) {
    TNameBlockWriter writer(1, WorkBuffer);
    int32_t r = writer.Begin();
    if (r != 0) {
      if (Ask("No access in writing Initialization Vector to archive " + target_ + ". Encryption cannot proceed",
              mbRetry | mbBreak, mkError) != mbRetry ||
          !CutBack(start, ". Encryption cannot proceed"))
        return Abort();
      continue;
    }
    for (const TFileListEntry* e = FileList.Head; e && r == 0; e = e->Next)
      if (written_.count(e)) r = writer.Add(e->Kind, NameOf(*e), e->Size, e->DataPosition);
    if (r == 2) {
      Ask("Internal error in saving filenames. Archive cannot be created. Try again or try to check the option 'Save "
          "original locations of files'. Please report this error to us at support@quorvane.example.org with a "
          "description of the situation where it occurred.",
          mbOK, mkError);
      return Abort();
    }
    if (r == 0) r = writer.Finish();
    if (r == 0) return true;
    if (Ask("No access in writing encrypted file-name-block to archive " + target_ + ". Encryption cannot proceed",
            mbRetry | mbBreak, mkError) != mbRetry ||
        !CutBack(start, ". Encryption cannot proceed"))
      return Abort();
  }
}

// --- 6. Verification and replacement ---------------------------------------------------

void TWriteRun::VerifyAndReplace() {
  if (drive_.Removable)
    Ask("Created archive " + target_ + " will be verified - TO RESET SYSTEM CACHE, REMOVE DISK FROM DRIVE " +
            drive_.MountPoint + ": THEN INSERT IT AGAIN AND PRESS OK",
        mbOK, mkCaution);
  SetProgressCaption("Verification whether archive can be correctly open");
  if (TestOpen(target_, req_.SelfDecrypting) != 0) {
    // Nothing else happens: the original archive and the sources stay as
    // they are, and only the archive just written is offered for deletion.
    err_ = weTestOpenFailed;
    return;
  }
  out_.Completed = true;
  out_.ArchivePath = target_;
  if (update_ && tempName_ && !unsynced_) {
    replaced_ = ReplaceOldArchive();
    if (replaced_) out_.ArchivePath = oldPath_;
  }
  if (job_.WipeRounds < 0) StepProgress(-1);
  unstoredDates_.Report();
  if (err_ == weWithErrors)
    Ask(std::string(Doing()) + " proceeded with errors but was finished. Verification of archive successful", mbOK,
        mkCaution);
  if (ReportAfterOperation) {
    TArchiveInfo info;
    info.Created = true;
    info.Path = out_.ArchivePath;
    info.SelfDecrypting = req_.SelfDecrypting;
    info.VolumeCount = out_.VolumeCount;
    info.MaxVolumeSize = out_.VolumeSize;
    VolumeSets[1].BaseName = out_.ArchivePath;
    VolumeSets[1].VolumeCount = out_.VolumeCount;
    info.TotalSize = VolumeSetSize(1);
    info.Compressed = compressed_;
    info.FullPaths = update_ ? job_.OpenFullPaths && !convert_ : req_.FullPaths;
    info.Comment = req_.Comment;
    ShowArchiveInfo(info);
  }
  if (unsynced_) {
    // An archive that may not be on disk stands in for nothing: the original
    // archive and the sources stay.
    KeepAfterUnsyncedClose();
    return;
  }
  if (update_ && (replaced_ || !tempName_)) OfferOldArchiveDeletion();
  RemoveSources();
}

void TWriteRun::KeepAfterUnsyncedClose() {
  std::string text = "Archive " + target_ + " could not be confirmed to be stored on disk";
  if (update_) text += ". The original archive " + oldPath_ + " was kept";
  if (job_.WipeRounds >= 0) {
    text += ". No source file was deleted or wiped";
    stop_ = wsWipeNotDone;
  }
  Ask(text, mbOK, mkCaution);
}

bool TWriteRun::ReplaceOldArchive() {
  VolumeSets[0].BaseName = oldPath_;
  VolumeSets[0].VolumeCount = oldCount_;
  VolumeSets[1].BaseName = target_;
  VolumeSets[1].VolumeCount = targetCount_;
  const std::string tilde = TemporaryName(oldPath_);
  // "~" + name may hold what an earlier update left, or anything else: it is
  // replaced only when the user says so.
  bool taken = false;
  for (int32_t k = 0; !taken && (k < oldCount_ || FileExists(TemporaryName(VolumeName(oldPath_, k)))); ++k)
    taken = FileExists(TemporaryName(VolumeName(oldPath_, k)));
  if (taken && Ask("File " + tilde + " already exists. The original archive " + oldPath_ +
                       " is to be saved under this name. Replace the existing file?",
                   mbYes | mbNo, mkCaution) != mbYes) {
    Ask("Name of updated archive is " + target_ + ", and original archive is " + oldPath_, mbOK, mkCaution);
    return false;
  }
  while (RenameVolumeSet(0, -1) != 0) {
    if (Ask("No access in renaming original archive " + oldPath_ + " into temporary archive " + tilde +
                ". Name of updated archive is " + target_,
            mbOK | mbRetry, mkError) != mbRetry)
      return false;
  }
  // Set 1 takes the names of a set whose base is the old name.
  const std::string renamedOld = VolumeSets[0].BaseName;
  for (;;) {
    VolumeSets[0].BaseName = oldPath_;
    const int32_t r = RenameVolumeSet(1, 0);
    VolumeSets[0].BaseName = renamedOld;
    if (r == 0) return true;
    if (Ask("No access in renaming created archive " + target_ + " into original archive " + oldPath_ +
                ". Name of updated archive is " + target_ + ", and original archive is saved as " + tilde,
            mbOK | mbRetry, mkError) != mbRetry)
      return false;
  }
}

void TWriteRun::OfferOldArchiveDeletion() {
  const std::string old = replaced_ ? VolumeSets[0].BaseName : oldPath_;
  VolumeSets[0].BaseName = old;
  VolumeSets[0].VolumeCount = oldCount_;
  if (Ask("Archive from BEFORE update - " + old + " - will be DELETED. If you wish to leave it on disk, press Cancel",
          mbOK | mbCancel, mkInformation) != mbOK)
    return;
  while (DeleteVolumeSet(0) != 0)
    if (Ask("No access in deleting original archive " + old, mbOK | mbRetry, mkError) != mbRetry) return;
}

// --- 7. Deleting or wiping the sources ---------------------------------------------------

void TWriteRun::RemoveSources() {
  if (job_.WipeRounds < 0) return;
  const bool wipe = job_.WipeRounds > 0;
  const std::string word = wipe ? "WIPED" : "DELETED";
  const std::string text =
      err_ != weNone ? (update_ ? "Files which were correctly updated in archive will be "
                                : "Files which were correctly encrypted will be ") + word + ". Continue?"
                     : (update_ ? "Files updated in archive will be " : "Encrypted files will be ") + word +
                           ". Continue?";
  if (Ask(text, mbYes | mbNo | mbBreak, mkCaution) != mbYes) {
    stop_ = wsWipeNotDone;
    return;
  }
  const uint32_t rounds = static_cast<uint32_t>(job_.WipeRounds);
  SetProgressCaption(wipe ? WipeRoundsText(job_.WipeRounds) : "Deleting files");
  MakeInitVector();
  wipeRan_ = true;
  wipeResult_ = WipeFile(false, rounds);
  if (wipeResult_ & wipeAborted) {
    stop_ = wsWipeAborted;
    return;
  }
  SetProgressCaption("Deleting folders, if selected");
  wipeResult_ |= WipeFolder(rounds);
  CancelRequested = false;
  if (wipeResult_ == 0) {
    StepProgress(-1);
    if (ReportAfterOperation)
      Ask(wipe ? WipeRoundsText(job_.WipeRounds) + " successful" : std::string("Deleting files successful"), mbOK,
          mkInformation);
  }
}

// --- 8. End of every run ---------------------------------------------------------------

void TWriteRun::End() {
  WipeCipherState();
  if (WorkBuffer) WipeBytes(WorkBuffer, WorkBufferSize);
  ItemAttr = 0;
  ItemDate = 0;
  WipeBytes(IvBuffer, sizeof IvBuffer);
  FreePacketBuffer();
  CloseProgress();

  if (stop_ == wsAnalysisCancelled)
    Ask("Analysing folder structure aborted. No data was encrypted", mbOK, mkCaution);
  if (wipeRan_ && (wipeResult_ != 0)) {
    const std::string at = FileList.Cursor ? FileList.Cursor->Path : std::string();
    const bool aborted = wipeResult_ & wipeAborted;
    const bool problems = wipeResult_ & wipeProblem;
    std::string text;
    if (job_.WipeRounds > 0)
      text = aborted ? (problems ? "Wiping files proceeded with errors and was aborted on file " : "Wiping files aborted on file ") +
                           at + ". This file could be partially wiped and can still exist"
                     : "Wiping files proceeded with errors but was finished";
    else
      text = aborted ? "Deleting files was aborted" : "Deleting files proceeded with errors but was finished";
    Ask(text, mbOK, mkCaution);
  }
  if (err_ == weTestOpenFailed) {
    VolumeSets[1].BaseName = target_;
    VolumeSets[1].VolumeCount = targetCount_;
    if (Ask("Errors in test-open of archive " + target_ + ". The archive will be deleted", mbOK | mbCancel, mkError) ==
            mbOK &&
        DeleteVolumeSet(1) != 0)
      Ask("No access in deleting archive " + target_, mbOK, mkCaution);
  }
  if (incomplete_) {
    Ask(std::string(Doing()) + (err_ != weNone ? " proceeded with errors and was aborted" : " aborted"), mbOK,
        mkCaution);
    CloseVolumeSet(1, false);
    if (DeleteVolumeSet(1) != 0) Ask("No access in deleting archive " + target_, mbOK, mkError);
  }
  if (oldSetOpen_) CloseVolumeSet(0, false);
  CloseVolumeSet(1, false);
  WipeBytes(WorkKey, sizeof WorkKey);
  WipeBytes(OldWorkKey, sizeof OldWorkKey);
}

}  // namespace

TArchiveWriteOutcome WriteArchive(const TArchiveWriteJob& job) { return TWriteRun(job).Run(); }

void TakeOpenArchive(TArchiveWriteJob& job, const TOpenArchive& archive, const uint8_t* key) {
  job.Mode = writeUpdate;
  job.OpenArchive = archive.Path;
  job.OpenSelfDecrypting = archive.SelfDecrypting;
  job.OpenFullPaths = archive.FullPaths;
  job.OpenCompressed = archive.Compressed;
  job.OpenVolumeSize = archive.VolumeSize;
  job.OpenVolumeCount = archive.VolumeCount;
  job.OpenComment = archive.Comment;
  job.OpenKey = key;
}

int64_t WorstCaseUnitSize(int64_t size, bool compressed) {
  if (size < 0) size = 0;
  if (!compressed) return SaturatingSum(size, PlainUnitOverhead);
  // Length block, stream salt, the two values, closing zero and tag; per
  // piece its length field and zlib's bound, and at worst one frame per piece.
  const int64_t pieces = size / PieceSize;
  const int64_t rest = size % PieceSize;
  const int64_t perPiece = static_cast<int64_t>(compressBound(PieceSize)) + 2 + MinFrameLength;
  int64_t total = SaturatingSum(LengthBlockSize + MinStoredLength, SaturatingProduct(pieces, perPiece));
  if (rest > 0) total = SaturatingSum(total, static_cast<int64_t>(compressBound(static_cast<uLong>(rest))) + 2 + MinFrameLength);
  return total;
}

int64_t RequiredArchiveSpace(bool compressed, bool selfDecrypting, bool update) {
  const uint8_t mode = update ? writeUpdate : writeNew;
  int64_t units = 0;
  int64_t names = 0;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (!Planned(*e, mode)) continue;
    units = SaturatingSum(units, IsFileKind(e->Kind) ? WorstCaseUnitSize(e->Size, compressed) : FolderRecordSize);
    names += static_cast<int64_t>(e->Path.size()) + NameEntryOverhead;
  }
  return SaturatingSum(units, HeaderReserveSize + 2 * (names + BlockFrameSize) + (selfDecrypting ? StubBlockSize : 0) +
                                 SpaceMargin);
}

std::string UpdateTemporaryName(const std::string& path) { return TemporaryName(TemporaryName(path)); }

bool ArchiveWouldReplace(const std::string& target, const std::string& path) {
  if (target == path || SameFile(target, path)) return true;
  // CreateVolumeSet removes numbered volumes of an older archive of that name.
  if (path.size() > target.size() && path.compare(0, target.size(), target) == 0 && path[target.size()] != '0' &&
      path.find_first_not_of("0123456789", target.size()) == std::string::npos)
    return true;
  for (int32_t k = 1; FileExists(VolumeName(target, k)); ++k)
    if (SameFile(VolumeName(target, k), path)) return true;
  return false;
}

TArchiveTestOpen SetArchiveTestOpen(TArchiveTestOpen open) {
  TArchiveTestOpen previous = std::move(TestOpen);
  TestOpen = open ? std::move(open) : TArchiveTestOpen(TestOpenArchive);
  return previous;
}

TDriveQuery SetDriveQuery(TDriveQuery query) {
  TDriveQuery previous = std::move(DriveQuery);
  DriveQuery = query ? std::move(query) : TDriveQuery(DriveLinesFor);
  return previous;
}

void ResetWriteArchiveUnit() {
  TestOpen = TestOpenArchive;
  DriveQuery = DriveLinesFor;
}
