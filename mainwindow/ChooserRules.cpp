/*
 * Keeps the chooser's state (the shown folder, its sorted listing and the search position) and
 * turns chosen disk items into file-list entries. BuildChooserList fills ChooserItems from
 * ListFolder through the mask filter and SortChooserItems, and SearchChooserItems steps through
 * that list from ChooserSearchIndex. AddItemsToFileList is the add driver: for each item it calls
 * AddPlainItem or AddMappedItem according to the list mode, and these classify the item against
 * existing entries with RelationToList and may walk folders under a progress window.
 * CoveringFolderLength is shared state, reset at the start of each run, set by RelationToList and
 * read by AddMissingParents. After the loop, ResolveReChosenFiles settles re-chosen files and
 * mixed folders before the main list is refreshed.
 */
#include "mainwindow/ChooserRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>
#include <optional>

#include "archive/SaveArchiveRequest.h"
#include "dialogs/FileDialog.h"
#include "dialogs/UserInterface.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "platform/Folders.h"

std::string BrowsedFolder = "/";
std::vector<std::string> EnteredFolders;
std::vector<TChooserItem> ChooserItems;
int ChooserSearchIndex = -1;
size_t CoveringFolderLength = 0;

void ResetChooserState() {
  BrowsedFolder.assign(1, '/');  // a one-character literal trips a false -Wrestrict in GCC 12
  EnteredFolders.clear();
  ChooserItems.clear();
  ChooserSearchIndex = -1;
  CoveringFolderLength = 0;
}

