#include "platform/OutputFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/Folders.h"

namespace {

constexpr int TempNameTries = 1000;
constexpr int DisplacedNameTries = 100;
bool UnnamedAllowed = true;

// The hidden names that outputs of this process hold now: several outputs
// may be written into one folder at once, also through different paths to
// it, and theirs are no leftovers.
class THeldNames {
public:
  void Hold(const THiddenName& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.insert(name);
  }
  void Release(const THiddenName& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.erase(name);
  }
  bool Holds(const THiddenName& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_.count(name) > 0;
  }

private:
  std::mutex mutex_;
  std::set<THiddenName> names_;
};

THeldNames& HeldNames() {
  static THeldNames names;
  return names;
}

// ".quorvane-N.tmp" with N a number.
bool IsHiddenOutputName(const char* name) {
  const size_t prefix = std::strlen(OutputTempPrefix);
  if (std::strncmp(name, OutputTempPrefix, prefix) != 0) return false;
  const char* p = name + prefix;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return std::strcmp(p, ".tmp") == 0;
}

// Hidden files of earlier runs, by folder (known by its identity): each
// folder is looked through once a run (its own hidden files are removed, or
// named, when dropped), and what was found there, or met since in the way of
// a hidden name, is kept for every output made there later. An output
// dropped before it could name them takes nothing with it.
class TFolderLeftovers {
public:
  // The names noted for the folder open as dirFd (device and inode); it is
  // looked through the first time.
  std::vector<std::string> Names(int dirFd, dev_t device, ino_t inode) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [at, first] = folders_.try_emplace({device, inode});
    if (first) {
      const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent* entry = ::readdir(list))
          if (IsHiddenOutputName(entry->d_name)) at->second.insert(entry->d_name);
        ::closedir(list);
      } else if (listFd >= 0) {
        ::close(listFd);
      }
    }
    return {at->second.begin(), at->second.end()};
  }
  void Note(const THiddenName& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_[{name.Device, name.Folder}].insert(name.Name);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.clear();
  }
  // What took an output's name and could not get it back (st): another
  // program's, never this program's leftover, also in later runs.
  void NoteDisplaced(const struct stat& st) {
    std::lock_guard<std::mutex> lock(mutex_);
    displaced_.insert({st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec});
  }
  bool Displaced(const struct stat& st) {
    std::lock_guard<std::mutex> lock(mutex_);
    return displaced_.count({st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec}) > 0;
  }

private:
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, std::set<std::string>> folders_;
  std::set<std::tuple<dev_t, ino_t, time_t, long>> displaced_;
};

TFolderLeftovers& FolderLeftovers() {
  static TFolderLeftovers folders;
  return folders;
}

// What stands under a hidden name that a run of the user's could have left:
// anything of the user's (its output, or what took an output's name in the
// instant the run swapped it away). Another user's, in a folder they share,
// is not the user's to wipe or to give back.
bool LeftByUser(const struct stat& st) { return st.st_uid == ::geteuid() && !FolderLeftovers().Displaced(st); }

// Errors that mean the file system (or kernel) has no unnamed files.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// What stands under a name (links not followed), with its birth time where
// the file system keeps one.
struct TLook {
  struct stat St {};
  bool Born = false;
  struct statx_timestamp Birth {};
  // The same file as other: a reused inode number has another birth time.
  bool SameFile(const TLook& other) const {
    return S_ISREG(St.st_mode) && S_ISREG(other.St.st_mode) && St.st_dev == other.St.st_dev &&
           St.st_ino == other.St.st_ino &&
           (!Born || !other.Born || (Birth.tv_sec == other.Birth.tv_sec && Birth.tv_nsec == other.Birth.tv_nsec));
  }
};

bool LookAt(int dirFd, const char* name, TLook& look) {
  struct statx x {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) {
    if (errno != ENOSYS) return false;
    look = {};
    return ::fstatat(dirFd, name, &look.St, AT_SYMLINK_NOFOLLOW) == 0;
  }
  struct stat& st = look.St;
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  st.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  st.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  look.Born = (x.stx_mask & STATX_BTIME) != 0;
  look.Birth = x.stx_btime;
  return true;
}

