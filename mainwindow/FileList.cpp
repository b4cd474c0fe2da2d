/*
 * Keeps the program's file list as a singly linked chain of heap entries in FileList, together
 * with the side records that must follow it: RootIndex, the stack of standing TListPathIndex
 * objects and the PendingAdded record. Every add goes through AddEntry, which fills an empty head
 * in place or links a fresh entry at the tail, enters it in every standing index and notes pending
 * entries. ClearPendingItemStates or PurgePendingEntries later settle or drop those pending
 * entries. Folder sizes, numbered stored names and selection totals are recomputed by walks over
 * the chain, with slower map-free walks when maps cannot be allocated. ListSteps counts each look
 * for tests.
 */
#include "mainwindow/FileList.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <unordered_map>

#include "engine/SecretWipe.h"

TFileList FileList;
TFileListEntry* LastAddedEntry = nullptr;
TSelectionTotals SelectionTotals{};
bool ListMemoryOk = true;
std::vector<TFileListEntry*> RootIndex;
int64_t ListAllocationsLeft = -1;
uint64_t ListSteps = 0;

// Built once at static initialisation: bytes 97..122 ('a'..'z') lose 32, so 'q' (113) becomes 'Q'
// (81); every other byte, including 128..255, maps to itself, so multi-byte UTF-8 sequences pass
// through unchanged.
const std::array<uint8_t, 256> UpperCaseTable = [] {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  return table;
}();

namespace {

// The innermost TListPathIndex that stands: its constructor pushes itself here and its destructor
// restores the one it replaced, so the indexes nest like a stack.
TListPathIndex* StandingIndex = nullptr;
// Entries added pending (Status 0xFFFE, 0xFFF4) since the last settling, so
// that settling looks at them alone; when one could not be noted, every
// entry is looked at.
std::vector<TFileListEntry*> PendingAdded;
// Set when PendingAdded could not take an entry; ClearPendingItemStates then walks the whole list
// instead. Each settle, purge and dispose clears it.
bool PendingNotNoted = false;

// A count of 0 fails without trying; a positive count drops only when an allocation succeeds; a
// negative count (-1) never changes and sets no limit. The nothrow form returns nullptr instead of
// throwing.
TFileListEntry* NewEntry() {
  if (ListAllocationsLeft == 0) return nullptr;
  TFileListEntry* e = new (std::nothrow) TFileListEntry;
  if (e && ListAllocationsLeft > 0) --ListAllocationsLeft;
  return e;
}

// Only this unit frees entries. The LeftOut names are wiped only when this entry holds the last
// reference, because other entries sharing the same TLeftOutItems still need them.
void FreeEntry(TFileListEntry* e) {
  WipeString(e->Path);
  WipeString(e->StoredPath);
  if (e->LeftOut && e->LeftOut.use_count() == 1)
    for (std::string& name : e->LeftOut->Named) WipeString(name);
  e->Next = nullptr;
  e->Kind = e->Selection = 0;
  e->Status = 0;
  e->Size = e->DataPosition = 0;
  delete e;
}

bool IsPending(const TFileListEntry& e) { return e.Status == stPending || e.Status == stPendingMapped; }

// Only plain kinds 1 and 3 qualify; tagged kinds such as 21 or 23 keep the Size they already have.
bool FolderTakesSizes(const TFileListEntry& e) {
  if (!IsFolderKind(e.Kind)) return false;
  switch (e.Selection) {
    case selKept: case selOverwrite: case selQualified: case selIgnoredBelow: case selQualifiedBelow: return true;
    default: return false;
  }
}

// Only found files (kind 4) feed folder sizes; chosen files (kind 2) and tagged kinds do not.
bool FileCountsInSizes(const TFileListEntry& e) {
  return e.Kind == kindFoundFile &&
         (e.Selection == selKept || e.Selection == selOverwrite || e.Selection == selQualified);
}

// Fills e (fresh or the empty head) with an add's values; false when the
// path cannot be copied.
bool FillEntry(TFileListEntry* e, uint8_t kind, const std::string& path, uint8_t selection,
               uint16_t status, int64_t dataPosition, int64_t size) {
  // On bad_alloc nothing else has been touched yet, so a reused head keeps its empty Path and
  // stays reusable.
  try {
    e->Path = path;
  } catch (const std::bad_alloc&) {
    return false;
  }
  WipeString(e->StoredPath);
  e->Kind = kind;
  e->Selection = selection;
  e->Status = status;
  e->DataPosition = dataPosition;
  e->Size = size;
  e->Device = e->Inode = 0;
  e->ListError = 0;
  e->LeftOut.reset();
  // -1 marks the file as not yet read by any operation.
  e->SizeWhenRead = e->ModifiedWhenRead = e->ChangedWhenRead = -1;
  return true;
}

TFileListEntry* AddEntry(uint8_t kind, const std::string& path, uint8_t selection, uint16_t status,
                         int64_t dataPosition, int64_t size) {
  // Cleared first so every failure path below leaves LastAddedEntry nullptr.
  LastAddedEntry = nullptr;
  if (!FileList.Head && !CreateListHead()) return nullptr;
  // A head with an empty Path has not been filled yet; the first add after CreateListHead fills
  // it, and Tail already points to it.
  const bool intoHead = FileList.Head->Path.empty();
  TFileListEntry* e = intoHead ? FileList.Head : NewEntry();
  if (!e || !FillEntry(e, kind, path, selection, status, dataPosition, size)) {
    // Only a fresh entry is freed; the head stays owned by the list even when filling it failed.
    if (e && !intoHead) FreeEntry(e);
    ListMemoryOk = false;
    return nullptr;
  }
  if (!intoHead) {
    FileList.Tail->Next = e;
    FileList.Tail = e;
  }
  // Add also forwards to every outer index, so all standing indexes see the entry.
  if (StandingIndex) StandingIndex->Add(e);
  if (IsPending(*e)) {
    try {
      // If this push fails, the flag below makes the next settle walk the whole list, so no
      // pending entry is missed.
      PendingAdded.push_back(e);
    } catch (const std::bad_alloc&) {
      PendingNotNoted = true;
    }
  }
  LastAddedEntry = e;
  return e;
}

}  // namespace