// Examples: "/a" gives "/a/", "/a/" is returned unchanged, and "" gives "/".
std::string FolderForm(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

// A path with no '/' gives "", which ends AddMissingParents' climb. "/a" gives "/" through the
// slash == 0 case, and "/" is its own parent, which is why AddMissingParents stops on "/"
// explicitly.
std::string ParentFolder(const std::string& path) {
  const std::string p = FolderWithoutSlash(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string LastName(const std::string& path) {
  const std::string p = FolderWithoutSlash(path);
  if (p == "/") return "";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

namespace {

// Folds ASCII only: bytes outside 'a'..'z', including every byte above 0x7F, pass through
// unchanged.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Strips spaces only; tabs and other blanks stay part of the mask.
std::string_view Trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Wildcard match with backtracking to the last '*': linear in practice and
// never recursive, whatever the mask.
bool WildcardMatch(std::string_view name, std::string_view mask) {
  // starMask is the index of the last '*' seen and starName the name position that star currently
  // stretches to. Example: name "ab.txt" with mask "*.txt": '.' fails against 'a', so the star
  // takes 'a', then 'b', and then ".txt" matches character by character.
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || FoldAscii(mask[m]) == FoldAscii(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Returns -1, 0 or 1. Folded bytes are compared as unsigned, so bytes of 0x80 and above sort after
// all ASCII, and a shorter name that is a prefix of the other sorts first.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = FoldAscii(a[i]), y = FoldAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool MaskMatches(std::string_view name, std::string_view mask) {
  mask = Trimmed(mask);
  // After trimming, an empty mask becomes "*", so a blank filter box matches every name.
  if (mask.empty() || mask == "*.*") mask = "*";
  return WildcardMatch(name, mask);
}

void SortChooserItems() {
  // ImageIndex order (Up 0, Folder 1, File 2) puts the up entry first, then folders, then files.
  // Names that are equal when folded fall back to byte order, so "README" sorts before "readme".
  // stable_sort keeps listing order for byte-identical captions.
  std::stable_sort(ChooserItems.begin(), ChooserItems.end(), [](const TChooserItem& a, const TChooserItem& b) {
    if (a.ImageIndex != b.ImageIndex) return a.ImageIndex < b.ImageIndex;
    const int folded = CompareFolded(a.Caption, b.Caption);
    return folded != 0 ? folded < 0 : a.Caption < b.Caption;
  });
}

bool BuildChooserList(const std::string& mask, bool matching) {
  ChooserItems.clear();
  ChooserSearchIndex = -1;
  try {
    // The up entry has Size 0 and an empty SizeText.
    if (BrowsedFolder != "/") ChooserItems.push_back({ChooserUpCaption, "", 0, TChooserItem::Up, TChooserItem::NoState});
    TFolderListing listing;
    // The root is passed to ListFolder as "". Only ENOMEM is turned into bad_alloc, so that the
    // one catch clears a partly built list.
    if (ListFolder(BrowsedFolder == "/" ? "" : BrowsedFolder, listing) == ENOMEM) throw std::bad_alloc();
    for (const TFolderItem& item : listing.Items) {
      // Folders are never filtered by the mask; items that are neither folders nor files are
      // skipped.
      if (item.Type == TItemType::Folder)
        ChooserItems.push_back({item.Name, "--", 0, TChooserItem::Folder, TChooserItem::NoState});
      else if (item.Type == TItemType::File && FileIsListed(item.Name, mask, matching))
        ChooserItems.push_back({item.Name, FormatCount(item.Size), item.Size, TChooserItem::File, TChooserItem::NoState});
    }
    SortChooserItems();
    ChooserItems.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    ChooserItems.clear();
    return false;
  }
  return true;
}

// Trailing '/' is stripped before comparing, so "/tmp/" while "/tmp" is shown counts as the same
// folder and gives "".
std::string LocationEditTarget(const std::string& text) {
  const std::string folder = FolderWithoutSlash(text);
  if (!IsFullPath(folder) || folder == BrowsedFolder || !FolderExists(folder)) return "";
  return folder;
}

int SearchChooserItems(const std::string& text) {
  const std::string wanted = UpperAscii(text);
  // Starting after ChooserSearchIndex, repeated calls with the same text step from match to match.
  // After the last match the call returns -1 and resets, so the next call starts at the top. An
  // empty text is found in every caption, so it selects the next non-up item.
  for (size_t i = static_cast<size_t>(ChooserSearchIndex + 1); i < ChooserItems.size(); ++i) {
    const TChooserItem& item = ChooserItems[i];
    if (item.ImageIndex == TChooserItem::Up) continue;
    if (UpperAscii(item.Caption).find(wanted) != std::string::npos) {
      ChooserSearchIndex = static_cast<int>(i);
      return ChooserSearchIndex;
    }
  }
  ChooserSearchIndex = -1;
  return -1;
}

namespace {

// These ranges rely on the plain kinds running contiguously from kindChosenFolder to
// kindFoundFile. A tagged kind is the plain kind plus kindTagNew, and an absorbed kind is the
// plain kind minus kindTagAbsorbed, computed in uint8_t so that it wraps exactly as
// RelationToList's retagging does.
bool IsPlainKind(uint8_t kind) { return kind >= kindChosenFolder && kind <= kindFoundFile; }
bool IsTaggedNew(uint8_t kind) { return kind > kindTagNew && kind <= kindTagNew + kindFoundFile; }
bool IsAbsorbed(uint8_t kind) {
  return kind >= static_cast<uint8_t>(kindChosenFolder - kindTagAbsorbed) &&
         kind <= static_cast<uint8_t>(kindFoundFile - kindTagAbsorbed);
}

}  // namespace

int RelationToList(int8_t image, const std::string& path) {
  if (image == TChooserItem::Up) return relUpEntry;
  // Found by path, not by a walk over the list per item: the chooser's All
  // adds a whole folder's items in one run.
  std::optional<TListPathIndex> local;
  // When ListPathIndex() gives none, a local index is built for this call alone and dropped on
  // return; a failed build is raised as bad_alloc, like other allocation failures.
  const TListPathIndex* index = ListPathIndex();
  if (!index) {
    if (local.emplace().Failed()) throw std::bad_alloc();
    index = &*local;
  }
  const std::string folder = FolderForm(path);
  // The first entry in list order that is a chosen folder at or above the
  // item, or the same file chosen.
  TFileListEntry* hit = nullptr;
  uint64_t hitOrder = UINT64_MAX;
  // For one path, only the first entry of the wanted kind is weighed, and it replaces the hit only
  // when its list order is lower, so the earliest entry across all prefixes and the file itself
  // wins.
  auto consider = [&](std::string_view at, uint8_t kind) {
    if (const TListPathIndex::TEntries* entries = index->Find(at))
      for (const auto& [order, e] : *entries)
        if (e->Kind == kind) {
          if (order < hitOrder) hit = e, hitOrder = order;
          break;
        }
  };
  ForEachFolderPrefix(folder, true, [&](std::string_view prefix) { consider(prefix, kindChosenFolder); });
  consider(path, kindChosenFile);
  if (hit && hit->Kind == kindChosenFolder) {
    // The item lies inside a chosen folder whose walk has not run yet, so that walk will find it:
    // nothing is added, and an ignored folder is switched back to qualified.
    if ((hit->Selection == selQualified || hit->Selection == selIgnored) && hit->Status == stNotWalked) {
      hit->Selection = selQualified;
      return relInsideUnwalked;
    }
    // The walked folder's length makes AddMissingParents stop below it.
    CoveringFolderLength = hit->Path.size();
    return relInsideWalked;
  }
  if (hit) return relSameFile;
  // Files with no hit are unrelated; only a new folder goes on to look at the entries below it.
  if (image != TChooserItem::Folder) return relUnrelated;
  bool tagged = false, absorbed = false;
  // Each plain entry below the new folder is retagged by its selection: ignored or qualified ones
  // drop by kindTagAbsorbed, and archive items (kept, remove, overwrite, qualified below) rise by
  // kindTagNew. Any tagged entry makes the result relOverArchive, even when others were absorbed.
  // A cancelled walk reverses these tags through UndoFolderTags.
  index->ForEachBelow(folder, [&](TFileListEntry& e) {
    if (!IsPlainKind(e.Kind)) return;
    switch (e.Selection) {
      case selQualified: case selIgnored: case selIgnoredBelow:
        e.Kind = static_cast<uint8_t>(e.Kind - kindTagAbsorbed);
        absorbed = true;
        break;
      case selKept: case selRemove: case selOverwrite: case selQualifiedBelow:
        e.Kind = static_cast<uint8_t>(e.Kind + kindTagNew);
        // The new folder becomes the covering folder, so parents are added only below it.
        CoveringFolderLength = folder.size();
        tagged = true;
        break;
      default:
        break;
    }
  });
  return tagged ? relOverArchive : absorbed ? relAbsorbs : relUnrelated;
}

// Example: for "/a/b/c.txt" with CoveringFolderLength 3 ("/a/"), "/a/b/" (4 characters) is added,
// then "/a/" (3) stops the climb. The climb also stops when AddEntryUnlessPresent returns false or
// at the root; callers read ListMemoryOk to tell failure from an entry already present.
void AddMissingParents(const std::string& path) {
  std::string folder = ParentFolder(path);
  while (!folder.empty()) {
    const std::string form = FolderForm(folder);
    if (form.size() <= CoveringFolderLength) break;
    if (!AddEntryUnlessPresent(kindFoundFolder, form, 2, stSettled, 0, -1)) break;
    NoteDiskIdentity(*LastAddedEntry, form);
    if (folder == "/") break;
    folder = ParentFolder(folder);
  }
}

// Example: chosen entries "?3/x" and "?7/y/" give 8; with no such entries the result is 1. A
// non-numeric or out-of-range number counts as 0, and the result stays at UINT64_MAX instead of
// wrapping.
uint64_t NextRootNumber() {
  uint64_t highest = 0;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Kind != kindChosenFolder && e->Kind != kindChosenFile) continue;
    if (e->Path.size() < 2 || e->Path[0] != '?') continue;
    const size_t slash = e->Path.find('/');
    if (slash == std::string::npos) continue;
    const char* first = e->Path.data() + 1;
    const char* last = e->Path.data() + slash;
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc() || end != last) n = 0;
    highest = std::max(highest, n);
  }
  return highest == UINT64_MAX ? highest : highest + 1;
}

void ResolveReChosenFiles(bool cancelled) {
  // When a walk was cancelled, the preset mbNoToAll means no dialog appears and each re-chosen
  // file keeps its earlier selection.
  int32_t toAll = cancelled ? mbNoToAll : 0;
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    // Every kind at or above kindDeadFrom collapses to kindDead.
    if (e->Kind >= kindDeadFrom) {
      e->Kind = kindDead;
      continue;
    }
    if (e->Kind != kindChosenFile && e->Kind != kindFoundFile) continue;
    const uint8_t s = e->Selection;
    // A re-chosen file's selection is selReChosen plus its previous one. A file that was ignored
    // becomes qualified without a question.
    if (s == selReChosen + selIgnored) {
      e->Selection = selQualified;
    } else if (s == selReChosen + selKept || s == selReChosen + selRemove || s == selReChosen + selOverwrite) {
      int32_t answer = toAll;
      if (!answer) {
        answer = ShowMessageDialog("File " + e->Path + " already exists in archive. Replace it with new file?",
                                   mbYes + mbNo + mbCancel + mbYesToAll + mbNoToAll, mkCaution);
        // Cancel stops the questions: the remaining files stay as they were.
        if (answer == mbYesToAll || answer == mbNoToAll) toAll = answer;
        else if (answer == mbCancel) toAll = mbNoToAll;
      }
      if (answer == mbYes || answer == mbYesToAll) {
        e->Selection = selOverwrite;
      } else {
        // Subtracting selReChosen restores the previous selection, and a file marked as coming
        // from disk goes back to settled with no stored path.
        e->Selection = static_cast<uint8_t>(s - selReChosen);
        if (e->Status == stAddedFromDisk) {  // the disk file is not taken after all
          e->Status = stSettled;
          e->StoredPath.clear();
        }
      }
    }
  }
  // Folders set to ignore (or remove) that still hold an item that is not:
  // they stand for a mixed content now.
  TPathsBelow needing;
  // The comma operator counts each entry in ListSteps. Live entries that are neither ignored nor
  // removed are collected and sorted, so AnyBelow can look beneath each folder.
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (++ListSteps, e->Kind < kindDeadFrom && e->Selection != selIgnored && e->Selection != selRemove)
      needing.Add(e->Path);
  needing.Sort();
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Kind != kindChosenFolder && e->Kind != kindFoundFolder) continue;
    // An ignored folder counts only once it has been walked. Example: a walked ignored folder
    // holding one kept file becomes selIgnoredBelow, and a removed folder in the same case becomes
    // selQualifiedBelow.
    const bool ignored = e->Selection == selIgnored && e->Status != stNotWalked;
    if (!ignored && e->Selection != selRemove) continue;
    if (needing.AnyBelow(e->Path)) e->Selection = ignored ? selIgnoredBelow : selQualifiedBelow;
  }
}

