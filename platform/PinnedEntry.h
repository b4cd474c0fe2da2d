// Folders and their entries reached beneath a trusted base without following
// links, and entries held while they are changed step by step (wiping: make
// writable, overwrite, rename, delete).
//
// OpenFolderBeneath is the one way below a folder the user chose: the base is
// opened as named (links in it are the user's own path), or reached through
// the descriptor a run holds it by, and every component below it is opened
// from the folder above with O_NOFOLLOW, so that a link put in place of a
// component stops the way instead of leading elsewhere.
//
// A pinned entry is held by a descriptor that does not follow links, and
// before each step the name is checked to still lead to the pinned file or
// folder (device and inode), so an entry swapped in between is refused
// (ESTALE) instead of acted on. Given the identity an earlier look saw (the
// folder walk, the read), pinning refuses an entry that is no longer it.
//
// Many entries of one folder can share its open folder (TPinnedFolder), so
// that their renames and removals are made durable together by one sync of
// that folder instead of one per entry.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Folders.h"

// A single name that stays in its folder: not empty, ".", or "..", and
// without '/' or NUL.
bool SoundName(std::string_view part);

// base and the first count parts joined with '/' (base without '/' at the end, unless it is "/").
std::string JoinBeneath(const std::string& base, const std::vector<std::string>& parts, size_t count);

// Opens the folder reached from base (a full path, opened as named) through
// the first count parts (single names), none of them followed if it is a
// link (errno ELOOP then). With create a missing part is made, recorded in
// its parent with a sync, and its full path added to created. Returns the
// descriptor (O_RDONLY | O_DIRECTORY), or -1 with errno set.
int OpenFolderBeneath(const std::string& base, const std::vector<std::string>& parts, size_t count, bool create,
                      std::vector<std::string>* created);

// How OpenFolderBeneath goes down, in full.
struct TBeneathWay {
  bool Create = false;                          // make the missing parts
  // Gets the full paths of the folders it made (on the way from "/" as
  // reached, links resolved; below base as named).
  std::vector<std::string>* Created = nullptr;
  // The parts it makes take the permission bits of the folder at the same
  // place below Like (the owner's own always kept; never setuid, setgid or
  // sticky; 0700 when that folder cannot be looked at), less the umask;
  // without Like, 0777 less the umask. Made inside a setgid folder, a part
  // still gets its group and setgid bit from the system.
  std::string Like;
  // With Follow, base (a full path) is reached from "/" one component at a
  // time as the parts are, missing ones made too: a link on the way to base
  // is followed (its target gone the same way) only when Follow agrees,
  // given the link itself and its path.
  std::function<bool(const struct stat& link, const std::string& path)> Follow;
  // Each folder on the way that it did not make (from "/" with Follow, else
  // the parts) is shown to Check, open, with its path.
  std::function<bool(int fd, const std::string& path)> Check;
  // A Follow or Check that says false stops the way with EPERM.
};
int OpenFolderBeneath(const std::string& base, const std::vector<std::string>& parts, size_t count,
                      const TBeneathWay& way);

// A folder held open for the entries pinned in it.
class TPinnedFolder {
public:
  // The folder reached from base through parts (OpenFolderBeneath); null
  // (errno set) when it cannot be opened.
  static std::shared_ptr<TPinnedFolder> Open(const std::string& base, const std::vector<std::string>& parts);
  // folder (a full path, with or without '/' at the end), its last component
  // not followed; null (errno set) when it cannot be opened.
  static std::shared_ptr<TPinnedFolder> Open(const std::string& folder);
  ~TPinnedFolder();
  TPinnedFolder(const TPinnedFolder&) = delete;
  TPinnedFolder& operator=(const TPinnedFolder&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }  // with '/' at the end
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }
  // True when both are the same folder (device and inode).
  bool SameAs(const TPinnedFolder& other) const { return device_ == other.device_ && inode_ == other.inode_; }
  // Sync point: the renames and removals made in the folder reach the disk.
  bool Sync() const;

private:
  TPinnedFolder() = default;
  int fd_ = -1;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// OpenFolderBeneath from a base held open since it was reached or checked:
// the way starts at that folder whatever its name leads to by now; name is
// its path, for the folders below it (created, the fault seam).
int OpenFolderBeneath(const TPinnedFolder& base, const std::string& name, const std::vector<std::string>& parts,
                      size_t count, bool create, std::vector<std::string>* created);
int OpenFolderBeneath(const TPinnedFolder& base, const std::string& name, const std::vector<std::string>& parts,
                      size_t count, const TBeneathWay& way);

class TPinnedEntry {
public:
  TPinnedEntry() = default;
  ~TPinnedEntry() { Close(); }
  TPinnedEntry(const TPinnedEntry&) = delete;
  TPinnedEntry& operator=(const TPinnedEntry&) = delete;

  // Opens the folder of path (a full path without '/' at the end; its last
  // folder not followed) and pins the entry; false (errno set) when either
  // cannot be opened.
  bool Open(const std::string& path);
  // Pins the entry name of a folder that is open already. With a known
  // identity (device or inode not 0) an entry that is another file or folder
  // is refused (ESTALE).
  bool Open(std::shared_ptr<TPinnedFolder> folder, const std::string& name, uint64_t device = 0, uint64_t inode = 0);
  void Close();
  bool IsOpen() const { return entryFd_ >= 0; }

  const std::string& Folder() const;                 // with '/' at the end
  const std::string& Name() const { return name_; }  // the current name
  std::string Path() const { return Folder() + name_; }
  mode_t Mode() const { return mode_; }              // type and permission bits when pinned
  // The open folder, to share with other entries or to sync later.
  const std::shared_ptr<TPinnedFolder>& OpenFolder() const { return folder_; }

  // The pinned entry as it is now (size, links, dates); false (errno) when
  // it cannot be read.
  bool Stat(struct stat& st) const;
  // True when the current name still leads to the pinned entry; else
  // errno is ESTALE (or why it could not be checked).
  bool Same() const;
  // Gives the owner write permission (the pinned entry's own, never by name).
  bool AddOwnerWrite();
  // Opens the pinned regular file for reading, or for writing (flags added
  // to O_RDWR); not open when it is no regular file (ELOOP for a link) or
  // was swapped.
  TFile OpenForReading();
  TFile OpenForWriting(int flags);
  // Lists the pinned folder, opened from its folder as the entry it is;
  // returns 0 or the errno (ESTALE when the name leads elsewhere now).
  int List(TFolderListing& listing) const;
  // Renames the entry to newName in its folder, never replacing anything
  // (EEXIST when the name is taken); Name() follows.
  bool Rename(const std::string& newName);
  // Removes the entry (an empty folder, or a file or link); once removed,
  // later calls succeed at once.
  bool Remove();
  // Sync point: the folder's renames and removals reach the disk.
  bool SyncFolder();

private:
  TFile OpenPinnedFile(int flags);

  std::shared_ptr<TPinnedFolder> folder_;
  int entryFd_ = -1;
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  bool removed_ = false;
};