std::string UpperCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperCaseTable[static_cast<uint8_t>(c)]);
  return out;
}

bool CreateListHead() {
  if (FileList.Head) return true;
  TFileListEntry* e = NewEntry();
  if (!e) {
    ListMemoryOk = false;
    return false;
  }
  FileList.Head = FileList.Tail = e;
  return true;
}

TFileListEntry* AppendEntry(uint8_t kind, const std::string& path, int selectionArg, uint16_t status,
                            int64_t dataPosition, int64_t size) {
  uint8_t selection = selKept;
  // Arguments 2, 3 and 4 map to selQualified (4) and 5 to selIgnored (5); anything else, 0, 1 or 6
  // for example, gives selKept (0).
  if (selectionArg >= 2 && selectionArg <= 4) selection = selQualified;
  else if (selectionArg == 5) selection = selIgnored;
  return AddEntry(kind, path, selection, status, dataPosition, size);
}

bool AddEntryUnlessPresent(uint8_t kind, const std::string& path, int selectionArg, uint16_t status,
                           int64_t dataPosition, int64_t size) {
  TFileListEntry* found = nullptr;
  // The index is used only when one stands and has not failed; otherwise the list is walked. Both
  // paths skip dead kinds (128 and above), so a path present only in a dead entry gets a new
  // entry.
  if (const TListPathIndex* index = ListPathIndex()) {
    if (const TListPathIndex::TEntries* entries = index->Find(path))
      for (const auto& [order, e] : *entries)
        if (++ListSteps, e->Kind < kindDeadFrom) {
          found = e;
          break;
        }
  } else {
    for (TFileListEntry* e = FileList.Head; e && !found; e = e->Next)
      if (++ListSteps, e->Kind < kindDeadFrom && e->Path == path) found = e;
  }
  if (TFileListEntry* e = found) {
    LastAddedEntry = e;
    // File kinds here are 2, 4, 22 and 24.
    const bool fileKind = e->Kind == kindChosenFile || e->Kind == kindFoundFile ||
                          e->Kind == kindChosenFile + kindTagNew || e->Kind == kindFoundFile + kindTagNew;
    const bool archiveOrIgnored = e->Selection == selKept || e->Selection == selRemove ||
                                  e->Selection == selOverwrite || e->Selection == selIgnored;
    // For example Selection 5 becomes 105. A second call with argument 3 finds 105, which is not
    // in the list, so the entry is raised only once.
    if (selectionArg == 3 && fileKind && archiveOrIgnored) e->Selection += selReChosen;
    return false;
  }
  // This mapping differs from AppendEntry: argument 4 gives selKept (0) here but selQualified in
  // AppendEntry, and 5 gives selKept here.
  const uint8_t selection = selectionArg == 2 || selectionArg == 3 ? selQualified : selKept;
  // False means two things: the path was already present (LastAddedEntry set) or allocation failed
  // (LastAddedEntry nullptr).
  return AddEntry(kind, path, selection, status, dataPosition, size) != nullptr;
}

