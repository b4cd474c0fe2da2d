// Pieces that the file operations on the main file list share: separate
// encryption and decryption, wiping and checksums. They walk the selected
// files of the list in order, move data in blocks through one buffer, and ask
// the user through dialogs/UserInterface.h.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/StreamDrivers.h"
#include "engine/UnitQueue.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"
#include "platform/PinnedEntry.h"

// WorkBuffer for one operation, zero-filled when the operation ends. Reserved
// for the operation alone when the program has not reserved it (tests, tools);
// Data() is null when that failed.
class TOperationBuffer {
public:
  TOperationBuffer();
  ~TOperationBuffer();
  TOperationBuffer(const TOperationBuffer&) = delete;
  TOperationBuffer& operator=(const TOperationBuffer&) = delete;
  uint8_t* Data() const { return WorkBuffer; }

private:
  bool owned_ = false;
};

// Results of PumpBlocks.
constexpr int pumpDone = 0;
constexpr int pumpRead = 1;   // source not read
constexpr int pumpWrite = 2;  // output not written
constexpr int pumpBreak = 3;  // the user broke off

// Moves length bytes from source's position in blocks through block: each
// block goes through cipher (in place) and then to output unless output is
// null. The progress steps by every block, and a Cancel there is confirmed
// by the break question (BreakConfirmed).
int PumpBlocks(TFile& source, TFile* output, int64_t length, uint8_t* block, void (*cipher)(uint8_t*, uint32_t));
// The same for a unit's work on the pool: its own state runs the cipher, and
// each block is handed to the owner (for the progress and the break check).
int PumpUnitBlocks(TUnitWork& work, TFile& source, TFile& output, int64_t length, uint8_t* block,
                   void (*cipher)(TCipherState&, uint8_t*, uint32_t));

// A file an operation works on: Kind 2 or 4 with Selection 3 or 4.
bool IsSelectedFile(const TFileListEntry& e);
// A folder an operation works on: Kind 1 or 3 with Selection 3 or 4.
bool IsSelectedFolder(const TFileListEntry& e);

// A failure that can be skipped, retried or broken off (Yes, Retry, Yes to
// all, Break; Error). After Yes to all, silenced is set and later calls
// answer Yes without asking. Without a display the file is skipped (Yes).
// Returns mbRetry, mbBreak or mbYes.
int32_t AskSkipRetry(const std::string& text, bool& silenced);

// Walks the chosen folders not yet walked under the progress heading
// "Analysing folder structure" (or the given one); returns expandDone,
// expandNoMemory or expandCancelled. After a walk that was done, what the
// operation takes from the chosen folders but leaves out, found now or by an
// earlier walk, is said once: the folders that could not be listed in one
// caution message, the links, FIFOs, sockets and devices in another. The
// operation then must not close as if all was done (FoldersLeftOut).
int AnalyseChosenFolders(const char* heading = "Analysing folder structure");
// True when something in the folders the operation takes is not in the
// list: folders that could not be listed, or links and special files.
bool FoldersLeftOut();

// "a; b; c and 4 more": the first NamesInMessage of names, and how many of
// total are not named.
std::string FirstNamesText(const std::vector<std::string>& names, size_t total);

// Items whose date cannot be stored (only 1980 to 2107 can be): noted while
// a run writes them, said once at its end (how many, the first names, the
// date they get when decrypted). A notice, not an error: everything else of
// the items is stored.
class TUnstoredDates {
public:
  // An archive's item without a date gets the time of its decryption; a
  // .zlkc file, left with the time it was written, hands its own date on
  // to the file decrypted from it.
  enum TOutput { toArchive, toZlkcFiles };
  explicit TUnstoredDates(TOutput output) : output_(output) {}
  void Note(const std::string& path);
  void Report() const;

private:
  TOutput output_;
  size_t count_ = 0;
  std::vector<std::string> named_;
};

// The length of the parent folder (with its '/') of the first chosen item
// (Kind 1 or 2) that is path or a folder above it, so that
// path.substr(length) is the path as seen from where the user chose it. For
// a path below no chosen item, the length of its own folder (its name alone).
size_t ChosenParentLength(const std::string& path);

