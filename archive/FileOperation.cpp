/*
 * Helpers shared by the file operations: ownership of the work buffer, selection tests, block
 * pumping with progress and break checks, skip or retry questions, messages with a capped list of
 * names, and the reports that follow folder expansion. TListedItems indexes the file list once. It
 * then opens each item from a folder reached through the item's outermost chosen ancestor, reuses
 * that folder for the next item in it, and refuses a folder whose device and inode differ from
 * those the walk recorded. NoteRead, ChangedSinceRead and NoteOwnChange keep size, mtime and ctime
 * from the read, so that a later change can be detected.
 */
#include "archive/FileOperation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <limits>

#include "archive/SaveArchiveRequest.h"
#include "dialogs/UserInterface.h"
#include "engine/SecretWipe.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "platform/Folders.h"

// The buffer is owned only when none existed and the allocation succeeded; otherwise an existing
// buffer is borrowed.
TOperationBuffer::TOperationBuffer() : owned_(!WorkBuffer && AllocateWorkBuffer()) {}

TOperationBuffer::~TOperationBuffer() {
  // A borrowed buffer is wiped but left allocated for its owner.
  if (owned_) FreeWorkBuffer();  // zero-fills
  else if (WorkBuffer) WipeBytes(WorkBuffer, WorkBufferSize);
}

bool IsSelectedFile(const TFileListEntry& e) {
  return (e.Kind == kindChosenFile || e.Kind == kindFoundFile) &&
         (e.Selection == selOverwrite || e.Selection == selQualified);
}

bool IsSelectedFolder(const TFileListEntry& e) {
  return (e.Kind == kindChosenFolder || e.Kind == kindFoundFolder) &&
         (e.Selection == selOverwrite || e.Selection == selQualified);
}

int PumpBlocks(TFile& source, TFile* output, int64_t length, uint8_t* block, void (*cipher)(uint8_t*, uint32_t)) {
  while (length > 0) {
    // Chunks are at most BlockSize bytes. Example: 2.5 blocks go as two full chunks and one half
    // chunk.
    const auto n = static_cast<uint32_t>(std::min<int64_t>(length, BlockSize));
    if (!ReadExactly(source, block, n)) return pumpRead;
    cipher(block, n);
    // With a null output the data is only read and passed through cipher.
    if (output && !WriteExactly(*output, block, n)) return pumpWrite;
    length -= n;
    StepProgress(n);
    // The break is checked after progress is counted, so a break returns only once the current
    // chunk has been written.
    if (BreakConfirmed()) return pumpBreak;
  }
  return pumpDone;
}

int PumpUnitBlocks(TUnitWork& work, TFile& source, TFile& output, int64_t length, uint8_t* block,
                   void (*cipher)(TCipherState&, uint8_t*, uint32_t)) {
  while (length > 0) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(length, work.BufferSize()));
    if (!ReadExactly(source, block, n)) return pumpRead;
    cipher(work.State, block, n);
    if (!WriteExactly(output, block, n)) return pumpWrite;
    // Write-back starts after each chunk; a false from Hand ends the pump as a break.
    StartWriteBack(output);
    length -= n;
    if (!work.Hand(block, static_cast<int32_t>(n), n)) return pumpBreak;
  }
  return pumpDone;
}

int32_t AskSkipRetry(const std::string& text, bool& silenced) {
  // Once silenced, every later call returns mbYes without asking.
  if (silenced) return mbYes;
  const int32_t answer = ShowMessageDialog(text, mbYes | mbRetry | mbYesToAll | mbBreak, mkError, mbYes);
  // Retry and Break pass through; Yes, YesToAll and any other answer mean skip (mbYes).
  if (answer == mbRetry || answer == mbBreak) return answer;
  if (answer == mbYesToAll) silenced = true;
  return mbYes;
}

std::string FirstNamesText(const std::vector<std::string>& names, size_t total) {
  std::string text;
  // total may be larger than names.size(), because callers keep only the first names. Example:
  // three names shown out of a total of 10 end in "and 7 more".
  const size_t named = std::min(names.size(), NamesInMessage);
  for (size_t i = 0; i < named; ++i) text += (i > 0 ? "; " : "") + names[i];
  if (total > named) text += " and " + std::to_string(total - named) + " more";
  return text;
}

