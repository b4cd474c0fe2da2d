// The folder walk: turns a chosen folder into file-list entries for
// everything below it and sums the sizes of its files. Choosing a folder costs
// nothing until an operation needs its content (ExpandChosenFolders) or the
// chooser or the list view looks inside it.
//
// Entries made: folders Kind 3 with the path plus '/', files Kind 4 with their
// full path and size, DataPosition 0, as pending entries (Status 0xFFFE, or
// 0xFFF4 with a mapped name) that the caller settles with
// ClearPendingItemStates or removes with PurgePendingEntries. Symbolic links,
// FIFOs, sockets and devices are neither added nor followed; the entry of the
// folder that holds them keeps how many there were and the first names
// (LeftOut), and FoldersWithLeftOutItems finds them again. Every entry
// keeps the device and inode the walk saw (Device, Inode); a folder that is
// no longer the one its parent's listing showed is not walked.
//
// A folder that cannot be listed (no permission, vanished, swapped) is added
// all the same, empty, with the reason in its entry's ListError;
// UnlistedFolders finds them again for the operation that takes them.
//
// The walk shows no message: callers open the progress window, and read
// ListMemoryOk and CancelRequested afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TLeftOutItems;

// Walk modes: how found items are stored.
constexpr int walkChooser = 3;        // with duplicate check, skipped below LastNewFolder
constexpr int walkExpand = 4;         // appended, qualified (Selection 4)
constexpr int walkExpandIgnored = 5;  // appended, ignored (Selection 5)
constexpr int walkUpdate = 6;         // with duplicate check
constexpr int walkMapped = 14;        // with duplicate check under MappedPrefix

// Results of ExpandChosenFolders.
constexpr int expandDone = 0;
constexpr int expandNoMemory = 1;
constexpr int expandCancelled = 2;

// The next walk call is the top folder, which gets no entry of its own.
extern bool WalkTopLevel;
// Mode 3: the folder most recently added as new (path with '/'); nothing
// below it can be in the list yet, so the duplicate search is skipped there.
// The chooser sets it before a walk; the walk moves it to each folder it adds.
extern std::string LastNewFolder;
// Mode 14: an item's path loses RealPrefix and gets MappedPrefix in its place
// (both end with '/'); the entry keeps the real path in StoredPath.
extern std::string MappedPrefix;
extern std::string RealPrefix;
// Identity of the top folder of the last walk (0 when it could not be
// listed), why it could not be listed (0 when it was) and what was left out
// of it; NoteWalkedTop gives them to the top folder's entry.
extern uint64_t WalkTopDevice;
extern uint64_t WalkTopInode;
extern int32_t WalkTopError;
extern std::shared_ptr<TLeftOutItems> WalkTopLeftOut;

// Walks folder (path without its trailing '/'; "" is the root) as the top
// folder. Returns the total size of its files, or 0 when the user cancelled.
int64_t FolderScanItem(const std::string& folder, int mode);
// Stores folder (unless it is the top folder) and everything below it; gives
// the folder's entry the total and returns it.
int64_t WalkFolder(const std::string& folder, int mode);
// Walks every chosen folder not walked yet (Kind 1, Selection 4, Status 1)
// before an operation; each walked folder is settled with its Size and Status
// 0. On a cancel the folder being walked gets Size -1 and loses the entries
// found below it. Returns expandDone, expandNoMemory or expandCancelled.
int ExpandChosenFolders();

struct TFileListEntry;
void NoteWalkedTop(TFileListEntry& e);
// The folders of the list that an operation takes (Kind 1 or 3 and not
// ignored) and that the walk could not list (ListError), in list order:
// their content is missing from the list.
std::vector<const TFileListEntry*> UnlistedFolders();
// The folders of the list that an operation takes (as UnlistedFolders) from
// which the walk left items out (LeftOut), in list order.
std::vector<const TFileListEntry*> FoldersWithLeftOutItems();
// Gives an item chosen from disk (not walked) the identity path has now,
// links not followed; 0 when it cannot be read.
void NoteDiskIdentity(TFileListEntry& e, const std::string& path);

// Resets the unit's globals (tests).
void ResetFolderWalk();