// Keeps errno across cleanup that may change it.
class TKeepErrno {
public:
  TKeepErrno() : error_(errno) {}
  ~TKeepErrno() { errno = error_; }
  TKeepErrno(const TKeepErrno&) = delete;
  TKeepErrno& operator=(const TKeepErrno&) = delete;

private:
  int error_;
};

}  // namespace

TReplaceable TReplaceable::FileOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Nothing();
  return {true, st.st_dev, st.st_ino, st.st_ctim};
}

bool TReplaceable::Is(const struct stat& st) const {
  return Allowed && S_ISREG(st.st_mode) && st.st_dev == Device && st.st_ino == Inode &&
         st.st_ctim.tv_sec == Changed.tv_sec && st.st_ctim.tv_nsec == Changed.tv_nsec;
}

bool MayTakePlaceOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : InTheWayError(ItemTypeOf(st.st_mode));
  return false;
}

bool TOutputFile::Create(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Create(fd, folder);
  TKeepErrno keep;
  ::close(fd);
  return ok;
}

bool TOutputFile::Create(int folderFd, const std::string& folder) {
  struct stat folderSt {};
  const bool known = ::fstat(folderFd, &folderSt) == 0;
  if (aside_ && known && folderSt.st_dev == folderDevice_ && folderSt.st_ino == folderInode_) {
    aside_ = false;
    folder_ = folder;
    return true;
  }
  // One set aside for another folder goes; should it stay, it is told by
  // the next Discard.
  if (!Discard()) unreported_ = true;
  else leftBehind_.clear();
  Leftovers.clear();
  placed_ = TReplaceable::Nothing();
  device_ = 0;
  inode_ = 0;
  if (!known) return false;
  folderDevice_ = folderSt.st_dev;
  folderInode_ = folderSt.st_ino;
  dirFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (dirFd_ < 0) return false;
  folder_ = folder;
  if (FileFault(TFileCall::Create, JoinPath(folder_, ""))) {
    TKeepErrno keep;
    Discard();
    return false;
  }
  // Hidden files that an earlier run left (killed, or unable to remove them)
  // can hold plain text: every output made here names those still there,
  // whatever way it is written itself.
  for (const std::string& name : FolderLeftovers().Names(dirFd_, folderDevice_, folderInode_)) {
    struct stat st {};
    if (!HeldNames().Holds(Hidden(name)) && ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        LeftByUser(st))
      Leftovers.push_back({Hidden(name), JoinPath(folder_, name), ItemTypeOf(st.st_mode)});
  }
  // An unnamed file gets its name through its /proc link.
  static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
  if (UnnamedAllowed && haveProc) {
    const int fd = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      File = TFile(fd);
      return true;
    }
    if (!NoUnnamedFiles(errno)) {
      TKeepErrno keep;
      Discard();
      return false;
    }
  }
  for (int i = 0; i < TempNameTries; ++i) {
    std::string name = OutputTempPrefix + std::to_string(i) + ".tmp";
    const int fd = ::openat(dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      File = TFile(fd);
      tempName_ = std::move(name);
      HeldNames().Hold(Hidden(tempName_));
      return true;
    }
    if (errno != EEXIST) break;
    NoteInTheWay(name);
  }
  TKeepErrno keep;
  Discard();
  return false;
}

bool TOutputFile::Restart() { return SetFileLength(File, 0) && SeekFile(File, 0); }

bool TOutputFile::SetAside() {
  if (placed_.Allowed || tempName_.empty() || dirFd_ < 0 || !File.IsOpen()) return Discard();
  const std::string path = JoinPath(folder_, tempName_);
  if (!FileFault(TFileCall::Delete, path) && ::unlinkat(dirFd_, tempName_.c_str(), 0) == 0) {
    HeldNames().Release(Hidden(tempName_));
    tempName_.clear();
    return Discard();
  }
  if (!Restart()) return Discard();
  aside_ = true;
  return true;
}

bool TOutputFile::Commit(const std::string& name, mode_t mode, const TReplaceable& replace) {
  return Finish(name, mode, replace, nullptr);
}

bool TOutputFile::Commit(const std::string& name, mode_t mode, const TReplaceable& replace, TSyncBatch& batch) {
  return Finish(name, mode, replace, &batch);
}

void TOutputFile::NoteFound(const std::string& name) {
  TKeepErrno keep;
  found_ = ::fstatat(dirFd_, name.c_str(), &foundStat_, AT_SYMLINK_NOFOLLOW) == 0;
}