namespace {

void ReportUnlistedFolders() {
  const std::vector<const TFileListEntry*> folders = UnlistedFolders();
  if (folders.empty()) return;
  std::vector<std::string> names;
  // Names are built only for the first NamesInMessage folders; the message still counts them all.
  for (size_t i = 0; i < folders.size() && i < NamesInMessage; ++i)
    names.push_back(FolderWithoutSlash(DiskPathOf(*folders[i])) + ReasonText(folders[i]->ListError));
  const std::string named = FirstNamesText(names, folders.size());
  ShowMessageDialog(folders.size() == 1 ? "No access in listing folder " + named + ". Its content will be skipped"
                                        : "No access in listing " + std::to_string(folders.size()) +
                                              " folders. Their content will be skipped: " + named,
                    mbOK, mkCaution);
}

void ReportLeftOutItems() {
  size_t count = 0;
  std::vector<std::string> names;
  for (const TFileListEntry* folder : FoldersWithLeftOutItems()) {
    // Every left-out item is counted; names are kept only up to the cap.
    count += folder->LeftOut->Count;
    for (const std::string& name : folder->LeftOut->Named)
      if (names.size() < NamesInMessage) names.push_back(DiskPathOf(*folder) + name);
  }
  if (count == 0) return;
  constexpr const char* Why = "links are not followed and only regular files are processed";
  ShowMessageDialog(count == 1 ? names[0] + " will be skipped: " + Why
                               : std::to_string(count) + " links and special files will be skipped: " + Why + ": " +
                                     FirstNamesText(names, count),
                    mbOK, mkCaution);
}

}  // namespace

int AnalyseChosenFolders(const char* heading) {
  ShowProgress(heading, 0);
  const int walk = ExpandChosenFolders();
  // The reports come only after a complete walk; any other result goes back to the caller
  // unreported.
  if (walk == expandDone) {
    ReportUnlistedFolders();
    ReportLeftOutItems();
  }
  return walk;
}

bool FoldersLeftOut() { return !UnlistedFolders().empty() || !FoldersWithLeftOutItems().empty(); }

void TUnstoredDates::Note(const std::string& path) {
  // Every date is counted, but only the first paths are kept for the message.
  ++count_;
  if (named_.size() < NamesInMessage) named_.push_back(path);
}

void TUnstoredDates::Report() const {
  if (count_ == 0) return;
  const bool one = count_ == 1;
  const std::string decrypted =
      output_ == toZlkcFiles ? (one ? ". Decrypted, it gets the date of its .zlkc file"
                                    : ". Decrypted, they get the dates of their .zlkc files")
                             : (one ? ". Decrypted, it gets the time of its decryption"
                                    : ". Decrypted, they get the time of their decryption");
  ShowMessageDialog(one ? "The date of " + named_[0] + " cannot be stored (only dates from 1980 to 2107 can be)" +
                              decrypted
                        : "The dates of " + std::to_string(count_) +
                              " items cannot be stored (only dates from 1980 to 2107 can be): " +
                              FirstNamesText(named_, count_) + decrypted,
                    mbOK, mkCaution);
}

size_t ChosenParentLength(const std::string& path) {
  // The first chosen entry for which ComparePathNesting gives 0 or 1 decides. Example: chosen
  // "/home/u/docs/" becomes "/home/u/docs", whose last '/' at 7 gives 8.
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Kind != kindChosenFolder && e->Kind != kindChosenFile) continue;
    const int nesting = ComparePathNesting(e->Path, path);
    if (nesting != 0 && nesting != 1) continue;
    std::string_view bare = e->Path;
    if (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    const size_t slash = bare.rfind('/');
    // The root folder "/" has no parent: what lies in it is seen from "/".
    return slash == std::string_view::npos ? std::min<size_t>(1, e->Path.size()) : slash + 1;
  }
  // Example: "/a/b" gives 3 ("/a/").
  return path.rfind('/') + 1;  // npos + 1 == 0: a bare name
}

const std::string& DiskPathOf(const TFileListEntry& e) {
  // Items added from disk keep their disk path in StoredPath.
  return e.Status == stAddedFromDisk || e.Status == stAddedWritten ? e.StoredPath : e.Path;
}

TListedItems::TListedItems() = default;

void TListedItems::Index() {
  // Pin runs this lazily, once, on its first call.
  indexed_ = true;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    // Only entries with full disk paths take part in finding a base.
    if (!IsFullPath(DiskPathOf(*e))) continue;
    // Items added to an archive under its names are chosen from disk
    // wherever they go in the archive: the outermost of them an item lies
    // in is where the user chose it.
    if (e->Kind == kindChosenFolder || e->Kind == kindChosenFile || e->Status == stAddedFromDisk)
      chosen_.insert(DiskPathOf(*e));
    // Device and inode both 0 mean nothing was recorded, so such folders are not checked for
    // swaps.
    if ((e->Kind == kindChosenFolder || e->Kind == kindFoundFolder) && (e->Device != 0 || e->Inode != 0))
      folders_.emplace(DiskPathOf(*e), std::pair{e->Device, e->Inode});
  }
}