void DisposeFileList() {
  // The side records are emptied before any entry is freed, so none of them is left holding a
  // freed pointer; Clear also empties every outer index.
  RootIndex.clear();
  if (StandingIndex) StandingIndex->Clear();
  PendingAdded.clear();
  PendingNotNoted = false;
  TFileListEntry* e = FileList.Head;
  while (e) {
    TFileListEntry* next = e->Next;
    FreeEntry(e);
    e = next;
  }
  // Head, Tail and Cursor all become nullptr, so the next add creates a new head.
  FileList = TFileList{};
  LastAddedEntry = nullptr;
}

void PurgePendingEntries() {
  // RootIndex is filtered first, while IsPending can still read each entry.
  std::erase_if(RootIndex, [](const TFileListEntry* e) { return IsPending(*e); });
  TFileListEntry* kept = nullptr;  // last entry kept so far
  TFileListEntry* e = FileList.Head;
  while (e) {
    TFileListEntry* next = e->Next;
    if (IsPending(*e)) {
      // Cursor and LastAddedEntry must not be left pointing at freed entries.
      if (FileList.Cursor == e) FileList.Cursor = nullptr;
      if (LastAddedEntry == e) LastAddedEntry = nullptr;
      // Remove looks the entry up by Path, so it must run before FreeEntry wipes that path.
      if (StandingIndex) StandingIndex->Remove(e);
      FreeEntry(e);
    } else {
      if (kept) kept->Next = e;
      else FileList.Head = e;
      kept = e;
    }
    e = next;
  }
  // Example: A(pending) B C(pending) leaves Head = B, B->Next = nullptr and Tail = B. When every
  // entry was pending, Head and Tail become nullptr.
  if (kept) kept->Next = nullptr;
  else FileList.Head = nullptr;
  FileList.Tail = kept;
  PendingAdded.clear();
  PendingNotNoted = false;
}

void ClearPendingItemStates() {
  auto settle = [](TFileListEntry& e) {
    ++ListSteps;
    if (e.Status == stPending) e.Status = stSettled;
    else if (e.Status == stPendingMapped) e.Status = stAddedFromDisk;
  };
  if (PendingNotNoted) {
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) settle(*e);
  } else {
    // PendingAdded never holds a freed entry, because purge and dispose clear it whenever they
    // free entries. The work therefore follows the number of entries added, not the length of the
    // list.
    for (TFileListEntry* e : PendingAdded) settle(*e);
  }
  PendingAdded.clear();
  PendingNotNoted = false;
}

void AccumulateFolderSizes() {
  // Every qualifying folder starts at 0, including folders that no file reaches.
  for (TFileListEntry* f = FileList.Head; f; f = f->Next)
    if (FolderTakesSizes(*f)) f->Size = 0;
  // Each file adds its size to the folders that are prefixes of its path, so
  // the work grows with the total path length rather than folders x files.
  try {
    // Keys view the folders' own Path strings. Several entries can share one path, hence the
    // vector.
    std::unordered_map<std::string_view, std::vector<TFileListEntry*>> folders;
    for (TFileListEntry* f = FileList.Head; f; f = f->Next)
      if (FolderTakesSizes(*f)) folders[f->Path].push_back(f);
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
      if (!FileCountsInSizes(*e)) continue;
      // With whole false the file's own path is excluded: "/a/b/c.txt" gives "/", "/a/" and
      // "/a/b/". Sizes of -1 or 0 add nothing through SaturatingSum.
      ForEachFolderPrefix(e->Path, false, [&](std::string_view prefix) {
        auto it = folders.find(prefix);
        if (it != folders.end())
          for (TFileListEntry* f : it->second) f->Size = SaturatingSum(f->Size, e->Size);
      });
    }
    return;
  } catch (const std::bad_alloc&) {
  }
  // Without memory for the index: compare every folder with every file.
  for (TFileListEntry* f = FileList.Head; f; f = f->Next) {
    if (!FolderTakesSizes(*f)) continue;
    // The re-zeroing matters when the map ran out of memory part way, after some folders had
    // already received sizes.
    f->Size = 0;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (FileCountsInSizes(*e) && ComparePathNesting(f->Path, e->Path) == 1) f->Size = SaturatingSum(f->Size, e->Size);
  }
}

