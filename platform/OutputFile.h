// Output files that appear under their name only when they are complete.
// The content is written to a file that only the owner can read: an unnamed
// file (O_TMPFILE) where the file system allows it, which nothing can see and
// which vanishes with the process, elsewhere a hidden ".quorvane-N.tmp" in
// the same folder. Commit gives it its final mode on the open descriptor,
// syncs it, puts it under its name, and syncs the folder. Every failure
// leaves errno telling why.
//
// An output takes a free name, or the place of the one regular file the user
// agreed to replace (TReplaceable), and that only while the name still leads
// to that file: it is looked at first, then swapped in for whatever stands
// there in one step (RENAME_EXCHANGE), and what came out is removed only when
// it is the file looked at; anything else gets its name back at once. A
// folder, a link or any other thing that is not a regular file is never
// replaced. A hidden name holds the output while it is written; after the
// swap, for a moment, the file it replaced (or, until it gets its name back,
// what took the name between the look and the swap). What stays there is
// told (LeftBehind): the output or the replaced file that could not be
// removed, or what could not get its name back (DisplacedFrom), which is
// moved out of the program's names where it can be. A name that is taken by
// anything else fails the commit with EEXIST, and Found() tells what stands
// there, so that the caller can ask again.
//
// Many small outputs are committed into a TSyncBatch instead: a file that
// takes a free name gets it at once, without a sync of its own, and the batch
// later makes all of them durable together (one syncfs per file system, one
// fsync per folder). A file that takes the place of an existing one is still
// synced before it does, so an old file is only ever replaced by content that
// is on disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Folders.h"

class TSyncBatch;

// What a commit may take the place of: nothing, or the regular file the user
// agreed to replace, known by its device, inode and change time (a file
// deleted and written again under the name can get the freed inode number;
// its change time tells it apart).
struct TReplaceable {
  bool Allowed = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  struct timespec Changed {};
  static TReplaceable Nothing() { return {}; }
  // Nothing unless st is a regular file: nothing else is ever replaced.
  static TReplaceable FileOf(const struct stat& st);
  // Whether st is the file agreed to, unchanged since.
  bool Is(const struct stat& st) const;
};

// Whether an output may ever take the place of st, a regular file; false
// with errno telling why not (EISDIR for a folder, ELOOP for a link,
// InTheWayError of its type for anything else).
bool MayTakePlaceOf(const struct stat& st);

// The prefix of the hidden temporary files ("." + prefix + number + ".tmp").
inline constexpr const char* OutputTempPrefix = ".quorvane-";

// A name in a folder known by its identity (device and inode), whatever path
// led to it.
struct THiddenName {
  dev_t Device = 0;
  ino_t Folder = 0;
  std::string Name;
  auto operator<=>(const THiddenName&) const = default;
};

// What stands under a hidden name of the program's form in an output's
// folder, left by an earlier run: where, its path as the output's folder was
// reached, and what it is.
struct TLeftover {
  THiddenName Where;
  std::string Path;
  TItemType Type = TItemType::File;
};

class TOutputFile {
public:
  TOutputFile() = default;
  ~TOutputFile() { Discard(); }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates the file in the folder open as folderFd (the descriptor is
  // duplicated); folder is that folder's path, for messages. Hidden
  // temporary files of earlier runs in that folder go to Leftovers. A file
  // set aside (SetAside) in that same folder is taken again instead.
  bool Create(int folderFd, const std::string& folder);
  // The same for a folder given by its path (links in it are followed).
  bool Create(const std::string& folder);
  // Empties it for another try.
  bool Restart();
  // Gives the file up for a later try of the same output, as Discard does,
  // except that a hidden file that cannot be removed stays open, emptied,
  // and is taken again by the next Create in its folder: a try made again
  // leaves nothing behind that one try would not. False (LeftBehind naming
  // it) when it could be neither removed nor kept.
  bool SetAside();

  // Gives the file mode (fchmod; permission bits only: never setuid, setgid
  // or sticky), syncs it and puts it in place as name in its folder: under a
  // free name, or in the place of the file replace allows; any other file
  // under name fails it with EEXIST (Found() then tells what stands there).
  // Then syncs the folder. False on any failure; Placed() tells whether the
  // file already stood under name when a later step (closing, the folder
  // sync, removing the replaced file, giving back what a swap brought out)
  // failed. An output is committed once.
  bool Commit(const std::string& name, mode_t mode, const TReplaceable& replace);
  // The same, leaving the syncs to batch: the file is added to it as its
  // next entry once it stands under name (see TSyncBatch).
  bool Commit(const std::string& name, mode_t mode, const TReplaceable& replace, TSyncBatch& batch);
  // Once it took its name: itself as it stands there (Allowed), which an
  // output made again for the same file may replace without asking, as
  // that file's own; else nothing.
  const TReplaceable& Placed() const { return placed_; }
  // After a commit failed with EEXIST: what stood under the name then (links
  // not followed); null when it could not be looked at.
  const struct stat* Found() const { return found_ ? &foundStat_ : nullptr; }
  // st_dev and st_ino of the file, once Commit put it in place.
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }

