// The file list: the one in-memory model of everything the main window works
// on. In files mode it holds the files and folders chosen from disk (and,
// once a chosen folder has been walked, everything below it); with an archive
// open it holds the archive's items plus the disk items chosen for an update.
// Every file operation walks it and acts on the entries whose Selection says
// so. It is a singly linked chain in list order; it is never sorted.
//
// Paths use '/'; a full path begins with '/'; a folder's path ends with '/'.
// Paths are compared byte for byte: /x/A.txt and /x/a.txt are two files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Kind codes.
constexpr uint8_t kindChosenFolder = 1;
constexpr uint8_t kindChosenFile = 2;
constexpr uint8_t kindFoundFolder = 3;
constexpr uint8_t kindFoundFile = 4;
constexpr uint8_t kindTagNew = 20;       // +20: inside a newly chosen folder (21-24)
constexpr uint8_t kindTagAbsorbed = 10;  // -10: absorbed by a newly chosen parent (246-249)
constexpr uint8_t kindDeadFrom = 128;    // 128 and above: ignored by searches and totals
constexpr uint8_t kindDead = 157;
constexpr uint8_t kindDropped = 255;

// Selection codes.
constexpr uint8_t selKept = 0;            // archive item left as it is
constexpr uint8_t selRemove = 1;          // archive item to remove (update)
constexpr uint8_t selOverwrite = 3;       // archive item to overwrite from disk (update)
constexpr uint8_t selQualified = 4;       // disk item qualified
constexpr uint8_t selIgnored = 5;         // disk item ignored
constexpr uint8_t selDecrypt = 6;         // archive item to decrypt
constexpr uint8_t selIgnoredBelow = 8;    // folder with an ignored item below it
constexpr uint8_t selQualifiedBelow = 9;  // archive folder with a qualified item below it
constexpr uint8_t selReChosen = 100;      // +100: chosen again, waits for the chooser
constexpr uint8_t selDropped = 255;
constexpr uint8_t selTakenBelow = 128;    // operations take Selection below this

// Status codes.
constexpr uint16_t stSettled = 0;
constexpr uint16_t stNotWalked = 1;        // chosen folder whose content is not listed yet, Size -1
constexpr uint16_t stProcessed = 5;        // done by the current operation
constexpr uint16_t stRelative = 6;         // StoredPath: decimal length of the parent part of Path
// Items added to an archive under a name of the archive: Path is that name,
// StoredPath the disk path, and they stay so; the disk is reached through
// DiskPathOf (archive/FileOperation.h), the archive name is Path.
constexpr uint16_t stAddedFromDisk = 10;   // StoredPath: the item's disk path
constexpr uint16_t stAddedWritten = 15;    // status 10 item that has been written
constexpr uint16_t stPending = 0xFFFE;     // added by a walk in progress; becomes 0
constexpr uint16_t stPendingMapped = 0xFFF4;  // the same with a disk path; becomes 10

// How many names a message about many items gives; the others are counted.
constexpr size_t NamesInMessage = 3;

// What the folder walk left out of a folder it listed: symbolic links, which
// are never followed, and FIFOs, sockets and devices, which are no files.
struct TLeftOutItems {
  uint32_t Count = 0;
  // The first NamesInMessage, each as its name and what it is:
  // "os-release (symbolic link)".
  std::vector<std::string> Named;
};

struct TFileListEntry {
  TFileListEntry* Next = nullptr;
  uint8_t Kind = 0;
  uint8_t Selection = 0;
  uint16_t Status = 0;
  // Disk folders: why the folder walk could not list it (the errno), 0 when
  // it was listed or not walked. What it holds is then not in the list.
  int32_t ListError = 0;
  // Disk folders the walk listed: what it left out of them; null for none.
  std::shared_ptr<TLeftOutItems> LeftOut;
  int64_t Size = 0;          // file bytes; folder: sum of the files below; -1 unknown
  int64_t DataPosition = 0;  // archive items: position of the item's unit; 0 for disk items
  std::string Path;          // full disk path, or the archive's stored name
  std::string StoredPath;    // meaning by Status (see above) or the numbered name
  // Disk items: the identity the folder walk (or the choice) saw; both 0
  // when not known. Every later step on the item refuses a name that leads
  // to another file or folder.
  uint64_t Device = 0;
  uint64_t Inode = 0;
  // Disk files an operation read: their size, modification time and change
  // time (in nanoseconds) when they were opened for reading; -1 when not
  // read. A file that changed since is neither wiped nor deleted afterwards.
  int64_t SizeWhenRead = -1;
  int64_t ModifiedWhenRead = -1;
  int64_t ChangedWhenRead = -1;
};