// A hidden name that could not be taken: unless another output of this
// process holds it, an earlier run left it, and it is named.
void TOutputFile::NoteInTheWay(const std::string& name) {
  TKeepErrno keep;
  struct stat st {};
  if (HeldNames().Holds(Hidden(name)) || ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !LeftByUser(st))
    return;
  FolderLeftovers().Note(Hidden(name));
  if (std::none_of(Leftovers.begin(), Leftovers.end(), [&](const TLeftover& l) { return l.Where.Name == name; }))
    Leftovers.push_back({Hidden(name), JoinPath(folder_, name), ItemTypeOf(st.st_mode)});
}

// Puts the file under name unless that name is taken (EEXIST); the file stays
// open, so that a commit can be tried again.
bool TOutputFile::PlaceFree(const std::string& name, const std::string& target) {
  if (tempName_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(File.Fd());
    return !FileFault(TFileCall::Link, target) &&
           ::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (FileFault(TFileCall::Rename, target) ||
      ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) != 0)
    return false;
  HeldNames().Release(Hidden(tempName_));
  tempName_.clear();
  return true;
}

// Gives an unnamed file a hidden name of its own (a named one has one).
bool TOutputFile::TakeHiddenName() {
  if (!tempName_.empty()) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(File.Fd());
  for (int i = 0; i < TempNameTries; ++i) {
    std::string temp = OutputTempPrefix + std::to_string(i) + ".tmp";
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempName_ = std::move(temp);
      HeldNames().Hold(Hidden(tempName_));
      return true;
    }
    if (errno != EEXIST) return false;
    NoteInTheWay(temp);
  }
  return false;
}

// Swaps the hidden name and name.
bool TOutputFile::Exchange(const std::string& name, const std::string& target) {
  return !FileFault(TFileCall::Exchange, target) &&
         ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), RENAME_EXCHANGE) == 0;
}

// From the hidden name, takes the place of the file replace allows under
// name; EEXIST (what stands there left as it is) when name leads to anything
// else.
bool TOutputFile::PlaceOver(const std::string& name, const std::string& target, const TReplaceable& replace) {
  const std::string hidden = tempName_;
  const auto moved = [&] {
    HeldNames().Release(Hidden(hidden));
    tempName_.clear();
    NotePlaced();
    return true;
  };
  for (int tries = 0; tries < 3; ++tries) {
    // Only what was agreed to is ever swapped out of the way: it is looked
    // at first, and what the swap brings out must be what was looked at.
    TLook before;
    if (!LookAt(dirFd_, name.c_str(), before)) {
      if (errno != ENOENT) return false;
      // The name went meanwhile: it is free to take.
      if (FileFault(TFileCall::Rename, target)) return false;
      if (::renameat2(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0) return moved();
      if (errno != EEXIST) return false;
      continue;
    }
    found_ = true;
    foundStat_ = before.St;
    if (!replace.Is(before.St)) {
      errno = EEXIST;
      return false;
    }
    if (FileFault(TFileCall::Rename, target)) return false;
    if (Exchange(name, target)) {
      TLook out;
      if (LookAt(dirFd_, tempName_.c_str(), out) && before.SameFile(out)) {
        found_ = false;
        const bool removed =
            !FileFault(TFileCall::Delete, JoinPath(folder_, hidden)) && ::unlinkat(dirFd_, hidden.c_str(), 0) == 0;
        TKeepErrno keep;
        if (!removed) LeaveBehind(hidden);  // the replaced file, under the hidden name
        return moved() && removed;
      }
      // Something took the name between the look and the swap: it gets its
      // name back, and is looked at again.
      if (!Exchange(name, target)) {
        // The output stands under name, and what came out under the hidden
        // name, which is no longer the output's.
        TKeepErrno keep;
        moved();
        Displace(hidden, name, out.St);
        return false;
      }
      continue;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      // A file system that cannot swap names: the look and the rename are
      // two steps there (a rename never replaces a folder).
      if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0) return false;
      return moved();
    }
    // ENOENT: the name went between the look and the swap.
    if (errno != ENOENT) return false;
  }
  NoteFound(name);
  errno = EEXIST;
  return false;
}

