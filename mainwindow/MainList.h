// The main list view's model without widgets: one folder level of the file
// list at a time as display items, their order, entering and leaving folders,
// the list search, and the selection commands that change the entries'
// Selection codes. The self-decrypting program reuses all of it.
#pragma once

#include "mainwindow/FileList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Item images.
constexpr int8_t imgUp = 0;
constexpr int8_t imgFolder = 1;
constexpr int8_t imgFile = 2;

inline constexpr const char* UpEntryCaption = " . .";

struct TListDisplayItem {
  std::string Caption;   // name; UpEntryCaption for the up entry
  std::string SizeText;  // FormatCount of the size; empty for the up entry
  std::string Location;  // the folder that holds the item, without its trailing '/'
  void* Data = nullptr;
  int8_t ImageIndex = imgFile;
  int8_t StateIndex = -1;  // -1: no state image
  // The item's full path: Location + '/' + Caption, with '/' for a folder.
  std::string FullPath() const;
  bool IsUp() const { return ImageIndex == imgUp; }
};

extern std::vector<TListDisplayItem> DisplayList;
extern std::vector<TListDisplayItem> ChooserDisplayList;

// View state.
extern int ViewLevel;                         // 0: the top-level entries
extern std::string CurrentFolder;             // shown folder, no trailing '/'
extern std::vector<std::string> VisitedFolders;  // folders entered, one per level
extern int ListSearchIndex;                   // last item found; -1: start at the top
extern bool AllItemsMode;                     // commands act on every item of the level

// Order of the list: up entry, folders, files; at the root level by Location
// first when byLocation; then by caption. Text compares fold ASCII case.
bool CompareDisplayItems(const TListDisplayItem& a, const TListDisplayItem& b, bool rootLevel, bool byLocation);
// Sorts DisplayList for the current level and mode.
void SortDisplayList(uint8_t mainMode, bool archiveHasLocations);

// The folder that holds path, without its trailing '/'; the name in it.
std::string ParentFolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// A chosen folder met while entering a level and not walked yet; the window
// walks it (with progress) and returns false when the user cancelled.
using TAnalyseFolder = std::function<bool(TFileListEntry& folder)>;

// Results of BuildLevel.
constexpr int levelBuilt = 0;
constexpr int levelCancelled = 1;  // a walk was cancelled: back at the root level
constexpr int levelNoMemory = 2;   // the list could not be built

// Fills DisplayList with the level ViewLevel / CurrentFolder shows (unsorted).
int BuildLevel(uint8_t mainMode, bool archiveHasLocations, const TAnalyseFolder& analyse);

// Steps into item (a folder or the up entry) of the current level.
void EnterItem(const TListDisplayItem& item);

// Index of the item to select after leaving a level upwards: the folder left
// (top of VisitedFolders, which is popped), or -1.
int ReselectLeftFolder();

// The list search: steps ListSearchIndex forward from its value + 1 over the
// items (skipping the up entry) to the first whose caption contains text
// (ASCII case folded). Returns the index, or -1 with ListSearchIndex reset.
int SearchDisplayList(const std::string& text);

// Selection commands.
enum TSelectionCommand {
  scIgnore,        // "Unselect" (files), "Remove" (update)
  scClear,         // "Select" (files), " Unselect" (decryption), "Clear" (update)
  scSelectDecrypt, // "Select" (decryption)
  scOverwrite,     // "Overwrite" (update)
  scKeyOverwrite,  // overwrite from the keyboard or a double-click (update)
};

// Applies command to the entries at and below each item path (a folder's path
// ends with '/'), and to the folders above them; then resolves the folders
// left at 9 as the mode needs. Does not recount the totals.
void ApplySelectionCommand(TSelectionCommand command, const std::vector<std::string>& itemPaths, uint8_t mainMode,
                           bool archiveHasLocations);

// Space in update mode: the state image the selected items share (0-2 new
// items, -1/7/8 archive items), or -999 for a mixed or unusable selection.
constexpr int MixedSelection = -999;
int SameSelectionState(const std::vector<int>& stateImages);

// Empties the view state and both display lists (tests and resets).
void ResetMainListUnit();