// Head, tail and the shared cursor. The cursor belongs to the callers' walks;
// the routines of this unit walk with their own variables and leave it alone.
struct TFileList {
  TFileListEntry* Head = nullptr;
  TFileListEntry* Tail = nullptr;
  TFileListEntry* Cursor = nullptr;
};

// Counts and file byte sums by Selection code 0..6.
struct TSelectionTotals {
  uint32_t Count[7];
  int64_t Bytes[7];
};

// Chosen folders of a group whose content is not counted yet.
struct TUnanalysedCounts {
  uint32_t Qualified = 0;  // Selection 4, Status 1
  uint32_t Ignored = 0;    // Selection 5, Status 1
};

extern TFileList FileList;
extern TFileListEntry* LastAddedEntry;  // set by every add; callers adjust it
extern TSelectionTotals SelectionTotals;
// Cleared by any failed allocation of the list or of the folder walk; the
// walk sets it when it starts.
extern bool ListMemoryOk;
// Top-level entries (Kind 1 and 2) in list order, built by the archive opener.
extern std::vector<TFileListEntry*> RootIndex;
// Test seam: number of entry allocations that still succeed; -1 = no limit.
extern int64_t ListAllocationsLeft;
// Test seam: entries (and display items) the list's routines and commands
// looked at, one per look: a command's count grows with the list, never
// with its square.
extern uint64_t ListSteps;

// ASCII upper case of every byte value; other bytes map to themselves.
extern const std::array<uint8_t, 256> UpperCaseTable;
std::string UpperCaseText(std::string_view text);

// Allocates one empty entry as head and tail. False (and ListMemoryOk
// cleared) when it cannot.
bool CreateListHead();
// Adds an entry at the tail, or fills the head while its Path is empty.
// Selection = 4 for selectionArg 2, 3, 4; 5 for 5; else 0. Returns the entry
// (also LastAddedEntry), or nullptr with ListMemoryOk cleared.
TFileListEntry* AppendEntry(uint8_t kind, const std::string& path, int selectionArg, uint16_t status,
                            int64_t dataPosition, int64_t size);
// Like AppendEntry (Selection = 4 for selectionArg 2 or 3, else 0) unless a
// live entry (Kind below 128) has the same Path: then adds nothing, makes it
// LastAddedEntry and returns false; with selectionArg 3 a file entry (Kind 2,
// 4, 22, 24) in Selection 0, 1, 3 or 5 is raised by 100. Returns true when it
// added; false with LastAddedEntry nullptr on an allocation failure.
bool AddEntryUnlessPresent(uint8_t kind, const std::string& path, int selectionArg, uint16_t status,
                           int64_t dataPosition, int64_t size);
// Frees every entry (paths zero-filled first) and empties RootIndex.
void DisposeFileList();
// Removes the pending entries (Status 0xFFFE, 0xFFF4): a cancelled walk.
void PurgePendingEntries();
// Settles the pending entries (0xFFFE -> 0, 0xFFF4 -> 10): a completed walk.
void ClearPendingItemStates();
// Sets each folder's Size (Kind 1, 3; Selection 0, 3, 4, 8, 9) to the sum of
// the files below it (Kind 4; Selection 0, 3, 4).
void AccumulateFolderSizes();

// Sizes come from archives too, where a damaged or hostile one can state
// any value: sums and products of sizes are held at the largest value
// instead of wrapping.
// a * b (0 when either is not above 0).
int64_t SaturatingProduct(int64_t a, int64_t b);
// a + b of two counts (b below 0 adds nothing).
int64_t SaturatingSum(int64_t a, int64_t b);
// Gives the top-level entries the numbered names "?n/..." in StoredPath, and
// the entries found below a chosen folder the number of that folder. False
// (and ListMemoryOk cleared) when memory ran out.
// "?n/" + rest: the stored name of an item below the n-th chosen root.
std::string NumberedName(int number, std::string_view rest);
bool NumberRootEntries();
// Number of entries in the list (an empty head counts none).
size_t FileListCount();