bool TOutputFile::Finish(const std::string& name, mode_t mode, const TReplaceable& replace, TSyncBatch* batch) {
  found_ = false;
  // An output is committed once: one that took its name before a later
  // step failed stands there as it is (Placed), and a try made again is
  // another output, which may take its place.
  if (!File.IsOpen() || dirFd_ < 0 || placed_.Allowed) {
    errno = EBADF;
    return false;
  }
  struct stat st {};
  if (::fstat(File.Fd(), &st) != 0) return false;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  bool synced = false;
  const auto syncContent = [&] {
    if (!synced && !SyncFile(File)) return false;
    synced = true;
    File.MarkSynced();
    return true;
  };
  const std::string target = JoinPath(folder_, name);
  // Its final mode on the descriptor, never by name: the name could by now
  // lead somewhere else.
  if (FileFault(TFileCall::Chmod) || ::fchmod(File.Fd(), mode & 0777) != 0) return false;
  // Sync point: the content is on disk before it gets its name; in a batch,
  // before it takes the place of another file.
  if (!batch && !syncContent()) return false;
  if (PlaceFree(name, target)) {
    NotePlaced();
  } else {
    if (errno != EEXIST) return false;
    if (!replace.Allowed) {
      NoteFound(name);
      return false;
    }
    // Unsynced content never takes the place of a file.
    if (!syncContent() || !TakeHiddenName()) return false;
    if (!PlaceOver(name, target, replace)) return false;
  }
  if (batch) {
    File.MarkSynced();  // the batch syncs it
    if (!File.Close()) {
      TKeepErrno keep;
      ::close(dirFd_);
      dirFd_ = -1;
      return false;
    }
    const long folder = batch->FolderIndex(dirFd_, folder_);
    dirFd_ = -1;
    if (folder < 0) return false;
    batch->entries_.push_back({static_cast<size_t>(folder), name, st.st_ino, synced});
    batch->bytes_ += std::max<int64_t>(st.st_size, 4096);
    return true;
  }
  bool ok = File.Close();
  // Sync point: the new name is on disk.
  ok = SyncFolderFd(dirFd_, folder_) && ok;
  TKeepErrno keep;
  ::close(dirFd_);
  dirFd_ = -1;
  return ok;
}

// The output took its name: itself as it stands there now.
void TOutputFile::NotePlaced() {
  TKeepErrno keep;
  struct stat st {};
  // Unknown: standing there, but never to be taken for the same file later.
  placed_ = ::fstat(File.Fd(), &st) == 0 ? TReplaceable::FileOf(st) : TReplaceable{true, device_, inode_, {-1, -1}};
}

void TOutputFile::LeaveBehind(const std::string& name) {
  leftBehind_ = JoinPath(folder_, name);
  leftBehindName_ = Hidden(name);
  displacedFrom_.clear();
  unreported_ = true;
}

// What took name meanwhile (st) could not get it back from the hidden name:
// it is another program's, not this one's, and is moved out of the names
// this program gives its own files where it can be ("name.displaced"), so
// that no later run offers it for wiping; runs of this process pass it over
// where it stays. It is told where it stands.
void TOutputFile::Displace(const std::string& hidden, const std::string& name, const struct stat& st) {
  FolderLeftovers().NoteDisplaced(st);
  std::string now = hidden;
  for (int i = 0; i < DisplacedNameTries; ++i) {
    const std::string moved = name + ".displaced" + (i ? "-" + std::to_string(i) : std::string());
    if (!FileFault(TFileCall::Rename, JoinPath(folder_, moved)) &&
        ::renameat2(dirFd_, hidden.c_str(), dirFd_, moved.c_str(), RENAME_NOREPLACE) == 0) {
      now = moved;
      break;
    }
    if (errno != EEXIST) break;
  }
  LeaveBehind(now);
  displacedFrom_ = JoinPath(folder_, name);
}

bool TOutputFile::Discard() {
  TKeepErrno keep;
  aside_ = false;
  File.MarkSynced();  // nothing of it is kept: no need to sync
  File.Close();
  // A file a commit had to leave under a hidden name is told once.
  bool ok = !unreported_;
  unreported_ = false;
  if (dirFd_ >= 0) {
    if (!placed_.Allowed && !tempName_.empty()) {
      const std::string path = JoinPath(folder_, tempName_);
      if (FileFault(TFileCall::Delete, path) || ::unlinkat(dirFd_, tempName_.c_str(), 0) != 0) {
        LeaveBehind(tempName_);
        unreported_ = false;  // told by this false
        ok = false;
      }
    }
    ::close(dirFd_);
  }
  dirFd_ = -1;
  if (!tempName_.empty()) HeldNames().Release(Hidden(tempName_));
  tempName_.clear();
  return ok;
}

