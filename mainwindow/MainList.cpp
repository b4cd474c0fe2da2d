/*
 * Turns the shared FileList into one folder level of display items at a time and changes the
 * entries' Selection codes, keeping its view state in the globals below. EnterItem moves ViewLevel
 * and CurrentFolder, BuildLevel then refills DisplayList for that place, and SortDisplayList
 * orders it; after stepping up, ReselectLeftFolder finds the folder just left in the rebuilt list.
 * ApplySelectionCommand marks entries in one pass over FileList and then settles the folders left
 * at selQualifiedBelow. Most loops add to ListSteps as they go.
 */
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Files.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

std::vector<TListDisplayItem> DisplayList;
std::vector<TListDisplayItem> ChooserDisplayList;
int ViewLevel = 0;
std::string CurrentFolder;
std::vector<std::string> VisitedFolders;
int ListSearchIndex = -1;
bool AllItemsMode = false;

namespace {

// The folder prefix of the current level's items ("/a/b/").
std::string LevelPrefix() {
  // A folder that already ends in '/' is returned as it is, so "/" stays "/" while "/a/b" becomes
  // "/a/b/".
  if (!CurrentFolder.empty() && CurrentFolder.back() == '/') return CurrentFolder;
  return CurrentFolder + "/";
}

// ASCII case-folding three-way compare.
int CompareText(const std::string& a, const std::string& b) {
  // Bytes are compared through UpperCaseTable over the shared length; when one string is a prefix
  // of the other the shorter one sorts first, so "ab" comes before "ABC".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = UpperCaseTable[static_cast<uint8_t>(a[i])];
    const uint8_t y = UpperCaseTable[static_cast<uint8_t>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Length of the folder part of path with its '/' (a folder's own trailing '/'
// does not count).
size_t ParentLength(std::string_view path) {
  // Example: "/a/b/" gives 3 ("/a/"), "/a/b" also gives 3, and "name" gives 0.
  size_t end = path.size();
  if (end > 0 && path[end - 1] == '/') --end;
  // With end at 0 the search starts at index 0, so "/" gives 1 and "" gives 0.
  const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  return slash == std::string::npos ? 0 : slash + 1;
}

TListDisplayItem ItemOf(const TFileListEntry& e, const std::string& name, const std::string& location, uint8_t mainMode,
                        bool archiveHasLocations) {
  TListDisplayItem item;
  item.Caption = name;
  item.SizeText = FormatCount(e.Size);
  item.Location = location;
  item.ImageIndex = IsFolderKind(e.Kind) ? imgFolder : imgFile;
  item.StateIndex = static_cast<int8_t>(StateImageOf(e.Selection, e.Status, mainMode, archiveHasLocations));
  return item;
}

// Only chosen folders and files with a non-empty path appear at the root; each shows its last
// name, with its parent folder as Location.
void BuildRootLevel(uint8_t mainMode, bool archiveHasLocations) {
  CurrentFolder.clear();
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Path.empty()) continue;
    if (e->Kind != kindChosenFolder && e->Kind != kindChosenFile) continue;
    DisplayList.push_back(ItemOf(*e, NameOf(e->Path), ParentFolderOf(e->Path), mainMode, archiveHasLocations));
  }
}

}  // namespace

std::string TListDisplayItem::FullPath() const {
  // The up entry has no path and yields an empty string.
  if (IsUp()) return {};
  std::string path = JoinPath(Location, Caption);
  if (ImageIndex == imgFolder) path += '/';
  return path;
}

// Examples: "/a/b/" and "/a/b" give "/a", "/a" gives "/", and "a" or "" give "".
std::string ParentFolderOf(const std::string& path) {
  size_t end = path.size();
  if (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return {};
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Examples: "/a/b/" gives "b", "b" gives "b", and "/" gives "".
std::string NameOf(const std::string& path) {
  size_t end = path.size();
  if (end > 0 && path[end - 1] == '/') --end;
  const size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

bool CompareDisplayItems(const TListDisplayItem& a, const TListDisplayItem& b, bool rootLevel, bool byLocation) {
  // imgUp (0) sorts before imgFolder (1), which sorts before imgFile (2), so the up entry stays
  // first after sorting.
  if (a.ImageIndex != b.ImageIndex) return a.ImageIndex < b.ImageIndex;
  if (rootLevel && byLocation) {
    const int c = CompareText(a.Location, b.Location);
    if (c != 0) return c < 0;
  }
  return CompareText(a.Caption, b.Caption) < 0;
}

void SortDisplayList(uint8_t mainMode, bool archiveHasLocations) {
  const bool rootLevel = ViewLevel == 0;
  // Location only sorts before the caption when mainMode is 1 or the archive stores locations.
  const bool byLocation = mainMode == 1 || archiveHasLocations;
  // Being stable, the sort keeps FileList order among items that compare equal.
  std::stable_sort(DisplayList.begin(), DisplayList.end(), [&](const TListDisplayItem& a, const TListDisplayItem& b) {
    ++ListSteps;
    return CompareDisplayItems(a, b, rootLevel, byLocation);
  });
  DisplayList.shrink_to_fit();
}

int BuildLevel(uint8_t mainMode, bool archiveHasLocations, const TAnalyseFolder& analyse) {
  DisplayList.clear();
  // A rebuilt level holds other items: the next search starts at the top.
  ListSearchIndex = -1;
  try {
    if (ViewLevel == 0) {
      BuildRootLevel(mainMode, archiveHasLocations);
      return levelBuilt;
    }
    // Every level below the root starts with the up entry.
    TListDisplayItem up;
    up.Caption = UpEntryCaption;
    up.ImageIndex = imgUp;
    DisplayList.push_back(up);
    const std::string prefix = LevelPrefix();
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      ++ListSteps;
      // A folder entry matches only when its stored Path equals the prefix, trailing '/' included.
      if (e->Kind == kindChosenFolder && (e->Selection == selQualified || e->Selection == selIgnored) &&
          e->Status == stNotWalked && e->Path == prefix) {
        // If analyse is null or returns false, the folder gets size -1, its pending entries are
        // purged and the view falls back to a rebuilt root level.
        if (!analyse || !analyse(*e)) {
          e->Size = -1;
          PurgePendingEntries();
          ViewLevel = 0;
          VisitedFolders.clear();
          DisplayList.clear();
          BuildRootLevel(mainMode, archiveHasLocations);
          return levelCancelled;
        }
        // After a walk the folder is settled, so it is not walked again the next time this level
        // is entered.
        e->Status = stSettled;
        ClearPendingItemStates();
        continue;
      }
      if (e->Kind != kindFoundFile && e->Kind != kindFoundFolder) continue;
      // The whole folder path must match, not only where its last '/' stands:
      // sibling folders with names of the same length hold other items.
      if (e->Path.size() <= prefix.size() || e->Path.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = e->Path.substr(prefix.size());
      const size_t slash = rest.find('/');
      if (e->Kind == kindFoundFile) {
        // A file is a direct child only when the rest of its path has no '/'.
        if (slash != std::string::npos) continue;
        DisplayList.push_back(ItemOf(*e, rest, CurrentFolder, mainMode, archiveHasLocations));
      } else {
        // A folder's rest must be "name/" with its only '/' at the end, so "c/" shows as "c" and
        // "c/d/" is skipped.
        if (slash != rest.size() - 1 || slash == 0) continue;
        DisplayList.push_back(ItemOf(*e, rest.substr(0, slash), CurrentFolder, mainMode, archiveHasLocations));
      }
    }
  } catch (const std::bad_alloc&) {
    // Items added before memory ran out are dropped, so the caller never gets a partial level.
    DisplayList.clear();
    return levelNoMemory;
  }
  return levelBuilt;
}

// The up entry pops no VisitedFolders entry; ReselectLeftFolder does that. A file item changes
// nothing.
void EnterItem(const TListDisplayItem& item) {
  if (item.IsUp()) {
    if (ViewLevel > 0) --ViewLevel;
    CurrentFolder = ViewLevel == 0 ? std::string() : ParentFolderOf(CurrentFolder);
    return;
  }
  if (item.ImageIndex != imgFolder) return;
  ++ViewLevel;
  // CurrentFolder never has a trailing '/', which is why LevelPrefix adds one.
  CurrentFolder = JoinPath(item.Location, item.Caption);
  VisitedFolders.push_back(CurrentFolder);
}

// Call this after the upper level has been rebuilt, since it searches DisplayList. The top entry
// is popped even when no item matches.
int ReselectLeftFolder() {
  if (VisitedFolders.empty()) return -1;
  const std::string left = VisitedFolders.back();
  VisitedFolders.pop_back();
  for (size_t i = 0; i < DisplayList.size(); ++i) {
    const TListDisplayItem& item = DisplayList[i];
    if (!item.IsUp() && JoinPath(item.Location, item.Caption) == left) return static_cast<int>(i);
  }
  return -1;
}

int SearchDisplayList(const std::string& text) {
  const std::string wanted = UpperCaseText(text);
  // Calling again with the same text finds the next match; after the last match the index goes
  // back to -1, so the following call starts again at the top.
  for (int i = std::max(ListSearchIndex + 1, 0); i < static_cast<int>(DisplayList.size()); ++i) {
    const TListDisplayItem& item = DisplayList[i];
    ++ListSteps;
    if (item.IsUp()) continue;
    // Empty text matches the first item that is not the up entry.
    if (UpperCaseText(item.Caption).find(wanted) != std::string::npos) {
      ListSearchIndex = i;
      return i;
    }
  }
  ListSearchIndex = -1;
  return -1;
}

namespace {

// relativeLength is stored as decimal text in StoredPath, so a kept prefix "/a/" is saved as "3".
void MarkMatched(TSelectionCommand command, TFileListEntry& e, uint8_t mainMode, bool archiveHasLocations,
                 size_t relativeLength) {
  uint8_t& s = e.Selection;
  const bool folder = IsFolderKind(e.Kind);
  switch (command) {
    case scIgnore:
      // scIgnore turns disk-side states into selIgnored and archive-side states into selRemove.
      if (s == selQualified || s == selIgnoredBelow) s = selIgnored;
      else if (s == selKept || s == selOverwrite || s == selQualifiedBelow) s = selRemove;
      break;
    case scClear:
      if (s == selRemove || s == selOverwrite || s == selDecrypt) {
        s = selKept;
        // In decrypt mode a cleared entry also loses its relative path.
        if (mainMode == modeDecrypt) {
          e.Status = stSettled;
          e.StoredPath.clear();
        }
      } else if (s == selIgnored) {
        s = selQualified;
      }
      break;
    case scSelectDecrypt:
      s = selDecrypt;
      if (!archiveHasLocations) {
        e.Status = stRelative;
        e.StoredPath = std::to_string(relativeLength);
      }
      break;
    case scOverwrite:
    case scKeyOverwrite:
      if (archiveHasLocations &&
          (folder ? (s == selKept || s == selRemove || s == selQualifiedBelow) : (s == selKept || s == selRemove)))
        s = selOverwrite;
      else if (command == scOverwrite && s == selIgnored)
        s = selQualified;
      break;
  }
}

// For scIgnore, scClear and scOverwrite a folder above an item becomes selIgnoredBelow on the disk
// side and selQualifiedBelow otherwise; scKeyOverwrite leaves disk-side folders unchanged.
void MarkAncestor(TSelectionCommand command, uint8_t& s) {
  const bool diskSide = s == selQualified || s == selIgnored || s == selIgnoredBelow;
  switch (command) {
    case scSelectDecrypt: s = selQualifiedBelow; break;
    case scKeyOverwrite:
      if (!diskSide) s = selQualifiedBelow;
      break;
    default: s = diskSide ? selIgnoredBelow : selQualifiedBelow; break;
  }
}

// A folder left at 9 keeps it while an entry below still needs it. (Settling
// a folder never makes it needed by the folders above it, so the entries
// that need are gathered once.)
void ResolveQualifiedBelow(char rule) {
  TPathsBelow needing;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    ++ListSteps;
    if (e->Kind >= kindDeadFrom) continue;
    const uint8_t s = e->Selection;
    if (rule == 'A' ? s == selKept
        : rule == 'B' ? s == selDecrypt
                      : s == selRemove || s == selOverwrite || s == selQualified || s == selIgnored)
      needing.Add(e->Path);
  }
  // The gathered paths are sorted before any AnyBelow query.
  needing.Sort();
  for (TFileListEntry* f = FileList.Head; f; f = f->Next) {
    if (f->Kind >= kindDeadFrom || f->Selection != selQualifiedBelow) continue;
    if (needing.AnyBelow(f->Path)) continue;
    if (rule == 'A') {
      f->Selection = selDecrypt;
    } else {
      f->Selection = selKept;
      if (rule == 'B') {
        f->Status = stSettled;
        f->StoredPath.clear();
      }
    }
  }
}

}  // namespace

void ApplySelectionCommand(TSelectionCommand command, const std::vector<std::string>& itemPaths, uint8_t mainMode,
                           bool archiveHasLocations) {
  // Overwriting from the keyboard does nothing when the archive has no stored locations.
  if (command == scKeyOverwrite && !archiveHasLocations) return;
  // One pass over the list whatever the number of items: an entry is matched
  // when its path or a folder above it is an item, and is an ancestor when
  // it is a folder above an item. The items of one level share their
  // folders, so those are gathered once per folder.
  const bool cut = command == scSelectDecrypt && !archiveHasLocations;
  // These views, like the map keys below, point into entry paths and itemPaths, so none of those
  // strings may change or be freed before the function returns.
  std::unordered_set<std::string_view> relativeFolders;  // folders already selected with their structure
  if (cut)
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (++ListSteps, e->Kind < kindDeadFrom && IsFolderKind(e->Kind) && e->Status == stRelative)
        relativeFolders.insert(e->Path);
  std::unordered_map<std::string_view, size_t> items;  // item path -> the length its selection keeps
  std::unordered_set<std::string_view> ancestors, parentsSeen;
  for (const std::string& item : itemPaths) {
    ++ListSteps;
    const std::string_view parent = std::string_view(item).substr(0, ParentLength(item));
    // Without stored locations a selected item keeps its folders from the
    // highest selected folder above it down.
    size_t relativeLength = parent.size();
    // Example: for item "/a/b/c" the parent "/a/b/" gives 5, but if "/a/" is already relative the
    // length becomes ParentLength("/a/"), which is 1.
    if (cut)
      ForEachFolderPrefix(parent, true, [&](std::string_view folder) {
        if (relativeLength == parent.size() && relativeFolders.count(folder))
          relativeLength = ParentLength(folder);
      });
    // For a duplicate item path the first length is kept.
    items.emplace(item, relativeLength);
    // Folders above an item are collected only once for each distinct parent.
    if (parentsSeen.insert(parent).second)
      ForEachFolderPrefix(parent, true, [&](std::string_view folder) { ancestors.insert(folder); });
  }
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    ++ListSteps;
    if (e->Kind >= kindDeadFrom || e->Path.empty()) continue;
    // The outermost item at or above the entry decides (items nest only
    // among top-level entries).
    const std::pair<const std::string_view, size_t>* matched = nullptr;
    ForEachFolderPrefix(e->Path, false, [&](std::string_view folder) {
      if (matched) return;
      const auto it = items.find(folder);
      if (it != items.end()) matched = &*it;
    });
    if (!matched)
      if (const auto it = items.find(e->Path); it != items.end()) matched = &*it;
    if (matched) MarkMatched(command, *e, mainMode, archiveHasLocations, matched->second);
    // An entry can be matched and also be an ancestor, in which case both markings apply, ancestor
    // last.
    if (IsFolderKind(e->Kind) && ancestors.count(e->Path)) MarkAncestor(command, e->Selection);
  }
  if (command == scSelectDecrypt) ResolveQualifiedBelow('A');
  else if (command == scClear && mainMode == modeDecrypt) ResolveQualifiedBelow('B');
  else if (command == scClear && mainMode == modeUpdate) ResolveQualifiedBelow('C');
}

int SameSelectionState(const std::vector<int>& stateImages) {
  bool sawNew = false;
  bool sawArchive = false;
  for (int image : stateImages) {
    // Image 9, or any image above 2 other than 7 and 8, makes the selection mixed.
    if (image == 9) return MixedSelection;
    if (image > 2 && image != 7 && image != 8) return MixedSelection;
    if (image >= 0 && image <= 2) sawNew = true;
    else sawArchive = true;  // no state image, 7 or 8
  }
  // Mixed also covers a selection with both new and archive items, and an empty vector, so front()
  // is never read on an empty one. A selection like {1, 2} returns 1, its first image.
  if (sawNew == sawArchive) return MixedSelection;
  return stateImages.front();
}

void ResetMainListUnit() {
  DisplayList.clear();
  ChooserDisplayList.clear();
  ViewLevel = 0;
  CurrentFolder.clear();
  VisitedFolders.clear();
  ListSearchIndex = -1;
  AllItemsMode = false;
}
