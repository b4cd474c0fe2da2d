// Wiping: a file's content is overwritten in place, rounds times, with
// keystream of the live cipher state (which the caller keys with
// MakeInitVector right before a pass), each round written through to the
// disk; its name is then replaced rounds times by random names of the same
// length, never replacing another file; then it is deleted. Chosen folders
// that have become empty are renamed the same way and removed. With 0 rounds
// the passes only delete.
//
// The file pass makes its renames and removals durable folder by folder, not
// file by file: wiped files wait in small batches, which get their names
// round by round with one sync of each folder after every round (so each
// name is on disk before the next replaces it) and are then removed, again
// with one sync per folder; deleted files are removed at once and their
// folders synced every few thousand files. The pass returns only once every
// removal it made is on disk; a folder that cannot be synced is a problem
// named to the user. A file whose content is wiped is removed even after the
// user broke off; one that cannot be removed is named with its current name.
//
// Every file and folder is reached from the folder that holds the item the
// user chose, one component at a time without following links, and must be
// the one the folder walk saw (device and inode); anything else is refused
// and named.
//
// The passes act on the file list (mainwindow/FileList.h): a wiped or deleted
// entry gets Kind and Selection 255. Questions and progress go through
// dialogs/UserInterface.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mainwindow/FileList.h"

class TListedItems;

// Results of WipeFileContent.
constexpr int wcDone = 0;
constexpr int wcNoOpen = 1;      // could not open the file for writing
constexpr int wcNoWrite = 2;     // could not position or write (or had no memory for its block)
constexpr int wcHardLinked = 3;  // the file has other names: not written
constexpr int wcChanged = 4;     // changed since the operation read it: not written (file pass only)

// Result bits of WipeFile.
constexpr int wipeProblem = 1;  // at least one problem was reported
constexpr int wipeAborted = 2;  // the user broke off

// Results of WipeSelectedItems.
constexpr int wsDone = 0;            // the passes ran (finished or broken off)
constexpr int wsNoRounds = 1;        // rounds < 0: nothing done
constexpr int wsNoMemory = 2;        // the folder walk ran out of memory
constexpr int wsWalkCancelled = 3;   // the user cancelled the folder walk
constexpr int wsProblems = 4;        // the passes ran, with problems reported or broken off

// Overwrites the content of entry's file rounds times and then gives the
// entry Kind and Selection 255. The file is reached as the list says
// (TListedItems: no link below the chosen item, the identity the walk saw),
// never written when it has other names, and each round covers the larger
// of entry.Size and the size the file has when it is opened. A confirmed
// break returns wcDone with LastButton -1.
int WipeFileContent(TFileListEntry& entry, uint32_t rounds);

// The file pass. Selected mode (true) takes the files of Selection 4;
// after-operation mode (false) the selected files that the operation
// processed (Status 5 or 15; 15 first takes StoredPath as its path), and
// leaves a file that changed since the operation read it (said, a problem).
// With rounds > 0 a file with other names (hard links) is not overwritten:
// only its chosen name is removed, which is said and counts as a problem.
// Returns wipeProblem and wipeAborted bits; FileList.Cursor stays on the entry where the pass
// stopped.
int WipeFile(bool selectedMode, uint32_t rounds);

// The folder pass: removes every chosen or found folder (Kind 1 or 3,
// Selection 3 or 4) that is empty, wiping its name first, in passes until
// none goes. A folder that could not be listed (ListError) stays as it is.
// Returns wipeProblem when a folder could not be listed, wiped or removed.
// After Yes to all to a question, a folder that stays under a random name,
// or that could not be listed, is named at the end; so are the folders that
// stay because what the walk left out is in or below them.
int WipeFolder(uint32_t rounds);

// True when the entry's folder holds nothing at all (Status 10 first takes
// StoredPath as its path). It is listed as listed reaches it (no link
// followed, the identity the walk saw). error (if given) gets why it could
// not be listed, or 0.
bool IsFolderEmpty(TListedItems& listed, TFileListEntry& entry, int* error = nullptr);

// The "Wipe" command after its confirmations: walks the chosen folders,
// wipes (rounds > 0) or deletes (0) every selected file and then the emptied
// folders, and reports. report is the "Operation report" setting. Afterwards
// the main window rebuilds its list after wsWalkCancelled and resets it
// otherwise. Any problem of the passes, a break, and folders that could not
// be listed (their content is not wiped) give wsProblems.
int WipeSelectedItems(int32_t rounds, bool report);

// The two questions that open the "Wipe" command in the window (No focused);
// true when both were answered Yes.
bool ConfirmWipeSelected(int32_t rounds);

// The closing message of a wipe or delete pass with the result bits of
// WipeFile; the success message only with report. afterOperation: the pass
// that followed separate encryption or decryption (its own wording).
void ReportWipeResult(int bits, int32_t rounds, bool report, bool afterOperation);

// "Wiping files with 1 round", "Wiping files with 5 rounds".
std::string WipeRoundsText(int32_t rounds);

// Test seam: what the passes do to the disk, as they do it.
struct TWipeHooks {
  // After every block written over a file's content.
  std::function<void(const std::string& path, uint32_t round, int64_t offset, const uint8_t* data, uint32_t length)>
      Written;
  // After every rename to a random name (full paths).
  std::function<void(const std::string& from, const std::string& to)> Renamed;
};
void SetWipeHooks(TWipeHooks hooks);

// Resets the unit (tests).
void ResetWipeUnit();