int64_t SaturatingProduct(int64_t a, int64_t b) {
  // For example 2^32 x 2^32: max / b is about 2^31, which a exceeds, so the result is held at the
  // largest value.
  if (a <= 0 || b <= 0) return 0;
  return a > std::numeric_limits<int64_t>::max() / b ? std::numeric_limits<int64_t>::max() : a * b;
}

int64_t SaturatingSum(int64_t a, int64_t b) {
  int64_t sum;
  // b of 0 or below returns a unchanged, so unknown sizes (-1) add nothing. The overflow test uses
  // a GCC/Clang builtin.
  if (b <= 0) return a;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

// Example: 3 and "docs/a.txt" give "?3/docs/a.txt".
std::string NumberedName(int number, std::string_view rest) {
  std::string name = "?";
  name += std::to_string(number);
  name += '/';
  name += rest;
  return name;
}

bool NumberRootEntries() {
  struct TRoot {
    uint32_t Number;
    size_t ParentLength;  // length of the parent folder's path with its '/'
  };
  try {
    std::unordered_map<std::string_view, TRoot> folders;  // chosen folders by path
    uint32_t n = 0;
    // First pass: chosen entries (kinds 1 and 2) are numbered from 1 in list order.
    // "/home/u/docs/" trims to "/home/u/docs" with its last '/' at 7, so ParentLength is 8 and
    // StoredPath becomes "?1/docs/"; "/" gives ParentLength 1 and "?n/".
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      if (e->Kind != kindChosenFolder && e->Kind != kindChosenFile) continue;
      std::string_view path = e->Path;
      std::string_view bare = path;
      if (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
      const size_t slash = bare.rfind('/');
      // The root folder "/" has no parent: its items are named from "/" on.
      const TRoot root{++n, slash == std::string_view::npos ? std::min<size_t>(1, path.size()) : slash + 1};
      e->StoredPath = NumberedName(root.Number, path.substr(root.ParentLength));
      // A folder path chosen twice keeps the later number. The keys view e->Path, which must not
      // change during this call.
      if (e->Kind == kindChosenFolder) folders[path] = root;
    }
    if (folders.empty()) return true;
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      if (e->Kind != kindFoundFolder && e->Kind != kindFoundFile) continue;
      // When chosen folders nest, the later one in list order names the entry.
      const TRoot* best = nullptr;
      // Example: chosen "/a/" is 1 and "/a/b/" is 2. For "/a/b/c.txt" both match, 2 wins, and
      // "/a/b/" has ParentLength 3, giving "?2/b/c.txt". Found entries with no chosen folder above
      // them keep their StoredPath.
      ForEachFolderPrefix(e->Path, true, [&](std::string_view prefix) {
        auto it = folders.find(prefix);
        if (it != folders.end() && (!best || it->second.Number > best->Number)) best = &it->second;
      });
      if (best)
        e->StoredPath = NumberedName(best->Number, std::string_view(e->Path).substr(best->ParentLength));
    }
    return true;
  } catch (const std::bad_alloc&) {
    ListMemoryOk = false;
    return false;
  }
}

size_t FileListCount() {
  // A head with an empty Path means a list that was created but never filled. Dead kinds are
  // counted like any other entry.
  if (!FileList.Head || FileList.Head->Path.empty()) return 0;
  size_t n = 0;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) ++n;
  return n;
}

TUnanalysedCounts CountSelectionTotals() {
  // Pending counts are taken before the kind and selection filter, so an entry with Status 1
  // counts whatever its Kind.
  ResetSelectionTotals();
  TUnanalysedCounts pending;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Status == stNotWalked) {
      if (e->Selection == selQualified) ++pending.Qualified;
      else if (e->Selection == selIgnored) ++pending.Ignored;
    }
    // Kinds from 128 up are skipped, as are Selection 9 and raised codes of 100 and above.
    // Selection 8 is counted as 4 below.
    if (e->Kind >= kindDeadFrom || e->Selection >= selQualifiedBelow) continue;
    if (e->Selection == selIgnoredBelow) ++SelectionTotals.Count[selQualified];
    else if (e->Selection <= selDecrypt) ++SelectionTotals.Count[e->Selection];
    // Folders are counted but their bytes come from the files below them; a
    // size that is not known yet adds nothing.
    if ((e->Kind == kindChosenFile || e->Kind == kindFoundFile) && e->Selection <= selDecrypt && e->Size > 0)
      SelectionTotals.Bytes[e->Selection] = SaturatingSum(SelectionTotals.Bytes[e->Selection], e->Size);
  }
  return pending;
}