bool TListedItems::WayTo(const std::string& path, std::string& base, std::vector<std::string>& parts,
                         std::string& name) const {
  std::string_view bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
  // Trailing slashes are dropped but "/" is kept; "/" and "" name nothing to open below a folder.
  if (bare.empty() || bare == "/") {
    errno = EINVAL;
    return false;
  }
  // The outermost chosen item the path is or lies in: its folder is the base.
  size_t from = std::string_view::npos;
  if (bare.front() == '/') {
    // Prefixes ending in '/' are tried from the shortest, so the outermost chosen folder wins.
    // Example: chosen "/home/u/docs/" and path "/home/u/docs/a/b.txt" give base "/home/u", parts
    // {"docs", "a"} and name "b.txt".
    for (size_t i = 0; i < bare.size() && from == std::string_view::npos; ++i)
      if (bare[i] == '/' && chosen_.count(std::string(bare.substr(0, i + 1))))
        from = i == 0 ? 0 : bare.rfind('/', i - 1);
    // The path is itself a chosen item (with or without its '/'): its parent becomes the base.
    if (from == std::string_view::npos &&
        (chosen_.count(std::string(bare)) || chosen_.count(std::string(bare) + "/")))
      from = bare.rfind('/');
  }
  // Else the item's own folder.
  if (from == std::string_view::npos) from = bare.rfind('/');
  // A relative bare name with no '/' gets base ".".
  base = from == std::string_view::npos ? "." : from == 0 ? "/" : std::string(bare.substr(0, from));
  std::string_view rest = from == std::string_view::npos ? bare : bare.substr(from + 1);
  parts.clear();
  for (size_t cut; (cut = rest.find('/')) != std::string_view::npos; rest.remove_prefix(cut + 1))
    parts.emplace_back(rest.substr(0, cut));
  name = rest;
  return true;
}

bool TListedItems::Pin(const TFileListEntry& e, TPinnedEntry& pinned) {
  if (!indexed_) Index();
  const std::string& path = DiskPathOf(e);
  std::string_view bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
  // The folder of the previous item serves the next one in it.
  const size_t slash = bare.rfind('/');
  // The parent part is compared with its trailing '/', and a match reuses last_ with no new walk.
  if (last_ && slash != std::string_view::npos && bare.substr(0, slash + 1) == last_->Path())
    return pinned.Open(last_, std::string(bare.substr(slash + 1)), e.Device, e.Inode);
  std::string base, name;
  std::vector<std::string> parts;
  if (!WayTo(path, base, parts, name)) return false;
  last_ = TPinnedFolder::Open(base, parts);
  if (!last_) return false;
  // A folder swapped for another since the walk listed it does not lead to
  // what the walk found in it.
  const auto listed = folders_.find(last_->Path());
  // On a mismatch last_ is dropped, and the ESTALE it leaves is worded by ReasonText.
  if (listed != folders_.end() && listed->second != std::pair<uint64_t, uint64_t>{last_->Device(), last_->Inode()}) {
    last_.reset();
    errno = ESTALE;
    return false;
  }
  return pinned.Open(last_, name, e.Device, e.Inode);
}

TFile TListedItems::OpenForReading(const TFileListEntry& e, std::shared_ptr<TPinnedFolder>* folder) {
  TPinnedEntry pinned;
  TFile file = Pin(e, pinned) ? pinned.OpenForReading() : TFile();
  // A folder is handed back only when the file opened; otherwise it is null.
  if (folder) *folder = file.IsOpen() ? pinned.OpenFolder() : nullptr;
  return file;
}

namespace {

// Seconds and nanoseconds are folded into one value so both are compared at once.
int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }
int64_t ModifiedTime(const struct stat& st) { return Nanoseconds(st.st_mtim); }
int64_t ChangeTime(const struct stat& st) { return Nanoseconds(st.st_ctim); }

}  // namespace