mode_t OutputFileMode(int32_t permissions, mode_t umask) {
  return (permissions < 0 ? 0666 : static_cast<mode_t>(permissions) & 0777) & ~umask;
}

void LookAgainForLeftovers() { FolderLeftovers().Clear(); }

void SetUnnamedOutputAllowed(bool allowed) {
  UnnamedAllowed = allowed;
  LookAgainForLeftovers();
}

namespace {

// Work a batch may hold before it is synced: what a stop has to wait for
// and what a failed sync costs stay small.
constexpr size_t BatchFiles = 4096;
constexpr int64_t BatchBytes = int64_t{32} << 20;
constexpr size_t BatchFolders = 256;  // descriptors held

}  // namespace

long TSyncBatch::FolderIndex(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    TKeepErrno keep;
    ::close(fd);
    return -1;
  }
  // By identity: a path can lead elsewhere by now.
  for (size_t i = folders_.size(); i-- > 0;) {
    if (folders_[i].Device == st.st_dev && folders_[i].Inode == st.st_ino) {
      ::close(fd);
      return static_cast<long>(i);
    }
  }
  folders_.push_back({fd, path, st.st_dev, st.st_ino});
  return static_cast<long>(folders_.size() - 1);
}

bool TSyncBatch::AddFolder(const std::string& parent) {
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const long folder = FolderIndex(fd, parent);
  if (folder < 0) return false;
  extraFolders_.push_back(static_cast<size_t>(folder));
  return true;
}

bool TSyncBatch::Due() const {
  return entries_.size() >= BatchFiles || bytes_ >= BatchBytes || folders_.size() >= BatchFolders;
}

bool TSyncBatch::Sync(std::vector<TFailure>& failures) {
  failures.clear();
  // Sync point: one syncfs per file system writes the content and the new
  // names, and reports write-back errors since the folder was opened.
  std::vector<int> contentError(folders_.size(), 0), folderError(folders_.size(), 0);
  for (size_t i = 0; i < folders_.size(); ++i) {
    size_t first = 0;
    while (folders_[first].Device != folders_[i].Device) ++first;
    if (first < i) {
      contentError[i] = contentError[first];
    } else if (FileFault(TFileCall::Sync) || ::syncfs(folders_[i].Fd) != 0) {
      contentError[i] = errno ? errno : EIO;
    }
  }
  // Sync point: each folder's entries are on disk.
  for (size_t i = 0; i < folders_.size(); ++i)
    if (!contentError[i] && !SyncFolderFd(folders_[i].Fd, folders_[i].Path)) folderError[i] = errno ? errno : EIO;
  int shared = 0;  // a created folder's entry: every file of the batch may hang on it
  for (const size_t f : extraFolders_)
    if (!shared) shared = contentError[f] ? contentError[f] : folderError[f];
  for (size_t k = 0; k < entries_.size(); ++k) {
    const TEntry& e = entries_[k];
    const int content = contentError[e.Folder];
    const int error = content ? content : folderError[e.Folder] ? folderError[e.Folder] : shared;
    if (!error) continue;
    bool withdrawn = false;
    if (content && !e.ContentSynced) {
      // Withdrawn only while the name still leads to the file written.
      const TFolder& f = folders_[e.Folder];
      struct stat st {};
      withdrawn = ::fstatat(f.Fd, e.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == f.Device &&
                  st.st_ino == e.Inode && !FileFault(TFileCall::Delete, JoinPath(f.Path, e.Name)) &&
                  ::unlinkat(f.Fd, e.Name.c_str(), 0) == 0;
    }
    failures.push_back({k, error, withdrawn});
  }
  Clear();
  return failures.empty();
}

void TSyncBatch::Clear() {
  for (const TFolder& f : folders_) ::close(f.Fd);
  folders_.clear();
  extraFolders_.clear();
  entries_.clear();
  bytes_ = 0;
}