namespace {

// How one item ended.
constexpr int stepDone = 0;
constexpr int stepNoMemory = 1;
// Ends the whole run; items already added stay, and the list is still settled.
constexpr int stepEndRun = 2;

void AbortedMessage() { ShowMessageDialog("Analysing folder structure aborted", mbOK, mkCaution); }

struct TWalkResult {
  int64_t Total = 0;
  bool Cancelled = false;
};

// The root is scanned as "". CancelRequested is read straight after the scan, before the progress
// window closes.
TWalkResult WalkWithProgress(const std::string& folder, int mode, const TAddHooks& hooks) {
  if (hooks.SetBusy) hooks.SetBusy(true);
  ShowProgress("Analysing folder structure", 0);
  TWalkResult result;
  result.Total = FolderScanItem(folder == "/" ? "" : folder, mode);
  result.Cancelled = CancelRequested;
  CloseProgress();
  if (hooks.SetBusy) hooks.SetBusy(false);
  return result;
}

// The entries a folder over archive items tagged or absorbed get their kinds
// back: the walk that would have settled them was cancelled.
void UndoFolderTags() {
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (IsTaggedNew(e->Kind)) e->Kind = static_cast<uint8_t>(e->Kind - kindTagNew);
    else if (IsAbsorbed(e->Kind)) e->Kind = static_cast<uint8_t>(e->Kind + kindTagAbsorbed);
  }
}

