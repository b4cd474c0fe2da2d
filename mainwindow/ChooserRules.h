// The file and folder chooser without its window: the folder it shows and its
// listing with the mask filter, the search, and the add driver that is the one
// way disk items enter the file list (from the chooser, dropped files, a start
// switch, the default decryption folder).
//
// Paths: BrowsedFolder has no trailing '/' except the root "/".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One line of the chooser's list.
struct TChooserItem {
  static constexpr int8_t Up = 0;
  static constexpr int8_t Folder = 1;
  static constexpr int8_t File = 2;
  static constexpr int8_t NoState = -1;
  static constexpr int8_t Added = 3;  // state image once added to the file list

  std::string Caption;   // the name; " . ." for the up entry
  std::string SizeText;  // "--" for a folder, FormatCount for a file, "" for the up entry
  int64_t Size = 0;
  int8_t ImageIndex = File;
  int8_t StateIndex = NoState;
};

inline constexpr const char* ChooserUpCaption = " . .";

// Unit state.
extern std::string BrowsedFolder;               // the folder shown
extern std::vector<std::string> EnteredFolders;  // names of the folders entered, to reselect on the way up
extern std::vector<TChooserItem> ChooserItems;   // the chooser's list, sorted
extern int ChooserSearchIndex;                   // last item found; -1: start at the top
void ResetChooserState();

// Path helpers (JoinPath and FolderWithoutSlash: platform/Files.h).
std::string FolderForm(const std::string& path);                          // with one trailing '/'
std::string ParentFolder(const std::string& path);                        // "/a/b" -> "/a", "/a" -> "/"
std::string LastName(const std::string& path);                            // "/a/b" -> "b", "/" -> ""

// The mask filter: '*' any run of characters, '?' exactly one, ASCII letters
// match either case. A mask that trims to "*.*" or to nothing matches every
// name.
bool MaskMatches(std::string_view name, std::string_view mask);
// A file is listed when its match result equals the state of the filter box.
inline bool FileIsListed(std::string_view name, std::string_view mask, bool matching) {
  return MaskMatches(name, mask) == matching;
}

// Rebuilds ChooserItems for BrowsedFolder: the up entry unless it is the
// root, the folders, and the files the filter lets through, sorted. Links and
// special files are not offered. False when memory ran out.
bool BuildChooserList(const std::string& mask, bool matching);
// Sorts ChooserItems: up entry, folders, files, each by name (ASCII case
// folded, then byte order).
void SortChooserItems();

// Where the location edit's text leads: the folder to show, or "" to keep
// BrowsedFolder (the text names no existing folder, or the same one).
std::string LocationEditTarget(const std::string& text);

// The search: from ChooserSearchIndex + 1, the first item other than the up
// entry whose name contains text (ASCII case folded). Returns its index, or
// -1 with the position reset.
int SearchChooserItems(const std::string& text);

// Relation codes of a new item to the file list.
constexpr int relUpEntry = -2;
constexpr int relUnrelated = 0;
constexpr int relInsideWalked = 1;     // inside a chosen folder already walked
constexpr int relSameFile = 2;         // the same file is a chosen file already
constexpr int relAbsorbs = 3;          // a new folder over chosen items: they are absorbed
constexpr int relOverArchive = 4;      // a new folder over items of the open archive
constexpr int relInsideUnwalked = 255; // inside a chosen folder not walked yet: nothing to add

// Add state of one run.
extern size_t CoveringFolderLength;  // AddMissingParents stops at this length

int RelationToList(int8_t image, const std::string& path);
// Adds the folders above path down to the covering folder that are missing.
void AddMissingParents(const std::string& path);
// 1 + the largest n of the top-level entries named "?n/...".
uint64_t NextRootNumber();
// Settles the entries an add run left waiting: dead entries, files chosen
// again (asks whether to replace them in the archive; cancelled answers No
// to all), folders above found items. cancelled: the user cancelled a walk
// of this run, so every such file is kept as it was.
void ResolveReChosenFiles(bool cancelled);

// One item to add.
struct TChosenItem {
  std::string Path;  // full path, no trailing '/' except the root
  bool Folder = false;
  int64_t Size = 0;
};

// Sources of AddChosenItems.
constexpr int srcSelected = 0;
constexpr int srcAll = 1;
constexpr int srcDropped = 2;
constexpr int srcDefault = 3;

// Results of AddItemsToFileList.
constexpr int addDone = 0;
constexpr int addNoMemory = 1;   // the list was reset and the user told
constexpr int addCancelled = 2;  // a walk was cancelled and the run ended there

struct TAddOutcome {
  int Result = addDone;
  int LastRelation = relUnrelated;
  size_t Processed = 0;    // items handled before the run ended
  bool Cancelled = false;  // some walk was cancelled
};

// Adds the items in turn as the list mode says (files, or an archive open for
// update with or without original locations), then settles the list and
// refreshes the main list through the main-window link. onItem(i) runs after
// item i was handled; setBusy(true/false) brackets each folder walk.
struct TAddHooks {
  std::function<void(size_t index)> OnItem;
  std::function<void(bool busy)> SetBusy;
};
TAddOutcome AddItemsToFileList(const std::vector<TChosenItem>& items, const TAddHooks& hooks = {});

// A dropped or named path as an item: its type and size from the folder
// entry (no link followed). False when it cannot be found or is neither a
// file nor a folder.
bool ChosenItemOf(const std::string& path, TChosenItem& item);

// The program's folder dialog: title, starting at start when that folder
// exists. Returns the chosen folder, or "" when cancelled.
std::string ChooseFolder(const std::string& title, const std::string& start);
