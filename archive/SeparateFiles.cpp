#include "archive/SeparateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <utility>

#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/DecryptTarget.h"
#include "archive/FileOperation.h"
#include "archive/ManyFiles.h"
#include "archive/Wipe.h"
#include "dialogs/FileDialog.h"
#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/UnitQueue.h"
#include "engine/WorkerPool.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Attributes.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"
#include "platform/PinnedEntry.h"

namespace {

constexpr uint32_t ZlkcHeadLength = IvLength + ZlkcCheckLength;

// The first four are PumpBlocks' results.
// fKept: the user kept a file that took the output's name meanwhile.
enum TFault { fNone = pumpDone, fRead = pumpRead, fWrite = pumpWrite, fBreak = pumpBreak, fMac, fKept };

// Texts that differ between the two directions.
struct TDirection {
  const char* Heading;
  const char* Verb;
  const char* Done;
  const char* WriteError;
  const char* ReadError;
};
constexpr TDirection Encrypting{"Encryption of files", "Encryption", "encrypted", "Error in writing to encrypted file ",
                                "Error in reading from file "};
constexpr TDirection Decrypting{"Decryption of files", "Decryption", "decrypted", "Error in writing to decrypted file ",
                                "Error in reading from encrypted file "};

// A block buffer for a file of size bytes.
int32_t BlockFor(int64_t size) { return static_cast<int32_t>(std::clamp<int64_t>(size, ZlkcHeadLength, BlockSize)); }

bool HasZlkcExtension(const std::string& path) { return UpperAscii(ExtractFileExt(path)) == ".ZLKC"; }

// Whether decryption takes the file: its output is named by the input less
// its extension, so a bare ".zlkc" names nothing.
bool Decryptable(const std::string& path) { return HasZlkcExtension(path) && NameOfPath(path).size() > 5; }

struct TSource {
  TFile File;
  int32_t Permissions = -1;  // -1: not known, not applied
  int32_t Date = UnknownDosDateTime;
  int64_t Size = -1;
  uint64_t Device = 0, Inode = 0;
  std::shared_ptr<TPinnedFolder> Folder;  // the open folder it was reached in
};

// One selected file on its way: prepared in order (questions asked, source
// open, output created), its cipher work on the pool, then taken back in
// order.
struct TItem {
  TFileListEntry* Entry = nullptr;
  TStep Prepared = stepSkip;  // stepGoOn: its work can run; else how its turn ends
  bool Queued = false;        // its work was added to the queue
  bool WaitsTurn = false;     // it asks something: prepared only when nothing is before it
  bool AheadTaken = false;    // decryption: the look-ahead's work for it was used
  bool RanAgain = false;      // run again without asking once already
  TSource Source;
  TItemTarget Where;
  std::string Target;  // Where's path
  bool Existed = true;
  TReplaceable Replace;  // the existing file the user agreed to replace
  TReplaceable Placed;   // its output of a try whose commit failed after it took the name: its own
  TOutputFile Output;
  uint8_t Salt[IvLength] = {};  // encryption
  uint8_t Head[ZlkcHeadLength] = {};  // decryption: salt, then the check bytes decrypted
  TCipherState Keyed{};               // decryption: keyed, past the key check
  int Error = 0;                      // errno of the work's failure
  int32_t BufferSize() const { return BlockFor(Source.Size); }
  ~TItem() {
    WipeBytes(Salt, sizeof Salt);
    WipeBytes(Head, sizeof Head);
    WipeState(Keyed);
  }
};

// Decryption: a file further on, its source opened and its head read before
// its turn, so that its key check can run on the pool meanwhile.
struct TCheckAhead {
  TFileListEntry* Entry = nullptr;
  TSource Source;
  uint8_t Head[ZlkcHeadLength] = {};
  bool Checked = false;  // opened and read: its check runs in Batch
  TCipherState Keyed{};  // keyed and past the check bytes, once Batch ended
  TWorkerPool::TBatch* Batch = nullptr;
  ~TCheckAhead() {
    WipeBytes(Head, sizeof Head);
    WipeState(Keyed);
  }
};

class TSeparateRun {
public:
  TSeparateRun(const TSeparateJob& job, bool decrypt)
      : Job(job), Decrypt(decrypt), Dir(decrypt ? Decrypting : Encrypting) {}
  // Whatever way Run was left, no work of it runs on.
  ~TSeparateRun() { StopWork(); }
  TSeparateRun(const TSeparateRun&) = delete;
  TSeparateRun& operator=(const TSeparateRun&) = delete;
  int Run();

private:
  const TSeparateJob& Job;
  const bool Decrypt;
  const TDirection& Dir;
  TOperationBuffer Buffer;
  // Sources are reached as listed: no link below what the user chose, never
  // another file than the walk saw.
  TListedItems Listed;
  const mode_t Umask = CurrentUmask();  // what the outputs' modes are less of
  // The folder outputs go to, kept open while one folder's files are written;
  // beside their sources, the folder the current source was reached in.
  TTargetFolder OutFolder;
  // The target folder, held from the first time it was reached (made when
  // missing) to the end of the run: every output goes below this one,
  // whatever its name leads to later.
  std::shared_ptr<TPinnedFolder> Held;
  bool HoldTargetFolder(const std::string& base, bool create);
  std::shared_ptr<TPinnedFolder> BesideFolder;
  std::string OutFolderPath;
  int OutFolderFd() const { return BesideFolder ? BesideFolder->Fd() : OutFolder.Fd(); }
  // Outputs placed since the last sync point, in the batch's order; Entry is
  // null for one that already failed otherwise.
  struct TPending {
    TFileListEntry* Entry;
    std::string Target;
    uint16_t OldStatus;
  };
  TSyncBatch Batch;
  std::vector<TPending> Pending;

  // Answers that hold for the rest of the run.
  bool SkipUnopenable = false, SkipNoSize = false, SkipUncreatable = false, SkipSmall = false;
  int32_t ZlkcNameAnswer = 0;  // encryption: mbYesToAll skips, mbNoToAll encrypts every .zlkc name unasked
  bool NotZlkcShown = false;   // decryption: names without .zlkc were reported once
  int32_t ExistingAnswer = 0;  // mbYesToAll overwrites, mbNoToAll skips every existing target unasked
  bool KeyAcceptedDone = false;
  bool KeyBreak = false;
  std::string LastFolder;
  // Folders this run created whose entries in their parents are not yet
  // synced; done before a file in them counts as written.
  std::vector<std::string> UnsyncedFolders;
  // Files this run wrote or processed. A target that is one of them is
  // refused: two sources with one target would otherwise leave only the
  // second's output while both sources are deleted.
  std::set<std::pair<uint64_t, uint64_t>> Claimed;
  // Encryption: sources whose dates their outputs cannot keep.
  TUnstoredDates UnstoredDates{TUnstoredDates::toZlkcFiles};
  // Outputs that took their names without the date they were to get: how
  // many, the first names, and why the first could not get it.
  size_t UndatedCount = 0;
  std::vector<std::string> Undated;
  int UndatedError = 0;
  void ReportUndated() const;
  // A folder of the tree could not be made below the target folder; the
  // ones the user already chose to go on without (with '/').
  bool FoldersNotMade = false;
  std::set<std::string> FoldersDeclined;