void ResetSelectionTotals() { SelectionTotals = TSelectionTotals{}; }

std::string TotalsCaption(uint32_t count, int64_t bytes, bool lowerBound) {
  return std::string(lowerBound ? "> " : "= ") + std::to_string(count) + "  (" + FormatCount(bytes) + ")";
}

int StateImageOf(uint8_t selection, uint16_t status, uint8_t mainMode, bool archiveHasLocations) {
  // A decrypt selection gives 3 with stRelative or an archive with locations, else 4.
  // selQualifiedBelow depends on mainMode only in mode 2. Any other code, such as 105, gives 10.
  const bool keepsFolders = status == stRelative || archiveHasLocations;
  switch (selection) {
    case selKept: return -1;
    case selRemove: return 7;
    case selOverwrite: return 8;
    case selQualified: return 0;
    case selIgnored: return 1;
    case selDecrypt: return keepsFolders ? 3 : 4;
    case selIgnoredBelow: return 2;
    case selQualifiedBelow: return mainMode == 2 ? (keepsFolders ? 5 : 6) : 9;
    default: return 10;
  }
}

bool BuildRootIndex() {
  // Cleared first and again on failure, so RootIndex is either complete or empty.
  RootIndex.clear();
  try {
    for (TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (e->Kind == kindChosenFolder || e->Kind == kindChosenFile) RootIndex.push_back(e);
  } catch (const std::bad_alloc&) {
    RootIndex.clear();
    ListMemoryOk = false;
    return false;
  }
  return true;
}

void FreeListBlocks() {
  RootIndex.clear();
  // Also asks the vector to release its capacity.
  RootIndex.shrink_to_fit();
}

TFileListEntry* FindRootEntry(std::string_view path) {
  // Linear, in list order: with ["/a/", "/a/b/"] and path "/a/b/c", "/a/" is returned first.
  for (TFileListEntry* r : RootIndex) {
    const int c = ComparePathNesting(r->Path, path);
    if (c == 0 || c == 1) return r;
  }
  return nullptr;
}

int ComparePathNesting(std::string_view a, std::string_view b) {
  // Examples: ("/a/", "/a/b") gives 1, ("/a/b", "/a/") gives 2, and ("/a", "/a/b") gives -1
  // because "/a" lacks its trailing '/'.
  if (a.size() < b.size()) return !a.empty() && a.back() == '/' && b.starts_with(a) ? 1 : -1;
  if (b.size() < a.size()) return !b.empty() && b.back() == '/' && a.starts_with(b) ? 2 : -1;
  return a == b ? 0 : -1;
}

int SamePathText(std::string_view a, std::string_view b) { return a == b ? 0 : 1; }

size_t FindPrevBackslash(std::string_view s, size_t pos, size_t back) {
  if (pos <= back) return 0;
  // Example: s "/a/b/c" with pos 6 and back 0 checks s[5] then finds s[4] = '/' and returns 5;
  // with back 2 it returns 3. A '/' at index 0 gives 1, so 0 can only mean none was found or pos
  // <= back.
  for (size_t i = std::min(pos - back, s.size()); i >= 1; --i)
    if (s[i - 1] == '/') return i;
  return 0;
}

bool IsFolderKind(uint8_t kind) { return kind == kindChosenFolder || kind == kindFoundFolder; }

bool IsFileKind(uint8_t kind) { return kind == kindChosenFile || kind == kindFoundFile; }

bool IsFullPath(std::string_view s) { return !s.empty() && s.front() == '/'; }

std::string FormatCount(int64_t bytes) {
  if (bytes < 0) return "--";
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  int u = 0;
  int64_t divisor = 1000;
  // The divisor grows by 1000 per unit, stopping at TB (10^12), so larger values still show in TB.
  while (u < 3 && bytes >= divisor * 1000) {
    divisor *= 1000;
    ++u;
  }
  // Two decimals below 10 units, one below 100, none above; rounded half up
  // in integers so no binary fraction decides a digit.
  const int64_t whole = bytes / divisor;
  const int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
  const int64_t scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
  const int64_t scaled = bytes * scale;  // at most 10^13 * 100 where decimals remain
  int64_t q = scaled / divisor;
  // Rounds up when remainder >= divisor - remainder, which means 2r >= divisor, without forming
  // 2r. Example: 1545 gives scaled 154500, q 154 and r 500; 500 >= 500, so q becomes 155 and the
  // text is "1.55 KB".
  if (scaled % divisor >= divisor - scaled % divisor) ++q;
  char text[64];
  if (decimals == 0)
    std::snprintf(text, sizeof text, "%" PRId64 " %s", q, units[u]);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ".%0*" PRId64 " %s", q / scale, decimals, q % scale, units[u]);
  return text;
}