// Files mode, or an archive open for update that stores original locations.
int AddPlainItem(const TChosenItem& item, TAddOutcome& out, const TAddHooks& hooks) {
  const int8_t image = item.Folder ? TChooserItem::Folder : TChooserItem::File;
  const int relation = RelationToList(image, item.Path);
  // Only the relation of the last handled item is kept; the driver uses it to choose how to
  // refresh the main list.
  out.LastRelation = relation;
  const std::string folder = FolderForm(item.Path);
  switch (relation) {
    case relUnrelated:
    case relSameFile:
    case relAbsorbs:
      // A chosen folder gets its identity when it is walked.
      if (item.Folder) return AppendEntry(kindChosenFolder, folder, 2, stNotWalked, 0, -1) ? stepDone : stepNoMemory;
      // An unrelated file is appended directly; a re-chosen or absorbing case goes through
      // AddEntryUnlessPresent to avoid a duplicate. Both calls are then checked through
      // LastAddedEntry.
      if (relation == relUnrelated) AppendEntry(kindChosenFile, item.Path, 2, stSettled, 0, item.Size);
      else AddEntryUnlessPresent(kindChosenFile, item.Path, 3, stSettled, 0, item.Size);
      if (!LastAddedEntry) return stepNoMemory;
      NoteDiskIdentity(*LastAddedEntry, item.Path);
      return stepDone;
    case relInsideWalked: {
      // The folders between the covering chosen folder and the item are added first, so the found
      // entry has its parents in the list.
      AddMissingParents(item.Path);
      if (!ListMemoryOk) return stepNoMemory;
      if (!item.Folder) {
        AddEntryUnlessPresent(kindFoundFile, item.Path, 3, stSettled, 0, item.Size);
        if (!LastAddedEntry) return stepNoMemory;
        NoteDiskIdentity(*LastAddedEntry, item.Path);
        return stepDone;
      }
      const bool added = AddEntryUnlessPresent(kindFoundFolder, folder, 3, stPending, 0, item.Size);
      TFileListEntry* entry = LastAddedEntry;
      if (!entry) return stepNoMemory;
      LastNewFolder = added ? folder : "";
      const TWalkResult walk = WalkWithProgress(item.Path, walkChooser, hooks);
      if (!ListMemoryOk) return stepNoMemory;
      // Here a cancelled walk drops the pending entries but returns stepDone, so the run goes on
      // with the next item.
      if (walk.Cancelled) {
        PurgePendingEntries();
        out.Cancelled = true;
        AbortedMessage();
      } else {
        entry->Size = walk.Total;
        NoteWalkedTop(*entry);
        ClearPendingItemStates();
      }
      return stepDone;
    }
    case relOverArchive: {
      // The new chosen folder starts as selIgnoredBelow and pending, then the update walk settles
      // the archive items below it.
      TFileListEntry* entry = AppendEntry(kindChosenFolder, folder, 0, stPending, 0, item.Size);
      if (!entry) return stepNoMemory;
      entry->Selection = selIgnoredBelow;
      const TWalkResult walk = WalkWithProgress(item.Path, walkUpdate, hooks);
      if (!ListMemoryOk) return stepNoMemory;
      if (walk.Cancelled) {
        PurgePendingEntries();
        UndoFolderTags();
        out.Cancelled = true;
        AbortedMessage();
        return stepEndRun;
      }
      ClearPendingItemStates();
      entry->Size = walk.Total;
      NoteWalkedTop(*entry);
      // After the walk, each tagged entry gets its kind back; chosen kinds are turned into found
      // kinds, since they now lie inside the new chosen folder, and their missing parents are
      // added.
      for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
        if (!IsTaggedNew(e->Kind)) continue;
        e->Kind = static_cast<uint8_t>(e->Kind - kindTagNew);
        if (e->Kind == kindChosenFolder) e->Kind = kindFoundFolder;
        else if (e->Kind == kindChosenFile) e->Kind = kindFoundFile;
        AddMissingParents(e->Path);
        if (!ListMemoryOk) return stepNoMemory;
      }
      return stepDone;
    }
    default:  // inside a folder not walked yet, or the up entry
      return stepDone;
  }
}