// Recounts SelectionTotals over the list and returns the chosen folders not
// yet walked; the count captions and controls follow from both.
TUnanalysedCounts CountSelectionTotals();
void ResetSelectionTotals();
// "= 12  (1.54 KB)", or "> ..." when the count is only a lower bound.
std::string TotalsCaption(uint32_t count, int64_t bytes, bool lowerBound);
// State image of an entry in the main list view; -1 = none. mainMode: 1 files,
// 2 archive for decryption, 3 archive for update.
int StateImageOf(uint8_t selection, uint16_t status, uint8_t mainMode, bool archiveHasLocations);

// Builds RootIndex afresh; false (and ListMemoryOk cleared) on failure.
bool BuildRootIndex();
// Empties RootIndex.
void FreeListBlocks();
// The first top-level entry of RootIndex that is path or a folder above it.
TFileListEntry* FindRootEntry(std::string_view path);

// 1 when b lies below folder a, 2 when b is a folder above a, 0 when equal,
// else -1 (a shorter path only nests when it ends with '/').
int ComparePathNesting(std::string_view a, std::string_view b);
// 0 when equal, else 1.
int SamePathText(std::string_view a, std::string_view b);
// 1-based position of the last '/' at or before position pos - back, or 0.
size_t FindPrevBackslash(std::string_view s, size_t pos, size_t back);
// A full path begins with '/'.
bool IsFullPath(std::string_view s);
// A folder's kinds (chosen or found below one) and a file's.
bool IsFolderKind(uint8_t kind);
bool IsFileKind(uint8_t kind);
// "--", "999 B", "1.54 KB", "12.3 MB", "100 TB" (decimal units).
std::string FormatCount(int64_t bytes);

// Calls f(prefix) for every prefix of path that ends with '/', the shortest
// first; the whole path counts when it ends with '/' and whole is set.
template <class F>
void ForEachFolderPrefix(std::string_view path, bool whole, F f) {
  const size_t end = whole ? path.size() : path.size() - (path.empty() ? 0 : 1);
  for (size_t i = 0; i < end; ++i)
    if (path[i] == '/') f(path.substr(0, i + 1));
}

// Paths gathered and sorted, to ask of many folders whether any of the paths
// lies below them: one search per folder instead of a walk over the list.
// The paths are views: what they view must stay unchanged meanwhile.
class TPathsBelow {
public:
  void Add(std::string_view path) { paths_.push_back(path); }
  void Sort();
  // Some path lies below folder (begins with it, which ends with '/', and is
  // longer).
  bool AnyBelow(std::string_view folder) const;

private:
  std::vector<std::string_view> paths_;
};

// While one stands, entries are found by their path instead of by a walk
// over the list: AddEntryUnlessPresent and the chooser's add driver look up
// through it, every entry added meanwhile goes into it (and into the indexes
// it was made within), and an entry freed meanwhile leaves them. Paths of the
// indexed entries must not change while it stands. Without memory for it,
// the walks take over.
class TListPathIndex {
public:
  // Indexes the list as it stands; stands until destroyed.
  TListPathIndex();
  ~TListPathIndex();
  TListPathIndex(const TListPathIndex&) = delete;
  TListPathIndex& operator=(const TListPathIndex&) = delete;

  // Entries by list order (a number that grows along the list).
  using TEntries = std::vector<std::pair<uint64_t, TFileListEntry*>>;
  // The entries with path, in list order; nullptr when there are none.
  const TEntries* Find(std::string_view path) const;
  // f(entry) for every entry whose path lies below folder (ends with '/').
  void ForEachBelow(std::string_view folder, const std::function<void(TFileListEntry&)>& f) const;

  // The unit's own bookkeeping, for this index and those it was made within.
  void Add(TFileListEntry* e);
  void Remove(TFileListEntry* e);
  void Clear();
  bool Failed() const { return failed_; }

private:
  std::map<std::string, TEntries, std::less<>> byPath_;
  uint64_t next_ = 0;
  bool failed_ = false;  // memory ran out: it no longer knows every entry
  TListPathIndex* previous_;
};
// The index that stands, or nullptr.
TListPathIndex* ListPathIndex();

// Empties the list and the totals and resets the unit's globals (tests).
void ResetFileListUnit();