void TPathsBelow::Sort() { std::sort(paths_.begin(), paths_.end()); }

// AnyBelow is only correct after Sort has run following the last Add.
bool TPathsBelow::AnyBelow(std::string_view folder) const {
  ++ListSteps;
  // Paths that begin with folder follow it directly in sorted order.
  const auto it = std::upper_bound(paths_.begin(), paths_.end(), folder);
  return it != paths_.end() && ComparePathNesting(folder, *it) == 1;
}

// The index is pushed onto the chain before indexing, so it stands even if indexing fails. Only
// entries with a non-empty Path are indexed, and order numbers grow along the list.
TListPathIndex::TListPathIndex() : previous_(StandingIndex) {
  StandingIndex = this;
  try {
    for (TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (++ListSteps, !e->Path.empty()) byPath_[e->Path].emplace_back(next_++, e);
  } catch (const std::bad_alloc&) {
    // After a failure ListPathIndex returns nullptr, so lookups fall back to walks; Add and Remove
    // still forward to outer indexes.
    byPath_.clear();
    failed_ = true;
  }
}

// Indexes must be destroyed in the reverse order of their construction, or StandingIndex would be
// restored to the wrong one.
TListPathIndex::~TListPathIndex() { StandingIndex = previous_; }

const TListPathIndex::TEntries* TListPathIndex::Find(std::string_view path) const {
  ++ListSteps;
  const auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : &it->second;
}

void TListPathIndex::ForEachBelow(std::string_view folder, const std::function<void(TFileListEntry&)>& f) const {
  // The map is sorted, so keys below folder follow it contiguously, and the loop stops at the
  // first key that does not nest.
  for (auto it = byPath_.upper_bound(folder); it != byPath_.end() && ComparePathNesting(folder, it->first) == 1; ++it)
    for (const auto& [order, e] : it->second) {
      ++ListSteps;
      f(*e);
    }
}

void TListPathIndex::Add(TFileListEntry* e) {
  ++ListSteps;
  // Once failed, the index stops adding, since it is already incomplete. Forwarding still happens
  // so the outer indexes stay in step.
  if (!failed_) {
    try {
      byPath_[e->Path].emplace_back(next_++, e);
    } catch (const std::bad_alloc&) {
      byPath_.clear();
      failed_ = true;
    }
  }
  if (previous_) previous_->Add(e);
}

void TListPathIndex::Remove(TFileListEntry* e) {
  if (const auto it = byPath_.find(e->Path); it != byPath_.end()) {
    // Only this pointer is removed; other entries with the same path stay. A key left with no
    // entries is dropped.
    std::erase_if(it->second, [e](const auto& entry) { return entry.second == e; });
    if (it->second.empty()) byPath_.erase(it);
  }
  if (previous_) previous_->Remove(e);
}

// next_ and failed_ are left as they were.
void TListPathIndex::Clear() {
  byPath_.clear();
  if (previous_) previous_->Clear();
}

// Only the innermost index is considered: if it failed, nullptr is returned even when an outer one
// is complete.
TListPathIndex* ListPathIndex() { return StandingIndex && !StandingIndex->Failed() ? StandingIndex : nullptr; }

void ResetFileListUnit() {
  DisposeFileList();
  FreeListBlocks();
  ResetSelectionTotals();
  ListMemoryOk = true;
  // Restores the test seam to no limit.
  ListAllocationsLeft = -1;
}