// An archive open for update that does not store original locations: the
// item goes in under a name in the archive, its disk path kept in StoredPath.
int AddMappedItem(const TChosenItem& item, TAddOutcome& out, const TAddHooks& hooks) {
  // The archive name comes from the archive folder shown, otherwise from an existing root item of
  // that name, and otherwise a new numbered top-level name is made.
  const std::string name = LastName(item.Path);
  if (name.empty()) return stepDone;  // the root has no name to store
  TMainWindowLink& link = MainLink();
  const std::string shown = link.ShownArchiveFolder();
  std::string mapped, location;
  bool top = false;
  if (!shown.empty()) {
    mapped = JoinPath(shown, name);
  } else if (link.FindRootItem(name, item.Folder, location)) {
    mapped = location.empty() ? name : JoinPath(location, name);
  } else {
    mapped = NumberedName(NextRootNumber(), name);
    top = true;
  }
  if (!item.Folder) {
    AddEntryUnlessPresent(top ? kindChosenFile : kindFoundFile, mapped, 3, stAddedFromDisk, 0, item.Size);
    TFileListEntry* e = LastAddedEntry;
    if (!e) return stepNoMemory;
    e->Status = stAddedFromDisk;
    e->StoredPath = item.Path;
    NoteDiskIdentity(*e, item.Path);
    return stepDone;
  }
  const bool added = AddEntryUnlessPresent(top ? kindChosenFolder : kindFoundFolder, FolderForm(mapped), 3,
                                           stPendingMapped, 0, -1);
  TFileListEntry* e = LastAddedEntry;
  if (!e) return stepNoMemory;
  // The previous status and stored path are saved, so that a cancelled walk leaves an archive
  // folder that already existed as it was.
  const uint16_t oldStatus = e->Status;
  std::string oldStoredPath = e->StoredPath;
  if (!added) e->Status = stAddedFromDisk;
  e->StoredPath = FolderForm(item.Path);
  const std::string mappedParent = ParentFolder(mapped);
  // Example: item "/home/u/pics" mapped to "docs/pics" gives MappedPrefix "docs/" and RealPrefix
  // "/home/u/"; a mapped name with no '/' gives an empty MappedPrefix.
  MappedPrefix = mappedParent.empty() ? "" : FolderForm(mappedParent);
  RealPrefix = FolderForm(ParentFolder(item.Path));
  const TWalkResult walk = WalkWithProgress(item.Path, walkMapped, hooks);
  if (!ListMemoryOk) return stepNoMemory;
  if (walk.Cancelled) {
    PurgePendingEntries();
    if (!added) {  // an archive folder that was there before keeps what it was
      e->Status = oldStatus;
      e->StoredPath = std::move(oldStoredPath);
    }
    out.Cancelled = true;
    AbortedMessage();
    return stepEndRun;
  }
  e->Size = walk.Total;
  NoteWalkedTop(*e);
  ClearPendingItemStates();
  return stepDone;
}

}  // namespace

