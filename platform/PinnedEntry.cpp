#include "platform/PinnedEntry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<TPinnedFolder> TPinnedFolder::Open(const std::string& folder) {
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  if (bare.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  std::shared_ptr<TPinnedFolder> opened(new TPinnedFolder);
  // Without its '/': a trailing '/' would follow a link.
  opened->fd_ = ::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened->fd_ < 0) return nullptr;
  struct stat st {};
  if (::fstat(opened->fd_, &st) != 0) return nullptr;
  opened->path_ = bare == "/" ? bare : bare + "/";
  opened->device_ = st.st_dev;
  opened->inode_ = st.st_ino;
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

bool TPinnedEntry::Open(std::shared_ptr<TPinnedFolder> folder, const std::string& name) {
  Close();
  removed_ = false;
  if (!folder || name.empty() || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  folder_ = std::move(folder);
  name_ = name;
  entryFd_ = ::openat(folder_->Fd(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (entryFd_ < 0 || ::fstat(entryFd_, &st) != 0) {
    const int error = errno;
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

TFile TPinnedEntry::OpenForWriting(int flags) {
  if (!Same()) return TFile();
  if (!S_ISREG(mode_)) {
    errno = S_ISLNK(mode_) ? ELOOP : EINVAL;
    return TFile();
  }
  TFile file(::openat(folder_->Fd(), name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | flags));
  struct stat st {};
  if (file.IsOpen() && (::fstat(file.Fd(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)) {
    file = TFile();
    errno = ESTALE;
  }
  return file;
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