// The disk path of a list entry: StoredPath for an item added to an archive
// under another name (Status 10, 15), else Path.
const std::string& DiskPathOf(const TFileListEntry& e);

// Reaches the disk items of the list as the user chose them: from the folder
// that holds the chosen item (Kind 1 or 2, or an item added to an archive
// under its names) an item is or lies in, reached as named, through the
// chosen item and the folders below it, none of them
// followed if it is a link (ELOOP); the item itself is pinned with the
// identity the walk (or the read) saw, and the folder it lies in must be the
// folder the walk listed, so a name that leads to another file or folder
// now, or into another folder, is refused (ESTALE). An item below no chosen
// item is pinned in its own folder. One object serves one pass over the
// list: it indexes the chosen items and the folders' identities when it is
// first used (after the walk) and keeps the last folder open for the next
// item in it.
class TListedItems {
public:
  TListedItems();
  bool Pin(const TFileListEntry& e, TPinnedEntry& pinned);
  // Opens the listed file e for reading (not open, errno set, when it cannot
  // be reached or opened); folder, when given, gets the open folder it was
  // reached in.
  TFile OpenForReading(const TFileListEntry& e, std::shared_ptr<TPinnedFolder>* folder = nullptr);

private:
  void Index();
  bool WayTo(const std::string& path, std::string& base, std::vector<std::string>& parts, std::string& name) const;

  bool indexed_ = false;
  std::unordered_set<std::string> chosen_;  // disk paths of the chosen items, folders with '/'
  // The identities the walk saw of the listed folders, by disk path with '/'.
  std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> folders_;
  std::shared_ptr<TPinnedFolder> last_;
};

// What a file opened for reading is like then (st from fstat), noted in e:
// its size, modification time and change time, and its identity when the
// walk left none.
void NoteRead(TFileListEntry& e, const struct stat& st);
// The same for an open file; its size, or -1 (nothing noted) when it cannot be read.
int64_t NoteRead(TFileListEntry& e, TFile& file);
// True when a file that was read (NoteRead) no longer has the size,
// modification time and change time it had then (st, or file, as it is now;
// a file that cannot be read counts as changed). The change time catches a
// rewrite whose old modification time was put back. An operation refuses to
// finish with a file that changed while it read it, and a changed file is
// neither wiped nor deleted afterwards.
bool ChangedSinceRead(const TFileListEntry& e, const struct stat& st);
bool ChangedSinceRead(const TFileListEntry& e, TFile& file);
// After this program changed a read file's permissions itself (which moves
// its change time), st, the file as it is now, counts as read, provided its
// size and modification time are still those read.
void NoteOwnChange(TFileListEntry& e, const struct stat& st);

// Creates folder and every missing folder above it; true when it exists.
// The folders it created go to created (full paths, without '/' at the end,
// parents first). lastMode is the mode of folder itself when it is created.
bool CreateFolderTree(const std::string& folder, std::vector<std::string>* created = nullptr,
                      unsigned lastMode = 0777);

// batch.Sync on a thread of its own, the progress window kept alive
// meanwhile (a sync can take seconds on a busy disk); true when it
// succeeded. With broken, a Cancel that waits while the sync lasts is asked
// about then (BreakConfirmed), and *broken says whether the user broke off
// there; without, it is answered after the sync, at the next block.
bool SyncAside(TSyncBatch& batch, std::vector<TSyncBatch::TFailure>& failures, bool* broken = nullptr);

// The system's reason for a failure, to follow the name of the file it hit:
// " (No space left on device)"; empty for 0.
std::string ReasonText(int error);
// A folder that could not be made or opened, as messages name it (without
// a trailing '/'), and the reason: "/x/out (it is a file, not a folder)" when
// what stands under its own name is no folder, else as ReasonText says.
std::string FolderAndReason(const std::string& folder, int error);

// Number and total size of the selected files (IsSelectedFile) of the list.
struct TSelectedFiles {
  int64_t Count = 0;
  int64_t Bytes = 0;
};
TSelectedFiles CountSelectedFiles();