  // What the work of the files in flight uses is declared before them.
  std::unique_ptr<TSaltSource> Salts;
  std::unique_ptr<TKeyedStart> KeyStart;  // every file's key schedule starts here
  // Decryption: the files checked ahead, in list order, the batches of their
  // groups, and the entry the look-ahead goes on from.
  static constexpr size_t AheadGroup = 16;
  std::deque<std::unique_ptr<TCheckAhead>> Ahead;
  std::deque<std::unique_ptr<TWorkerPool::TBatch>> AheadBatches;
  TFileListEntry* AheadFrom = nullptr;
  TWorkerPool* Pool = nullptr;
  // The files in flight, with their queue; their targets are the outputs'
  // paths.
  TFilesInFlight<TItem> Flight;
  void CheckAhead();
  bool TakeAhead(TItem& item);
  void DropAhead();
  void StopWork();
  // The sources (by identity) of the files in flight.
  std::multiset<std::pair<uint64_t, uint64_t>> InFlightSources;
  void Flying(const TItem& item, bool flying);
  // Preparing a file while files before it are in flight: nothing is asked.
  bool PreparingAhead = false;
  bool MayAsk(TStep& end) const;

  void Consider(TItem& item);
  bool Prepare(TItem& item, TStep& end);
  bool PrepareOutput(TItem& item, TStep& end);
  bool PrepareDecrypt(TItem& item, TStep& end, bool checked);
  TUnitQueue::TWork WorkOf(TItem& item);
  bool HasRoom(const TFileListEntry& e) const;
  // The turn of a file (TFilesInFlight::Take): the progress where it began.
  friend class TFilesInFlight<TItem>;
  int64_t TurnStart = 0;
  void BeginTurn(TItem& item);
  int32_t Try(TItem& item, bool queued, TAgain again, const TUnitQueue::TConsumer& progress);
  TAgain Finish(TItem& item, int32_t result);
  void PrepareAgain(TItem& item);
  bool EndTurn(TItem& item);
  bool StopLater(bool again);
  bool Rewind(TItem& item);
  bool OpenSource(TFileListEntry& e, TSource& source, TStep& end);
  bool ReadSourceStat(TFileListEntry& e, TSource& source);
  bool OpenOutFolder(const TItemTarget& target, bool create);
  bool ReachOutFolder(const TItemTarget& target, TStep& end);
  bool CreateAgain(const TItemTarget& target, const std::string& reason, TStep& end);
  bool PrepareTarget(TItem& item, TStep& end);
  bool MayReplace(const TItem& item, const struct stat& st, TReplaceable& replace, TStep& end);
  TFault CommitAsked(TItem& item, int& error, TStep& end);
  bool CreateOutput(const TItemTarget& target, TOutputFile& output, TStep& end);
  bool CommitOutput(const std::string& target, const TSource& source, TOutputFile& output,
                    const TReplaceable& replace, bool batched);
  bool SyncCreatedFolders(bool batched);
  bool SyncPending(bool askBreak);
  bool Failed(TFault fault, int error, const std::string& path, const std::string& target, const std::string& more,
              TStep& end);
  void Processed(TFileListEntry& e, const TSource& source, const TOutputFile& output);
  bool TargetOf(const std::string& path, TItemTarget& target) const;
  bool MakeTargetFolders();
  int RemoveSources();
  std::string StoppedText() const;
};

void TSeparateRun::Processed(TFileListEntry& e, const TSource& source, const TOutputFile& output) {
  e.Status = stProcessed;
  if (!Decrypt && source.Date == UnknownDosDateTime) UnstoredDates.Note(e.Path);
  Claimed.emplace(source.Device, source.Inode);
  Claimed.emplace(output.Device(), output.Inode());
}

// Where the output of path goes: beside it, or into the target folder, below
// which it takes the place it has below the chosen item's folder. False when
// that would lead out of the target folder (a chosen name ending in "..").
bool TSeparateRun::TargetOf(const std::string& path, TItemTarget& target) const {
  const std::string name = Decrypt ? path.substr(0, path.size() - 5) : path + ZlkcExtension;
  if (Job.TargetFolder.empty()) {
    target.Base = FolderOfPath(name);
    target.Parts = {NameOfPath(name)};
    return true;
  }
  const size_t chosenParent = ChosenParentLength(path);
  return ItemTargetBelow(Job.TargetFolder, std::string_view(name).substr(chosenParent), target,
                         path.substr(0, chosenParent));
}


// Opens the source and reads what its output takes from it; false with end
// set when the file is skipped or the run broken off.
bool TSeparateRun::OpenSource(TFileListEntry& e, TSource& source, TStep& end) {
  const std::string& path = e.Path;
  for (int32_t answer = mbRetry; answer == mbRetry;) {
    source.File = Listed.OpenForReading(e, &source.Folder);
    if (source.File.IsOpen()) break;
    const int error = errno;
    if (!SkipUnopenable && !MayAsk(end)) return false;
    answer = AskSkipRetry("No access in opening file " + path + ReasonText(error) + ". Skip this file?",
                          SkipUnopenable);
    if (answer != mbRetry) {
      end = answer == mbBreak ? stepAbort : stepSkip;
      return false;
    }
  }
  while (!ReadSourceStat(e, source)) {
    if (!SkipNoSize && !MayAsk(end)) return false;
    const int32_t answer =
        AskSkipRetry("Error in determining size of file " + path + ". Skip this file?", SkipNoSize);
    if (answer != mbRetry) {
      end = answer == mbBreak ? stepAbort : stepSkip;
      return false;
    }
  }
  return true;
}

// Size, date, permission bits and identity, all of the file opened; false
// when its size cannot be known.
bool TSeparateRun::ReadSourceStat(TFileListEntry& e, TSource& source) {
  struct stat st {};
  source.Size = e.Size = ::fstat(source.File.Fd(), &st) == 0 ? st.st_size : -1;
  if (source.Size < 0) return false;
  source.Permissions = static_cast<int32_t>(st.st_mode & 0777);
  source.Date = DosDateTimeFromTime(st.st_mtim.tv_sec);
  source.Device = st.st_dev;
  source.Inode = st.st_ino;
  NoteRead(e, st);
  return true;
}

// Decryption: opens the sources of the next group of files to be decrypted
// after the look-ahead's last one, reads their heads, and starts their key
// checks on the pool. Nothing is asked here: a file that cannot be opened
// or read now is checked at its turn, with the questions that go with it.
void TSeparateRun::CheckAhead() {
  AheadBatches.push_back(std::make_unique<TWorkerPool::TBatch>());
  TWorkerPool::TBatch* batch = AheadBatches.back().get();
  std::vector<TCheckAhead*> group;
  for (TFileListEntry* e = AheadFrom; e && group.size() < AheadGroup; e = e->Next) {
    AheadFrom = e->Next;
    if (!IsSelectedFile(*e) || !Decryptable(e->Path)) continue;
    auto ahead = std::make_unique<TCheckAhead>();
    ahead->Entry = e;
    ahead->Batch = batch;
    ahead->Source.File = Listed.OpenForReading(*e, &ahead->Source.Folder);
    ahead->Checked = ahead->Source.File.IsOpen() && ReadSourceStat(*e, ahead->Source) &&
                     ahead->Source.Size >= ZlkcOverhead && ReadExactly(ahead->Source.File, ahead->Head, sizeof ahead->Head);
    if (ahead->Checked) group.push_back(ahead.get());
    else ahead->Source = TSource();
    Ahead.push_back(std::move(ahead));
  }
  Pool->Start(*batch, static_cast<int32_t>(group.size()), [group, &start = *KeyStart](int32_t i, int32_t) {
    TCheckAhead& a = *group[static_cast<size_t>(i)];
    start.Schedule(a.Keyed, a.Head, IvLength);
    DecryptWithMac(a.Keyed, a.Head + IvLength, ZlkcCheckLength);
  });
}

// The look-ahead's work for item's file (every file to be decrypted comes
// here once, in list order): its source, and its head keyed and checked;
// false when the look-ahead could not do that. Entering a group starts the
// next one.
bool TSeparateRun::TakeAhead(TItem& item) {
  if (Ahead.empty() && AheadFrom) CheckAhead();
  while (!Ahead.empty()) {
    std::unique_ptr<TCheckAhead> a = std::move(Ahead.front());
    Ahead.pop_front();
    while (AheadBatches.front().get() != a->Batch) AheadBatches.pop_front();  // waited for with their last file
    if (AheadBatches.size() == 1 && AheadFrom) CheckAhead();
    Pool->Wait(*a->Batch);
    if (a->Entry != item.Entry) continue;
    if (!a->Checked) return false;
    item.Source = std::move(a->Source);
    std::memcpy(item.Head, a->Head, sizeof a->Head);
    item.Keyed = a->Keyed;
    return true;
  }
  return false;
}

// Stops the look-ahead: checks not begun are dropped, the others waited for.
void TSeparateRun::DropAhead() {
  if (Pool)
    for (auto& batch : AheadBatches) Pool->Cancel(*batch);
  Ahead.clear();
  AheadBatches.clear();
}

// Ends every work of the run on the pool: the files in flight and the
// look-ahead's checks.
void TSeparateRun::StopWork() {
  Flight.EndWork();
  DropAhead();
}

// Notes whether item is in flight: its target is to be taken and its source
// is being read.
void TSeparateRun::Flying(const TItem& item, bool flying) {
  const std::pair<uint64_t, uint64_t> source{item.Source.Device, item.Source.Inode};
  Flight.Flying(item.Target, 0, flying);
  if (flying) {
    InFlightSources.insert(source);
    return;
  }
  const auto at = InFlightSources.find(source);
  if (at != InFlightSources.end()) InFlightSources.erase(at);
}

// A file prepared before the files ahead of it were taken back asks
// nothing: where it would, it stops (end = stepTurn) and is prepared again
// when its turn comes, so questions and messages keep the list's order
// whatever the number of threads.
bool TSeparateRun::MayAsk(TStep& end) const {
  if (!PreparingAhead) return true;
  end = stepTurn;
  return false;
}

// Opens the folder the output of target goes into, kept open for the files
// after it. Below a target folder each folder is opened (with create, made)
// from the one above it without following links; the target folder itself is
// the user's choice and is taken as it is. Beside its source the output goes
// into the folder the source was reached in, never into whatever that
// folder's path leads to by now. False with errno set.
bool TSeparateRun::OpenOutFolder(const TItemTarget& target, bool create) {
  const std::string folder = target.FolderPath();
  if (Job.TargetFolder.empty()) {
    OutFolderPath = folder;
    if (BesideFolder) return true;
    errno = ENOENT;
    return false;
  }
  if (folder == OutFolderPath) return true;
  OutFolderPath.clear();
  if (!HoldTargetFolder(target.Base, create) ||
      OutFolder.Open(target, target.Parts.size() - 1, create, nullptr, Held.get()) != tfOpened)
    return false;
  OutFolderPath = folder;
  return true;
}

// Reaches the target folder base (with create, made when missing) unless it
// is held already, and holds it; false with errno set.
bool TSeparateRun::HoldTargetFolder(const std::string& base, bool create) {
  if (Held) return true;
  if (create && !CreateFolderTree(base, &UnsyncedFolders)) return false;
  Held = TPinnedFolder::Open(base, {});
  return Held != nullptr;
}

// Creates the output's folder below a target folder (asked again when it
// fails: Retry, Break, Ignore) and opens it; false with end set when the file
// is skipped or the run broken off.
bool TSeparateRun::ReachOutFolder(const TItemTarget& target, TStep& end) {
  end = stepSkip;
  const std::string folder = WithSlash(target.FolderPath());
  if (!Job.TargetFolder.empty() && folder != LastFolder) {
    while (!OpenOutFolder(target, true)) {
      const std::string named = FolderAndReason(folder, errno);
      if (!MayAsk(end)) return false;
      const int32_t answer = ShowMessageDialog("No access in creating folder " + named + ". " + Dir.Verb +
                                                   " cannot proceed",
                                               mbRetry | mbBreak | mbIgnore, mkError, mbIgnore);
      if (answer == mbBreak) {
        LastFolder = folder;
        end = stepAbort;
        return false;
      }
      if (answer != mbRetry) {
        FoldersDeclined.insert(folder);
        break;
      }
    }
    LastFolder = folder;
  }
  while (!OpenOutFolder(target, false))
    if (!CreateAgain(target, ReasonText(errno), end)) return false;
  return true;
}

// The output could not be created (for reason): true when the user asks to
// try again, else false with end set (skipped, or the run broken off).
bool TSeparateRun::CreateAgain(const TItemTarget& target, const std::string& reason, TStep& end) {
  if (!SkipUncreatable && !MayAsk(end)) return false;
  const int32_t answer =
      AskSkipRetry("No access in creating file " + target.Path() + reason + ". Skip this file?", SkipUncreatable);
  end = answer == mbBreak ? stepAbort : stepSkip;
  return answer == mbRetry;
}

// Refuses a target this run already used and asks before an existing file is
// replaced (item.Replace then names it); false with end set when the file is
// skipped or the run broken off. The name is looked at in the output's open
// folder; a name that cannot be looked at (one longer than the system
// allows) cannot be created either.
bool TSeparateRun::PrepareTarget(TItem& item, TStep& end) {
  end = stepSkip;
  const TItemTarget& target = item.Where;
  bool& existed = item.Existed;
  TReplaceable& replace = item.Replace;
  replace = TReplaceable::Nothing();
  struct stat st {};
  // Nothing but a regular file is ever replaced: a folder, a link or another
  // special file under the name stays, and the file cannot be created.
  while (!(existed = ::fstatat(OutFolderFd(), target.Parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ||
         !MayTakePlaceOf(st)) {
    if (!existed && errno == ENOENT) return true;
    if (!CreateAgain(target, ReasonText(errno), end)) return false;
  }
  // A file in flight is read from there: this one waits until it was taken
  // back, and is then refused as one of the files this run used.
  if (InFlightSources.count({st.st_dev, st.st_ino}) > 0 && !MayAsk(end)) return false;
  return MayReplace(item, st, replace, end);
}

// Whether the existing file st under item's target may be replaced: its own
// output of an earlier try, without asking; never another file this run
// used; else as the overwrite switch, an answer for all, or the user says.
// True with replace naming that file; false with end set when the file is
// skipped or the run broken off.
bool TSeparateRun::MayReplace(const TItem& item, const struct stat& st, TReplaceable& replace, TStep& end) {
  end = stepSkip;
  const std::string& path = item.Entry->Path;
  const std::string& target = item.Target;
  const TSource& source = item.Source;
  if (item.Placed.Is(st)) {
    replace = item.Placed;
    return true;
  }
  if (Claimed.count({st.st_dev, st.st_ino}) > 0 || (st.st_dev == source.Device && st.st_ino == source.Inode)) {
    if (!MayAsk(end)) return false;
    if (TellUsedByThisRun(target, path)) end = stepAbort;
    return false;
  }
  if (!Job.Overwrite && ExistingAnswer != mbYesToAll) {
    if (ExistingAnswer == mbNoToAll || !MayAsk(end)) return false;
    const int32_t answer = ShowMessageDialog("File " + target + " already exists. Overwrite it?",
                                             mbYes | mbYesToAll | mbNo | mbNoToAll | mbBreak, mkCaution);
    if (answer == mbYesToAll || answer == mbNoToAll) ExistingAnswer = answer;
    if (answer == mbBreak) end = stepAbort;
    if (answer != mbYes && answer != mbYesToAll) return false;
  }
  replace = TReplaceable::FileOf(st);
  return true;
}

bool TSeparateRun::CreateOutput(const TItemTarget& target, TOutputFile& output, TStep& end) {
  for (;;) {
    if (OpenOutFolder(target, false) && output.Create(OutFolderFd(), OutFolderPath)) break;
    const std::string reason = ReasonText(errno);
    OutFolderPath.clear();  // opened afresh for a retry
    if (!CreateAgain(target, reason, end)) return false;
  }
  // Ahead of its turn the file names them when its turn comes.
  if (!PreparingAhead) Flight.ReportLeftovers(output);
  return true;
}

// Sync point: the folders this run created are recorded in their parents
// before any file in them counts as written (and its source may go); in a
// batch, when the batch is synced.
bool TSeparateRun::SyncCreatedFolders(bool batched) {
  while (!UnsyncedFolders.empty()) {
    const std::string parent = FolderOfPath(UnsyncedFolders.front());
    if (!(batched ? Batch.AddFolder(parent) : SyncFolder(parent))) return false;
    UnsyncedFolders.erase(UnsyncedFolders.begin());
  }
  return true;
}

// Gives the output its date and mode and puts it under the target's name,
// synced at once or (batched) with the batch; false (errno set) on any
// failure.
bool TSeparateRun::CommitOutput(const std::string& target, const TSource& source, TOutputFile& output,
                                const TReplaceable& replace, bool batched) {
  const bool dated = source.Date == UnknownDosDateTime || SetOpenFileDosDateTime(output.File.Fd(), source.Date);
  const int dateError = errno;
  const mode_t mode = OutputFileMode(source.Permissions, Umask);
  const std::string name = NameOfPath(target);
  if (!(batched ? output.Commit(name, mode, replace, Batch) : output.Commit(name, mode, replace)) ||
      !SyncCreatedFolders(batched))
    return false;
  // The file itself is whole: a date it could not get is said at the end.
  if (!dated) {
    if (UndatedCount++ == 0) UndatedError = dateError;
    if (Undated.size() < NamesInMessage) Undated.push_back(target);
  }
  return true;
}

void TSeparateRun::ReportUndated() const {
  if (UndatedCount == 0) return;
  std::string text =
      "No access in setting time of file " + Undated[0] + ReasonText(UndatedError) + ". It keeps the time it was written";
  if (UndatedCount > 1)
    text += ". The time of " + std::to_string(UndatedCount - 1) + " more files could not be set either: " +
            FirstNamesText({Undated.begin() + 1, Undated.end()}, UndatedCount - 1);
  ShowMessageDialog(text, mbOK, mkCaution);
}

// Sync point of the batch: the outputs placed since the last one reach the
// disk before any of them counts as written. A failed sync fails every file
// it covers: they no longer count as processed, so their sources stay, and
// one message names the first. False when the user broke off there, or
// (askBreak) at a Cancel asked about while it synced: a sync can take
// seconds on a busy disk, and the question does not wait for it.
bool TSeparateRun::SyncPending(bool askBreak) {
  std::vector<TPending> pending = std::move(Pending);
  Pending.clear();
  std::vector<TSyncBatch::TFailure> failures;
  bool broken = false;
  if (SyncAside(Batch, failures, askBreak ? &broken : nullptr)) return !broken;
  const TPending* first = nullptr;
  int error = 0;
  size_t hit = 0;
  for (const TSyncBatch::TFailure& f : failures) {
    TPending& p = pending[f.Entry];
    if (!p.Entry) continue;
    p.Entry->Status = p.OldStatus;
    if (!first) {
      first = &p;
      error = f.Error;
    }
    ++hit;
  }
  if (!first) return !broken;
  std::string text = Dir.WriteError + first->Target + ReasonText(error);
  if (hit > 1)
    text += ". The same error hit " + std::to_string(hit - 1) +
            " more files written before it; none of them counts as " + Dir.Done;
  return ShowMessageDialog(text, mbContinue | mbBreak, mkError, mbContinue) != mbBreak && !broken;
}

// A read or write failure (Retry, Break, Continue): true for Retry, else
// false with end set. more follows the text (a file left behind).
bool TSeparateRun::Failed(TFault fault, int error, const std::string& path, const std::string& target,
                          const std::string& more, TStep& end) {
  const std::string text = (fault == fRead ? Dir.ReadError + path : Dir.WriteError + target) + ReasonText(error) + more;
  const int32_t answer = ShowMessageDialog(text, mbRetry | mbBreak | mbContinue, mkError, mbContinue);
  end = answer == mbBreak ? stepAbort : stepSkip;
  return answer == mbRetry;
}

// The cipher work of a prepared file, on the pool with a state of its own:
// the whole output written through its descriptor, every block handed to
// the owner for the progress and the break check.
TUnitQueue::TWork TSeparateRun::WorkOf(TItem& item) {
  if (!Decrypt)
    return [&item, &start = *KeyStart](TUnitWork& w) -> int32_t {
      item.Error = 0;
      uint8_t* const block = w.Buffer();
      if (!block) return fBreak;
      start.Schedule(w.State, item.Salt, IvLength);
      std::copy(item.Salt, item.Salt + IvLength, block);
      std::fill(block + IvLength, block + ZlkcHeadLength, 0);
      EncryptWithMac(w.State, block + IvLength, ZlkcCheckLength);
      if (!WriteExactly(item.Output.File, block, ZlkcHeadLength)) {
        item.Error = errno;
        return fWrite;
      }
      const int pumped = PumpUnitBlocks(w, item.Source.File, item.Output.File, item.Source.Size, block, EncryptWithMac);
      if (pumped != pumpDone) {
        item.Error = errno;
        return pumped;
      }
      FinishMac(w.State);
      if (!WriteExactly(item.Output.File, w.State.MacAcc, MacTagLength)) {
        item.Error = errno;
        return fWrite;
      }
      // A file that changed while it was read would leave a valid-looking
      // copy of only part of it.
      if (ChangedSinceRead(*item.Entry, item.Source.File)) return fRead;
      return fNone;
    };
  return [&item](TUnitWork& w) -> int32_t {
    item.Error = 0;
    uint8_t* const block = w.Buffer();
    if (!block) return fBreak;
    w.State = item.Keyed;
    const int pumped = PumpUnitBlocks(w, item.Source.File, item.Output.File, item.Source.Size - ZlkcOverhead, block,
                                      DecryptWithMac);
    if (pumped != pumpDone) {
      item.Error = errno;
      return pumped;
    }
    FinishMac(w.State);
    uint8_t tag[MacTagLength];
    if (!ReadExactly(item.Source.File, tag, sizeof tag)) {
      item.Error = errno;
      return fRead;
    }
    return std::equal(tag, tag + MacTagLength, w.State.MacAcc) ? fNone : fMac;
  };
}

// The output takes its name: a free one, or the place of the file the user
// agreed to replace. When the name was taken meanwhile, or leads to another
// file by now, the user is asked again about what stands there. fNone when
// the output stands under its name; fKept (end set) when the user kept what
// stands there; fWrite (error set) when it could not be placed.
TFault TSeparateRun::CommitAsked(TItem& item, int& error, TStep& end) {
  const TCommitEnd placed = ::CommitAsked(
      item.Output, [&] { return CommitOutput(item.Target, item.Source, item.Output, item.Replace, true); },
      [&](const struct stat& found) { return MayReplace(item, found, item.Replace, end); });
  if (placed == TCommitEnd::Failed) {
    error = errno;
    // Should it stand under its name nonetheless, it is this file's own.
    if (item.Output.Placed().Allowed) item.Placed = item.Output.Placed();
  }
  return placed == TCommitEnd::Placed ? fNone : placed == TCommitEnd::Kept ? fKept : fWrite;
}

// Ends the turn of a file whose work ran: the output takes its name or is
// dropped, and failures are reported. Whether the file runs again: after the
// user's Retry, or once at once when its output found no room, to be written
// or to take its name (files behind it in flight may have taken that room:
// they stop and give it back, and the file runs again alone; with one
// thread, or with nothing behind it, it runs again as well, so that a
// passing shortage ends the same at any thread count). Otherwise
// item.Prepared says how the run goes on.
TAgain TSeparateRun::Finish(TItem& item, int32_t result) {
  TFileListEntry& e = *item.Entry;
  const std::string& path = e.Path;
  const std::string& target = item.Target;
  TFault fault = static_cast<TFault>(result);
  int error = fault == fRead || fault == fWrite ? item.Error : 0;
  const uint16_t oldStatus = e.Status;
  const size_t batched = Batch.Count();
  TStep keptEnd = stepSkip;
  if (fault == fNone) {
    fault = CommitAsked(item, error, keptEnd);
    // Those it met in the way of a hidden name.
    Flight.ReportLeftovers(item.Output);
  }
  // Writing it, or giving it its name, found no room (an output that took
  // its name is never written again).
  if (fault == fWrite && RoomError(error) && !item.RanAgain && !item.Output.Placed().Allowed) {
    StopLater(true);
    if (Rewind(item)) {
      item.RanAgain = true;
      return agSilent;
    }
  }
  TStep& end = item.Prepared;
  end = stepGoOn;
  if (fault == fMac && !item.Existed && CommitOutput(target, item.Source, item.Output, TReplaceable::Nothing(), false)) {
    // Output that failed its MAC is kept for inspection where nothing stood,
    // never in place of an existing file; it does not count as processed.
    Claimed.emplace(item.Output.Device(), item.Output.Inode());
  }
  const std::string more = Flight.Drop(item.Output);
  if (Batch.Count() > batched) Pending.push_back({fault == fNone ? &e : nullptr, target, oldStatus});
  end = fault == fBreak ? stepAbort : stepGoOn;
  switch (fault) {
    case fNone: Processed(e, item.Source, item.Output); return agNo;
    case fKept:
      end = keptEnd;
      [[fallthrough]];
    case fBreak:
      if (!more.empty()) ShowMessageDialog(more.substr(2), mbOK, mkError);
      return agNo;
    case fMac:
      if (ShowMessageDialog("MAC: Error in decrypting file " + path + ". Wrong key used or file was corrupted" + more,
                            mbOK | mbBreak, mkError, mbOK) == mbBreak)
        end = stepAbort;
      return agNo;
    default:
      // The files behind it give back the room they took before the
      // question, so that a Retry can succeed.
      if (fault == fWrite) StopLater(true);
      return Failed(fault, error, path, target, more, end) ? agAsked : agNo;
  }
}

// Puts a file back to the start of its work with its output emptied.
bool TSeparateRun::Rewind(TItem& item) {
  return item.Output.Restart() && SeekFile(item.Source.File, Decrypt ? ZlkcHeadLength : 0);
}

// Stops the files behind the one being taken: their work ends and their
// outputs go (one message names those that could not be removed). again:
// they are prepared again, before the files not yet considered; otherwise
// the run stops. True when any of them had work, whose output took room.
bool TSeparateRun::StopLater(bool again) {
  return Flight.StopLater(again, [this](TItem& item) {
    const bool working = item.Prepared == stepGoOn;
    if (working) Flying(item, false);
    item.Source = TSource();
    item.Prepared = stepSkip;
    item.Queued = false;
    return working;
  });
}

// A selected file's first turn: the questions asked once for it, then its
// preparation. Without work the item says how its turn ends.
void TSeparateRun::Consider(TItem& item) {
  const std::string& path = item.Entry->Path;
  TStep& end = item.Prepared;
  end = stepSkip;
  if (!Decrypt) {
    if (HasZlkcExtension(path) && ZlkcNameAnswer != mbNoToAll) {
      if (ZlkcNameAnswer == mbYesToAll || !MayAsk(end)) return;
      const int32_t answer = ShowMessageDialog(
          "File " + path + " is probably an encrypted file already (its name ends with .zlkc). Skip it?",
          mbYes | mbYesToAll | mbNo | mbNoToAll | mbBreak, mkCaution, mbYes);
      if (answer == mbYesToAll || answer == mbNoToAll) ZlkcNameAnswer = answer;
      if (answer == mbBreak) end = stepAbort;
      if (answer != mbNo && answer != mbNoToAll) return;
    }
  } else if (!Decryptable(path)) {
    if (NotZlkcShown || !MayAsk(end)) return;
    NotZlkcShown = true;
    if (ShowMessageDialog(path + " is probably NOT an encrypted file. This file (and all other which names do not "
                                 "finish with .zlkc) will be skipped",
                          mbOK | mbBreak, mkCaution, mbOK) == mbBreak)
      end = stepAbort;
    return;
  }
  if (Prepare(item, end)) end = stepGoOn;
}

// Opens the source, asks what is to be asked before the work and creates
// the output (the retry point of a file; the first try of a file to be
// decrypted takes what the look-ahead did). False with end set when the file
// is skipped or the run broken off.
bool TSeparateRun::Prepare(TItem& item, TStep& end) {
  item.Source = TSource();
  bool checked = false;
  if (Decrypt && !item.AheadTaken) {
    item.AheadTaken = true;
    checked = TakeAhead(item);
  }
  if (!checked && !OpenSource(*item.Entry, item.Source, end)) return false;
  if (!(Decrypt ? PrepareDecrypt(item, end, checked) : PrepareOutput(item, end))) return false;
  Flying(item, true);
  return true;
}

// Where the output goes, the questions about it, and the output itself.
bool TSeparateRun::PrepareOutput(TItem& item, TStep& end) {
  const std::string& path = item.Entry->Path;
  if (!TargetOf(path, item.Where)) {
    if (!MayAsk(end)) return false;
    end = ShowMessageDialog("The output of file " + path + " would lie outside folder " + Job.TargetFolder +
                                ". This file will be skipped",
                            mbOK | mbBreak, mkError, mbOK) == mbBreak
              ? stepAbort
              : stepSkip;
    return false;
  }
  item.Target = item.Where.Path();
  BesideFolder = Job.TargetFolder.empty() ? item.Source.Folder : nullptr;
  return ReachOutFolder(item.Where, end) && PrepareTarget(item, end) && CreateOutput(item.Where, item.Output, end);
}

// Decryption's questions before the output: a file too small, the head
// unreadable, a failed key check. checked: the look-ahead read and checked
// the head.
bool TSeparateRun::PrepareDecrypt(TItem& item, TStep& end, bool checked) {
  const std::string& path = item.Entry->Path;
  TSource& source = item.Source;
  uint8_t* const head = item.Head;
  if (!checked && source.Size < ZlkcOverhead) {
    if (SkipSmall || !MayAsk(end)) return false;
    const int32_t answer = ShowMessageDialog(
        path + " is not a proper encrypted file (its size is smaller than 50 bytes). This file will be skipped",
        mbYes | mbYesToAll | mbBreak, mkError, mbYes);
    if (answer == mbYesToAll) SkipSmall = true;
    if (answer == mbBreak) end = stepAbort;
    return false;
  }
  while (!checked && !ReadExactly(source.File, head, ZlkcHeadLength)) {
    if (!MayAsk(end) || !Failed(fRead, errno, path, path, {}, end)) return false;
    source = TSource();
    if (!OpenSource(*item.Entry, source, end)) return false;
  }
  if (!checked) {
    KeyStart->Schedule(item.Keyed, head, IvLength);
    DecryptWithMac(item.Keyed, head + IvLength, ZlkcCheckLength);
  }
  if (std::any_of(head + IvLength, head + ZlkcHeadLength, [](uint8_t b) { return b != 0; })) {
    if (!MayAsk(end)) return false;
    DefaultButton = mbBreak;
    const int32_t answer = ShowMessageDialog("MAC: Error in file " + path +
                                                 ". Wrong key or file corrupted. This file will be skipped. Try to "
                                                 "decrypt other files?",
                                             mbYes | mbBreak | mbIgnore, mkError, mbYes);
    if (answer == mbBreak) {
      KeyBreak = true;
      end = stepAbort;
      return false;
    }
    if (answer != mbIgnore) return false;
  }
  if (!KeyAcceptedDone) {
    // The window may say that it keeps the key.
    if (!MayAsk(end)) return false;
    KeyAcceptedDone = true;
    if (Job.KeyAccepted) Job.KeyAccepted();
  }
  return PrepareOutput(item, end);
}

// Whether the next file may be prepared before the ones in flight are taken
// back: within the queue's bounds, with more than one thread, never for a
// target that a file in flight is to take (that file's output must stand
// before the next one asks about it) or a folder above or below one, and
// never for a source that a file in flight is to replace.
bool TSeparateRun::HasRoom(const TFileListEntry& e) const {
  if (Flight.TargetInFlight(e.Path)) return false;
  TItemTarget where;
  const bool known = (!Decrypt || e.Path.size() > 5) && TargetOf(e.Path, where);
  const std::string target = known ? where.Path() : std::string();
  return Flight.HasRoom(known ? &target : nullptr, TUnitQueue::Footprint(BlockFor(e.Size), false, 1));
}

// A file's turn (TFilesInFlight::Take): it becomes the current one.
void TSeparateRun::BeginTurn(TItem& item) {
  FileList.Cursor = item.Entry;
  SetProgressCaption(item.Entry->Path);
  TurnStart = ProgressPos;
}

// One try of its work, with its progress and the break check.
int32_t TSeparateRun::Try(TItem& item, bool queued, TAgain again, const TUnitQueue::TConsumer& progress) {
  if (Decrypt && again != agSilent) StepProgress(ZlkcOverhead);
  TUnitQueue::TEnd how;
  int32_t fault = Flight.RunWork(queued, item.BufferSize(), WorkOf(item), progress, how);
  if (how.Stopped) fault = fBreak;
  // Without memory for its work a file fails as one that cannot be written.
  if (how.NoMemory) {
    fault = fWrite;
    item.Error = ENOMEM;
  }
  return fault;
}

// After the user's Retry: prepared again, its progress back to its start.
void TSeparateRun::PrepareAgain(TItem& item) {
  UpdateProgress(TurnStart);
  TStep end = stepSkip;
  item.Prepared = Prepare(item, end) ? stepGoOn : end;
}

// The end of its turn; false when the run is to stop.
bool TSeparateRun::EndTurn(TItem& item) {
  UpdateProgress(TurnStart + std::max<int64_t>(item.Entry->Size, 0));
  if (item.Prepared == stepAbort) return false;
  return !Batch.Due() || SyncPending(true);
}

// Below a target folder the folders the walk met are made too, the empty
// ones as well, so that the tree comes out whole. False when the user broke
// off; a folder not made, left out or broken off at, ends the run with
// errors.
bool TSeparateRun::MakeTargetFolders() {
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    TItemTarget where;
    const size_t chosenParent = ChosenParentLength(e->Path);
    if (!IsSelectedFolder(*e) || !ItemTargetBelow(Job.TargetFolder, std::string_view(e->Path).substr(chosenParent),
                                                  where, e->Path.substr(0, chosenParent)))
      continue;
    const std::string folder = WithSlash(where.Path());
    // Not asked again about a folder, or one below it, the user went on without.
    bool declined = false;
    for (size_t cut = folder.find('/', where.Base.size()); cut != std::string::npos && !declined;
         cut = folder.find('/', cut + 1))
      declined = FoldersDeclined.count(folder.substr(0, cut + 1)) > 0;
    if (declined) {
      FoldersNotMade = true;
      continue;
    }
    // The output folder held open for files is taken for this.
    LastFolder.clear();
    OutFolderPath.clear();
    while (!HoldTargetFolder(where.Base, true) ||
           OutFolder.Open(where, where.Parts.size(), true, nullptr, Held.get()) != tfOpened ||
           !SyncCreatedFolders(false)) {
      const int32_t answer = ShowMessageDialog("No access in creating folder " + FolderAndReason(folder, errno) +
                                                   ". " + Dir.Verb + " cannot proceed",
                                               mbRetry | mbBreak | mbIgnore, mkError, mbIgnore);
      if (answer == mbBreak) {
        // The files are done, but the tree is not whole.
        FoldersNotMade = true;
        return false;
      }
      if (answer != mbRetry) {
        FoldersNotMade = true;
        FoldersDeclined.insert(folder);
        break;
      }
    }
  }
  return true;
}

// Deletes or wipes the sources that were processed, unless the user declines;
// the result bits of the passes.
int TSeparateRun::RemoveSources() {
  const int32_t rounds = Job.Rounds;
  if (Job.AskBeforeRemoving &&
      ShowMessageDialog(std::string(Dir.Verb) + " finished. Files correctly " + Dir.Done + " will be " +
                            (rounds > 0 ? "WIPED" : "DELETED") + ". Continue?",
                        mbYes | mbNo | mbBreak, mkCaution) != mbYes)
    return 0;
  SetProgressText2(rounds > 0 ? WipeRoundsText(rounds) : "Deleting files");
  MakeInitVector();  // fresh keystream for the wipe data
  int bits = WipeFile(false, static_cast<uint32_t>(rounds));
  // Chosen folders are empty now only when the output went elsewhere.
  if (!(bits & wipeAborted) && !Job.TargetFolder.empty()) {
    SetProgressCaption("Deleting folders, if selected");
    bits |= WipeFolder(static_cast<uint32_t>(rounds));
  }
  ReportWipeResult(bits, rounds, Job.Report, true);
  return bits;
}

// The message of a run that stopped before its end.
std::string TSeparateRun::StoppedText() const {
  std::string text = std::string(Dir.Heading) + " aborted";
  bool remaining = false;
  for (const TFileListEntry* e = FileList.Cursor ? FileList.Cursor->Next : nullptr; e && !remaining; e = e->Next)
    remaining = IsSelectedFile(*e);
  if (remaining) text += ". The remaining files were not processed";
  if (Job.Rounds >= 0) text += std::string(". No ") + (Decrypt ? "encrypted" : "source") + " file was deleted or wiped";
  return text;
}

int TSeparateRun::Run() {
  // Only what this run processes may be deleted afterwards; a mark left by an
  // earlier run that kept its list must not count.
  for (TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (IsSelectedFile(*e) && e->Status == stProcessed) e->Status = stSettled;

  const int walk = Buffer.Data() ? AnalyseChosenFolders() : expandNoMemory;
  int result = sfDone;
  bool aborted = false, finalMessage = Job.Report, stopMessage = true;
  if (walk == expandNoMemory) {
    CloseProgress();
    ShowMessageDialog("Memory allocation error. Operation aborted", mbOK, mkError);
    result = sfNoMemory;
  } else if (walk == expandCancelled) {
    result = sfWalkCancelled;
  } else {
    const TSelectedFiles files = CountSelectedFiles();
    ShowProgress(Dir.Heading, Job.Rounds >= 0 ? SaturatingProduct(files.Bytes, 1 + int64_t{Job.Rounds}) : files.Bytes);
    if (!Decrypt) Salts = std::make_unique<TSaltSource>(WorkKey, IvBuffer);
    KeyStart = std::make_unique<TKeyedStart>(WorkKey, KeyLength);
    Pool = &UnitWorkerPool(CompressionThreadCount());
    Flight.Start(*Pool);
    AheadFrom = Decrypt ? FileList.Head : nullptr;
    TFileListEntry* next = FileList.Head;
    bool broken = false;  // nothing after a Break is prepared; the files before it still end
    for (;;) {
      while (next && !IsSelectedFile(*next)) next = next->Next;
      const TAheadStep step = Flight.Next(next, broken, [this](const TFileListEntry& e) { return HasRoom(e); });
      if (step == TAheadStep::End) break;
      if (step == TAheadStep::Take) {
        if (!Flight.Take(*this)) {
          aborted = true;
          break;
        }
        continue;
      }
      bool fresh = false;
      std::unique_ptr<TItem> item = Flight.ToPrepare(next, fresh);
      // Every file considered moves the salt on; one that runs again keeps
      // its own.
      if (fresh && !Decrypt) Salts->Next(item->Salt);
      PreparingAhead = Flight.InFlight();
      Consider(*item);
      PreparingAhead = false;
      if (item->Prepared == stepTurn) {
        // It asks something: it waits until the files before it are done.
        item->Source = TSource();
        Flight.WaitTurn(std::move(item));
        continue;
      }
      broken = item->Prepared == stepAbort;
      // Without memory for a buffer of its own the work waits for its turn.
      Flight.Store(std::move(item), [this](TItem& added) {
        added.Queued = added.Prepared == stepGoOn && Flight.AddWork(added.BufferSize(), false, 1, WorkOf(added));
      });
    }
    // After a stop the files in flight are dropped, and their outputs with
    // them, named when they cannot be removed.
    Flight.End();
    DropAhead();
    Salts.reset();
    KeyStart.reset();
    if (!aborted && !Job.TargetFolder.empty() && !MakeTargetFolders()) aborted = true;
    // Whatever ended the run, what it wrote is on disk before it says so;
    // after a stop nothing more is asked there.
    if (!SyncPending(!aborted)) aborted = true;
    UnstoredDates.Report();
    ReportUndated();
    if (!aborted && Job.Rounds >= 0) {
      // Reports for itself, or ends the run silently when declined.
      if (RemoveSources() != 0) result = sfSourcesLeft;
      finalMessage = false;
    }
    if (KeyBreak) {
      result = sfKeyBreak;
      // Broken off in the window at the key check: the user knows. Without
      // a window the stop must be said.
      finalMessage = false;
      stopMessage = CommandLineMode;
    }
  }
  WipeCipherState();
  WipeBytes(WorkKey, sizeof WorkKey);
  WipeBytes(IvBuffer, sizeof IvBuffer);
  // What makes a run that went through end as one with errors.
  const bool withErrors = FoldersNotMade || Flight.LeftAny() || UndatedCount > 0;
  // A stop is always reported, whatever the report setting.
  if (aborted && stopMessage && result != sfNoMemory && result != sfWalkCancelled)
    ShowMessageDialog(StoppedText(), mbOK, mkCaution);
  else if (result == sfDone && finalMessage && !aborted && (FoldersLeftOut() || withErrors))
    ShowMessageDialog(std::string(Dir.Heading) + " proceeded with errors but was finished", mbOK, mkCaution);
  else if (result == sfDone && finalMessage && !aborted)
    ShowMessageDialog(std::string(Dir.Heading) + " finished", mbOK, mkInformation);
  CloseProgress();
  return result == sfDone && withErrors ? sfWithErrors : result;
}

}  // namespace

int EncryptSeparately(const TSeparateJob& job) { return TSeparateRun(job, false).Run(); }

int DecryptSeparately(const TSeparateJob& job) { return TSeparateRun(job, true).Run(); }

TSeparateJob SeparateJobFromCommandLine(bool decrypt) {
  TSeparateJob job;
  job.Rounds = CommandLineRounds;
  job.TargetFolder = WithSlash(decrypt ? DecryptTargetFolder : EncryptTargetFolder);
  job.Overwrite = CommandLineOverwrite;
  job.AskBeforeRemoving = false;
  job.Report = OptionFlag(15) == '1';
  return job;
}

bool ConfirmSeparate(bool decrypt, int32_t rounds) {
  if (rounds < 0) return true;
  const std::string whose = decrypt ? "encrypted" : "selected";
  const std::string when = decrypt ? "decrypted" : "encrypted";
  const std::string text = rounds > 0 ? "Are you sure to WIPE " + whose + " files unrecoverably after they are " +
                                            when + "? Number of wipe rounds: " + std::to_string(rounds)
                                      : "Are you sure to DELETE " + whose + " files after they are " + when + "?";
  return ShowMessageDialog(text, mbYes | mbNo | mbCancel, mkCaution) == mbYes;
}

bool ChooseSeparateTarget(bool decrypt, std::string& target) {
  target.clear();
  UserInterface().ProcessMessages();
  std::string& last = decrypt ? DecryptTargetFolder : EncryptTargetFolder;
  TFileDialog dialog;
  dialog.Kind = fdFolder;
  dialog.Title = std::string("Choose new folder for ") + (decrypt ? "decrypted" : "encrypted") +
                 " files or cancel if files should stay in their original folders";
  dialog.FileName = dialog.InitialDir = FolderWithoutSlash(last.empty() ? DefaultFolder : last);
  if (dialog.Execute() && !dialog.FileName.empty()) {
    target = last = WithSlash(dialog.FileName);
    return true;
  }
  if (ShowMessageDialog(decrypt ? "Decrypted files will remain in the same folders as the encrypted files"
                                : "Encrypted files will remain in the same folders as the source files",
                        mbOK | mbCancel, mkInformation) != mbCancel)
    return true;
  WipeBytes(WorkKey, sizeof WorkKey);
  return false;
}