  // Drops the file unless it was placed. False when a hidden temporary file
  // could not be removed, or a commit left something else under one (the
  // replaced file, or what took the name meanwhile, whose name could not be
  // given back); LeftBehind() then names it. Each is told once.
  bool Discard();
  const std::string& LeftBehind() const { return leftBehind_; }
  const THiddenName& LeftBehindName() const { return leftBehindName_; }
  // When what LeftBehind names took the output's name meanwhile and could
  // not get it back: that name (the output stands there); else empty.
  const std::string& DisplacedFrom() const { return displacedFrom_; }

  TFile File;
  // What earlier runs left under hidden names in the folder, the user's own
  // (their hidden files, or what took an output's name): those found the
  // first time a run of this process used the folder (known by its
  // identity), or met since in the way of a hidden name, as long as they are
  // there. Every output made in the folder has them, so that one dropped
  // before it named them loses nothing; Commit adds those it meets on its
  // way.
  std::vector<TLeftover> Leftovers;

private:
  bool Finish(const std::string& name, mode_t mode, const TReplaceable& replace, TSyncBatch* batch);
  bool PlaceFree(const std::string& name, const std::string& target);
  bool TakeHiddenName();
  bool PlaceOver(const std::string& name, const std::string& target, const TReplaceable& replace);
  bool Exchange(const std::string& name, const std::string& target);
  void NoteFound(const std::string& name);
  void NoteInTheWay(const std::string& name);
  void NotePlaced();
  void LeaveBehind(const std::string& name);
  void Displace(const std::string& hidden, const std::string& name, const struct stat& st);
  THiddenName Hidden(const std::string& name) const { return {folderDevice_, folderInode_, name}; }

  int dirFd_ = -1;
  dev_t folderDevice_ = 0;  // the folder's identity
  ino_t folderInode_ = 0;
  bool aside_ = false;      // set aside, open and empty, to be taken again
  std::string folder_;
  std::string tempName_;  // the hidden name, empty for an unnamed file
  std::string leftBehind_;
  THiddenName leftBehindName_;
  std::string displacedFrom_;
  bool unreported_ = false;  // leftBehind_ was set by a commit, not yet told by Discard
  TReplaceable placed_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool found_ = false;
  struct stat foundStat_ {};
};

// Outputs committed without syncs of their own, and the folders whose new
// entries must reach the disk with them. Sync makes them durable: first
// syncfs on every file system they lie on (content and names), then fsync of
// every folder involved. A failed sync is a failed write of every entry it
// covers: an entry whose content may not be on disk and that took a free name
// is withdrawn again (its name removed while it still leads to that file);
// one that replaced a file, or whose folder sync failed, stays where it is.
//
// The batch keeps a descriptor of each folder, taken over from the output
// before anything of the batch was written there, so that syncfs reports
// write-back errors that happened while the batch filled.
class TSyncBatch {
public:
  TSyncBatch() = default;
  ~TSyncBatch() { Clear(); }
  TSyncBatch(const TSyncBatch&) = delete;
  TSyncBatch& operator=(const TSyncBatch&) = delete;

  // A created folder whose entry in its parent folder must be durable
  // before the batch's files count as written (its parent is synced).
  bool AddFolder(const std::string& parent);
  // Entries added since the last Sync (Commit adds them in order).
  size_t Count() const { return entries_.size(); }
  // True when so much waits that it should be synced now: that keeps the
  // work at risk, and the wait at a stop, small.
  bool Due() const;

  struct TFailure {
    size_t Entry;      // index in the order of adding
    int Error;         // errno of the failed sync
    bool Withdrawn;    // the name was removed again
  };
  // Syncs everything added and starts a new batch; false when a sync
  // failed, with the entries it hit in failures (in the order of adding).
  bool Sync(std::vector<TFailure>& failures);
  // Forgets everything without syncing.
  void Clear();

private:
  friend class TOutputFile;
  struct TFolder {
    int Fd;
    std::string Path;
    dev_t Device;
    ino_t Inode;
  };
  struct TEntry {
    size_t Folder;
    std::string Name;
    ino_t Inode;
    bool ContentSynced;  // synced before it took the place of a file
  };
  // Index of the folder open as fd in folders_; takes over fd (closes it
  // when the folder is known already). -1 on failure (fd closed).
  long FolderIndex(int fd, const std::string& path);

  std::vector<TFolder> folders_;
  std::vector<size_t> extraFolders_;  // parents of created folders
  std::vector<TEntry> entries_;
  int64_t bytes_ = 0;
};

// The mode of an output that takes its permission bits from another file
// (permissions >= 0: its source, or the file it replaces): those bits less
// umask (CurrentUmask, read once for a run of many files), as a copy gets
// them, and never setuid, setgid or sticky; else 0666 less umask.
mode_t OutputFileMode(int32_t permissions, mode_t umask);

// A run of outputs starts: every folder its outputs go to is looked through
// again for hidden files of earlier runs (the process may have run others
// since it last looked, or been joined by files a killed run left).
void LookAgainForLeftovers();

// Test seam: false makes Create use hidden temporary files, as on a file
// system without unnamed files. Either way every folder is looked through
// again for hidden files of earlier runs.
void SetUnnamedOutputAllowed(bool allowed);