TAddOutcome AddItemsToFileList(const std::vector<TChosenItem>& items, const TAddHooks& hooks) {
  TAddOutcome out;
  TMainWindowLink& link = MainLink();
  const uint8_t mode = link.ListMode();
  const bool locations = link.ArchiveStoresLocations();
  // Modes other than 1 and 3 add nothing: each item still counts as processed and OnItem runs.
  const bool plain = mode == 1 || (mode == 3 && locations);
  const bool mapped = mode == 3 && !locations;
  CoveringFolderLength = 0;
  ListMemoryOk = true;
  // Every item is related to the list through it: a run may add a whole
  // folder's items.
  std::optional<TListPathIndex> index(std::in_place);
  for (size_t i = 0; i < items.size(); ++i) {
    int step = stepDone;
    try {
      if (plain) step = AddPlainItem(items[i], out, hooks);
      else if (mapped) step = AddMappedItem(items[i], out, hooks);
    } catch (const std::bad_alloc&) {
      step = stepNoMemory;
    }
    // On a memory failure the list is reset and the run returns at once, skipping
    // ResolveReChosenFiles and the refresh.
    if (step == stepNoMemory) {
      link.ResetFileList(1);
      ShowMessageDialog("Memory allocation error. Operations on archive content are not possible", mbOK, mkError);
      link.FocusMainList();
      out.Result = addNoMemory;
      return out;
    }
    // Processed stays at the number of items before the cancelled one; the list is still settled
    // below.
    if (step == stepEndRun) {
      out.Result = addCancelled;
      break;
    }
    out.Processed = i + 1;
    if (hooks.OnItem) hooks.OnItem(i);
  }
  ResolveReChosenFiles(out.Cancelled);
  index.reset();
  link.UpdateSelectionTotals();
  // When the last item absorbed chosen items or covered archive items, the main list goes back to
  // the root level; otherwise it is only refreshed.
  if (out.LastRelation == relAbsorbs || out.LastRelation == relOverArchive) link.ReturnToRootLevel();
  else link.RefreshMainList(1);
  return out;
}

bool ChosenItemOf(const std::string& path, TChosenItem& item) {
  const std::string p = FolderWithoutSlash(path);
  struct stat st {};
  // lstat does not follow links, so a symbolic link is neither a folder nor a regular file and is
  // refused.
  if (!IsFullPath(p) || ::lstat(p.c_str(), &st) != 0) return false;
  // Folders carry size 0; walks fill in their totals later.
  if (S_ISDIR(st.st_mode)) item = {p, true, 0};
  else if (S_ISREG(st.st_mode)) item = {p, false, static_cast<int64_t>(st.st_size)};
  else return false;
  return true;
}

std::string ChooseFolder(const std::string& title, const std::string& start) {
  TFileDialog dialog;
  dialog.Kind = fdFolder;
  dialog.Title = title;
  if (FolderExists(start)) dialog.FileName = start;
  // Returns "" on cancel; a missing start folder leaves the dialog at its default.
  return dialog.Execute() ? dialog.FileName : "";
}
