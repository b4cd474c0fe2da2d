#include "platform/PinnedEntry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TPinnedEntry::Open(const std::string& path) {
  Close();
  removed_ = false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    errno = EINVAL;
    return false;
  }
  folder_ = path.substr(0, slash + 1);
  name_ = path.substr(slash + 1);
  // Without its '/': a trailing '/' would follow a link.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd_ < 0) return false;
  entryFd_ = ::openat(dirFd_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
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
  if (dirFd_ >= 0) ::close(dirFd_);
  entryFd_ = dirFd_ = -1;
}

bool TPinnedEntry::Same() const {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  struct stat st {};
  if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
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
  TFile file(::openat(dirFd_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | flags));
  struct stat st {};
  if (file.IsOpen() && (::fstat(file.Fd(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)) {
    file = TFile();
    errno = ESTALE;
  }
  return file;
}

bool TPinnedEntry::Rename(const std::string& newName) {
  if (!Same() || FileFault(TFileCall::Rename, folder_ + newName)) return false;
  if (::renameat2(dirFd_, name_.c_str(), dirFd_, newName.c_str(), RENAME_NOREPLACE) != 0) return false;
  name_ = newName;
  return true;
}

bool TPinnedEntry::Remove() {
  if (removed_) return true;  // a retry after the folder sync failed
  if (!Same() || FileFault(TFileCall::Delete, Path())) return false;
  removed_ = ::unlinkat(dirFd_, name_.c_str(), S_ISDIR(mode_) ? AT_REMOVEDIR : 0) == 0;
  return removed_;
}

bool TPinnedEntry::SyncFolder() { return IsOpen() && SyncFolderFd(dirFd_, folder_); }
