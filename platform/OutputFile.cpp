#include "platform/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int TempNameTries = 1000;
bool UnnamedAllowed = true;

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Errors that mean the file system (or kernel) has no unnamed files.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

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

bool TOutputFile::Create(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Create(fd, folder);
  TKeepErrno keep;
  ::close(fd);
  return ok;
}

bool TOutputFile::Create(int folderFd, const std::string& folder) {
  Discard();
  leftBehind_.clear();
  Leftovers.clear();
  placed_ = false;
  dirFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (dirFd_ < 0) return false;
  folder_ = folder;
  if (FileFault(TFileCall::Create, Joined(folder_, ""))) {
    TKeepErrno keep;
    Discard();
    return false;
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
      return true;
    }
    if (errno != EEXIST) break;
    // Nothing of this run has that name: an earlier run that was killed left it.
    struct stat st {};
    if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      Leftovers.push_back(Joined(folder_, name));
  }
  TKeepErrno keep;
  Discard();
  return false;
}

bool TOutputFile::Restart() { return SetFileLength(File, 0) && SeekFile(File, 0); }

bool TOutputFile::Commit(const std::string& name, mode_t mode, bool replace) {
  if (!File.IsOpen() || dirFd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Its final mode on the descriptor, never by name: the name could by now
  // lead somewhere else.
  if (FileFault(TFileCall::Chmod) || ::fchmod(File.Fd(), mode & 07777) != 0) return false;
  // Sync point: the content is on disk before it gets its name.
  if (!SyncFile(File)) return false;
  File.MarkSynced();

  const std::string target = Joined(folder_, name);
  if (tempName_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(File.Fd());
    bool linked = !FileFault(TFileCall::Link, target) &&
                  ::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && errno == EEXIST && replace) {
      // A name of its own first, then over the old file in one step.
      for (int i = 0; i < TempNameTries && !linked; ++i) {
        std::string temp = OutputTempPrefix + std::to_string(i) + ".tmp";
        linked = ::linkat(AT_FDCWD, self.c_str(), dirFd_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (linked) tempName_ = std::move(temp);
        else if (errno != EEXIST) return false;
      }
      if (!linked) return false;
      linked = false;
    } else if (!linked) {
      return false;
    }
    if (linked) placed_ = true;
  }
  if (!placed_) {
    if (!tempName_.empty() && !File.Close()) return false;
    bool moved = !FileFault(TFileCall::Rename, target);
    if (moved)
      moved = replace ? ::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) == 0
                      : ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved) return false;
    placed_ = true;
    tempName_.clear();
  }
  bool ok = File.Close();
  // Sync point: the new name is on disk.
  ok = SyncFolderFd(dirFd_, folder_) && ok;
  TKeepErrno keep;
  ::close(dirFd_);
  dirFd_ = -1;
  return ok;
}

bool TOutputFile::Discard() {
  TKeepErrno keep;
  File.MarkSynced();  // nothing of it is kept: no need to sync
  File.Close();
  bool ok = true;
  if (dirFd_ >= 0) {
    if (!placed_ && !tempName_.empty()) {
      const std::string path = Joined(folder_, tempName_);
      if (FileFault(TFileCall::Delete, path) || ::unlinkat(dirFd_, tempName_.c_str(), 0) != 0) {
        leftBehind_ = path;
        ok = false;
      }
    }
    ::close(dirFd_);
  }
  dirFd_ = -1;
  tempName_.clear();
  return ok;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return 0666 & ~mask;
}

void SetUnnamedOutputAllowed(bool allowed) { UnnamedAllowed = allowed; }