void NoteRead(TFileListEntry& e, const struct stat& st) {
  e.SizeWhenRead = st.st_size;
  e.ModifiedWhenRead = ModifiedTime(st);
  e.ChangedWhenRead = ChangeTime(st);
  // Device and inode are filled in only when the walk did not record them.
  if (e.Device == 0 && e.Inode == 0) {
    e.Device = st.st_dev;
    e.Inode = st.st_ino;
  }
}

int64_t NoteRead(TFileListEntry& e, TFile& file) {
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0) return -1;
  NoteRead(e, st);
  return st.st_size;
}

bool ChangedSinceRead(const TFileListEntry& e, const struct stat& st) {
  return st.st_size != e.SizeWhenRead || ModifiedTime(st) != e.ModifiedWhenRead ||
         ChangeTime(st) != e.ChangedWhenRead;
}

void NoteOwnChange(TFileListEntry& e, const struct stat& st) {
  // A change that left size and mtime as read only refreshes ctime, so it is not later taken as a
  // change by someone else. A SizeWhenRead below 0 means nothing was noted.
  if (e.SizeWhenRead >= 0 && st.st_size == e.SizeWhenRead && ModifiedTime(st) == e.ModifiedWhenRead)
    e.ChangedWhenRead = ChangeTime(st);
}

bool ChangedSinceRead(const TFileListEntry& e, TFile& file) {
  struct stat st {};
  // A failed fstat counts as a change.
  return ::fstat(file.Fd(), &st) != 0 || ChangedSinceRead(e, st);
}

bool CreateFolderTree(const std::string& folder, std::vector<std::string>* created, unsigned lastMode) {
  if (folder.empty() || FolderExists(folder)) return true;
  const std::string bare = FolderWithoutSlash(folder);
  const size_t slash = bare.rfind('/');
  // Parents are created first, by recursion, with the default mode; only the last folder gets
  // lastMode.
  if (slash != std::string::npos && slash > 0 && !CreateFolderTree(bare.substr(0, slash), created)) return false;
  if (CreateFolder(bare, lastMode)) {
    if (created) created->push_back(bare);
    return true;
  }
  const int error = errno;  // the reason, not that of the check below
  // A folder made by someone else in the meantime counts as success.
  if (FolderExists(bare)) return true;
  // What stands under the name is no folder: said as such, not as "exists".
  errno = error == EEXIST ? ENOTDIR : error;
  return false;
}

bool SyncAside(TSyncBatch& batch, std::vector<TSyncBatch::TFailure>& failures, bool* broken) {
  bool synced = false;
  if (broken) *broken = false;
  // The sync runs aside while the waiting side keeps the interface responsive; once a break is
  // confirmed it is not asked again.
  RunAside([&] { synced = batch.Sync(failures); },
           [&] {
             UserInterface().ProcessMessages();
             if (broken && !*broken) *broken = BreakConfirmed();
           },
           TUnitQueue::WaitStep);
  return synced;
}

std::string ReasonText(int error) {
  // 0 gives an empty text, so callers can append the result unconditionally.
  if (error == 0) return {};
  // What the pinned ways below a chosen folder refuse.
  if (error == ELOOP) return " (a symbolic link is in the way: links are not followed)";
  if (error == ESTALE) return " (the name now leads to another file or folder)";
  if (error == ENOTDIR) return " (a part of its path is a file, not a folder)";
  // What an output never takes the place of.
  if (TItemType type; ItemInTheWay(error, type)) {
    const std::string what = ItemTypeText(type);
    return " (a " + what + " is in the way: " + what + "s are not replaced)";
  }
  char buffer[256];
  return std::string(" (") + ::strerror_r(error, buffer, sizeof buffer) + ")";
}

std::string FolderAndReason(const std::string& folder, int error) {
  const std::string bare = FolderWithoutSlash(folder);
  // Not a folder: the folder itself, or one above it?
  TItemType type = TItemType::Folder;
  // ENOTDIR on a name that is itself a link is reported as a link in the way.
  if (error == ENOTDIR && ItemTypeAt(bare, type) && type == TItemType::Link) return bare + ReasonText(ELOOP);
  // If ItemTypeAt fails, type stays Folder and the generic reason follows.
  if (error == ENOTDIR && type != TItemType::Folder)
    return bare + " (it is a " + ItemTypeText(type) + ", not a folder)";
  return bare + ReasonText(error);
}

TSelectedFiles CountSelectedFiles() {
  TSelectedFiles files;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (!IsSelectedFile(*e)) continue;
    ++files.Count;
    // Each size is added with SaturatingSum rather than plain addition.
    files.Bytes = SaturatingSum(files.Bytes, e->Size);
  }
  return files;
}
