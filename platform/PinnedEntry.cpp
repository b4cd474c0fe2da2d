#include "platform/PinnedEntry.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int Failure(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

bool SoundName(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos &&
         part.find('\0') == std::string_view::npos;
}

std::string JoinBeneath(const std::string& base, const std::vector<std::string>& parts, size_t count) {
  std::string path = base;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (path.empty() || path.back() != '/') path += '/';
    path += parts[i];
  }
  return path;
}

namespace {

// Goes down from fd (an open folder named base, given up here) through the
// first count parts, as OpenFolderBeneath says.
int Descend(int fd, const std::string& base, const std::vector<std::string>& parts, size_t count, bool create,
            std::vector<std::string>* created) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    int next = ::openat(fd, part, flags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && create) {
      const std::string path = JoinBeneath(base, parts, i + 1);
      if (!FileFault(TFileCall::MakeFolder, path) && ::mkdirat(fd, part, 0777) == 0) {
        if (created) created->push_back(path);
        // Sync point: the new folder is recorded in its parent.
        if (!SyncFolderFd(fd, JoinBeneath(base, parts, i))) return Failure(fd, errno);
      } else if (errno != EEXIST) {
        return Failure(fd, errno);
      }
      next = ::openat(fd, part, flags | O_NOFOLLOW);
    }
    if (next < 0) {
      int error = errno;
      // A link in the way shows as "not a folder": say what it is.
      struct stat st {};
      if (error == ENOTDIR && ::fstatat(fd, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) error = ELOOP;
      return Failure(fd, error);
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

bool SoundParts(const std::vector<std::string>& parts, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!SoundName(parts[i])) return false;
  return true;
}

}  // namespace

int OpenFolderBeneath(const std::string& base, const std::vector<std::string>& parts, size_t count, bool create,
                      std::vector<std::string>* created) {
  count = std::min(count, parts.size());
  if (base.empty() || !SoundParts(parts, count)) return Failure(-1, EINVAL);
  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -1 : Descend(fd, base, parts, count, create, created);
}

int OpenFolderBeneath(const TPinnedFolder& base, const std::string& name, const std::vector<std::string>& parts,
                      size_t count, bool create, std::vector<std::string>* created) {
  count = std::min(count, parts.size());
  if (!SoundParts(parts, count)) return Failure(-1, EINVAL);
  // A descriptor of its own for the way down; "." is the held folder itself,
  // whatever its name leads to by now.
  const int fd = ::openat(base.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -1 : Descend(fd, name, parts, count, create, created);
}

std::shared_ptr<TPinnedFolder> TPinnedFolder::Open(const std::string& base, const std::vector<std::string>& parts) {
  const int fd = OpenFolderBeneath(base, parts, parts.size(), false, nullptr);
  if (fd < 0) return nullptr;
  std::shared_ptr<TPinnedFolder> opened(new TPinnedFolder);
  opened->fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return nullptr;
  const std::string path = JoinBeneath(base, parts, parts.size());
  opened->path_ = path.back() == '/' ? path : path + "/";
  opened->device_ = st.st_dev;
  opened->inode_ = st.st_ino;
  return opened;
}

std::shared_ptr<TPinnedFolder> TPinnedFolder::Open(const std::string& folder) {
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  if (bare.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  if (bare == "/") return Open(bare, {});
  const size_t slash = bare.rfind('/');
  const std::string base = slash == std::string::npos ? "." : slash == 0 ? "/" : bare.substr(0, slash);
  std::shared_ptr<TPinnedFolder> opened = Open(base, {bare.substr(slash + 1)});
  if (opened) opened->path_ = bare + "/";  // as named
  return opened;
}

TPinnedFolder::~TPinnedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool TPinnedFolder::Sync() const { return SyncFolderFd(fd_, path_); }

bool TPinnedEntry::Open(const std::string& path) {
  Close();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    errno = EINVAL;
    return false;
  }
  std::shared_ptr<TPinnedFolder> folder = TPinnedFolder::Open(path.substr(0, slash + 1));
  return folder && Open(std::move(folder), path.substr(slash + 1));
}

bool TPinnedEntry::Open(std::shared_ptr<TPinnedFolder> folder, const std::string& name, uint64_t device,
                        uint64_t inode) {
  Close();
  removed_ = false;
  if (!folder || !SoundName(name)) {
    errno = EINVAL;
    return false;
  }
  folder_ = std::move(folder);
  name_ = name;
  entryFd_ = ::openat(folder_->Fd(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  int error = entryFd_ < 0 || ::fstat(entryFd_, &st) != 0 ? errno : 0;
  if (!error && (device != 0 || inode != 0) && (st.st_dev != device || st.st_ino != inode)) error = ESTALE;
  if (error) {
    Close();
    errno = error;
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  mode_ = st.st_mode;
  return true;
}

void TPinnedEntry::Close() {
  if (entryFd_ >= 0) ::close(entryFd_);
  entryFd_ = -1;
  folder_.reset();
}

const std::string& TPinnedEntry::Folder() const {
  static const std::string none;
  return folder_ ? folder_->Path() : none;
}

bool TPinnedEntry::Stat(struct stat& st) const {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  return ::fstat(entryFd_, &st) == 0;
}

bool TPinnedEntry::Same() const {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  struct stat st {};
  if (::fstatat(folder_->Fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (st.st_dev == device_ && st.st_ino == inode_) return true;
  errno = ESTALE;
  return false;
}

bool TPinnedEntry::AddOwnerWrite() {
  if (!Same()) return false;
  struct stat st {};
  if (::fstat(entryFd_, &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  if (FileFault(TFileCall::Chmod, Path())) return false;
  // A pinned (O_PATH) descriptor cannot be given to fchmod; its /proc link
  // reaches the same inode whatever happens to the name.
  const std::string self = "/proc/self/fd/" + std::to_string(entryFd_);
  if (::chmod(self.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return false;
  mode_ = st.st_mode | S_IWUSR;
  return true;
}

TFile TPinnedEntry::OpenPinnedFile(int flags) {
  if (!Same()) return TFile();
  if (!S_ISREG(mode_)) {
    errno = S_ISLNK(mode_) ? ELOOP : EINVAL;
    return TFile();
  }
  TFile file(::openat(folder_->Fd(), name_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (file.IsOpen() && (::fstat(file.Fd(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)) {
    file = TFile();
    errno = ESTALE;
  }
  return file;
}

TFile TPinnedEntry::OpenForReading() { return OpenPinnedFile(O_RDONLY); }

TFile TPinnedEntry::OpenForWriting(int flags) { return OpenPinnedFile(O_RDWR | flags); }

int TPinnedEntry::List(TFolderListing& listing) const {
  listing.Items.clear();
  if (!Same()) return errno;
  if (const int error = ListFolderAt(folder_->Fd(), name_, Path(), listing)) return error;
  if (listing.Device == device_ && listing.Inode == inode_) return 0;
  listing.Items.clear();
  return ESTALE;
}

bool TPinnedEntry::Rename(const std::string& newName) {
  if (!Same() || FileFault(TFileCall::Rename, Folder() + newName)) return false;
  const int fd = folder_->Fd();
  if (::renameat2(fd, name_.c_str(), fd, newName.c_str(), RENAME_NOREPLACE) != 0) return false;
  name_ = newName;
  return true;
}

bool TPinnedEntry::Remove() {
  if (removed_) return true;  // a retry after the folder sync failed
  if (!Same() || FileFault(TFileCall::Delete, Path())) return false;
  removed_ = ::unlinkat(folder_->Fd(), name_.c_str(), S_ISDIR(mode_) ? AT_REMOVEDIR : 0) == 0;
  return removed_;
}

bool TPinnedEntry::SyncFolder() {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  return folder_->Sync();
}
