/*
 * Wraps POSIX descriptors in TFile, which remembers whether it was written so that Close can fsync
 * before closing. Exact reads and writes are built on one retry loop, Transfer, which continues
 * after short transfers and EINTR. Every call that changes the disk first asks FileFault, which
 * consults a process-wide hook under a lock; a nonzero answer sets errno and makes the caller fail
 * without touching the disk. The remaining functions are thin stat, lstat and rename wrappers and
 * path-string helpers.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Empty until SetFileFaultHook installs one; it is read and replaced only under FaultLock.
TFileFaultHook FaultHook;
// Calls come from the worker threads too: the hook runs under this lock, one
// call at a time.
std::recursive_mutex FaultLock;
}  // namespace

void SetFileFaultHook(TFileFaultHook hook) {
  // The mutex is recursive, so a hook that itself calls a file function on the same thread locks
  // again instead of deadlocking.
  std::lock_guard<std::recursive_mutex> lock(FaultLock);
  FaultHook = std::move(hook);
}

bool FileFault(TFileCall call, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(FaultLock);
  if (!FaultHook) return false;
  // The hook's answer is an errno value: 0 lets the call through, and anything else, say EIO,
  // becomes errno and makes FileFault return true.
  const int error = FaultHook(call, name);
  if (error == 0) return false;
  errno = error;
  return true;
}

// The source is left closed and unwritten so that its destructor does not close the descriptor now
// owned here.
TFile::TFile(TFile&& other) noexcept : fd_(other.fd_), written_(other.written_) {
  other.fd_ = -1;
  other.written_ = false;
}

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed without a sync, as the destructor would close it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    written_ = other.written_;
    other.fd_ = -1;
    other.written_ = false;
  }
  return *this;
}

TFile::~TFile() {
  // Closes without syncing or reporting; only Close syncs a written file.
  if (fd_ >= 0) ::close(fd_);
}

bool TFile::Close() {
  if (fd_ < 0) return true;
  // A file never written skips the sync; an injected Sync fault skips fsync and keeps the hook's
  // errno.
  bool ok = !written_ || (!FileFault(TFileCall::Sync) && ::fsync(fd_) == 0);
  // The sync's errno is saved now because the close below may overwrite errno.
  int error = ok ? 0 : errno;
  // Linux releases the descriptor even when close reports an error, so it is
  // never retried.
  const bool injected = FileFault(TFileCall::Close);
  // An injected Close fault still lets the descriptor be closed below, so it is not kept open; the
  // hook's errno replaces any sync error.
  if (injected) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  ok = ok && !injected && error == 0;
  // The reported errno is the injected fault's if there was one, else the sync's, else close's
  // own; on success errno is left as it was.
  errno = error ? error : errno;
  // The object is closed either way, so a second Close returns true.
  fd_ = -1;
  written_ = false;
  return ok;
}

TFile OpenFile(const std::string& path, int mode, unsigned createMode) {
  int flags = O_CLOEXEC;
  // The low byte holds the access mode and the higher bits the options: ofCreate | ofNoFollow is
  // 0x102, giving O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW.
  switch (mode & 0xFF) {
    case ofRead: flags |= O_RDONLY; break;
    case ofReadWrite: flags |= O_RDWR; break;
    case ofCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case ofCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    default: errno = EINVAL; return TFile();
  }
  if (mode & ofNoFollow) flags |= O_NOFOLLOW;
  if (mode & ofWriteThrough) flags |= O_DSYNC;
  if (mode & ofNoWait) flags |= O_NONBLOCK;
  // Only modes that may create a file consult the Create fault, named by path, and they fail
  // before open is attempted.
  if ((flags & O_CREAT) && FileFault(TFileCall::Create, path)) return TFile();
  int fd;
  // Retried while a signal interrupts it.
  do {
    fd = ::open(path.c_str(), flags, createMode);
  } while (fd < 0 && errno == EINTR);
  // O_NONBLOCK only kept the open from waiting; it is cleared again so that reads and writes block
  // as usual.
  if (fd >= 0 && (mode & ofNoWait)) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
      // fcntl's errno is saved across close so that the caller sees why the open failed.
      const int error = errno;
      ::close(fd);
      errno = error;
      return TFile();
    }
  }
  return TFile(fd);
}

namespace {

// One loop for the four transfer helpers: position < 0 means the file position.
template <typename Step>
int64_t Transfer(size_t count, Step step) {
  // step moves bytes starting done bytes in and returns how many it moved. A 0 ends the loop
  // early, so the result can fall short of count: reading 10 bytes from a 4-byte file gives 4. Any
  // error other than EINTR gives -1, and the bytes moved before it are not reported.
  size_t done = 0;
  while (done < count) {
    const ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t ReadLoop(TFile& file, void* buffer, size_t count, int64_t position) {
  auto* p = static_cast<char*>(buffer);
  return Transfer(count, [&](size_t done) {
    // With a negative position, read advances the file position; otherwise pread reads at position
    // + done and leaves the file position alone.
    return position < 0 ? ::read(file.Fd(), p + done, count - done)
                        : ::pread(file.Fd(), p + done, count - done, position + static_cast<off_t>(done));
  });
}

// Bytes handed to one write call at most. A larger write lets the file system
// fill large page-cache folios at once, and on machines whose free memory goes
// back to a hypervisor those come from memory it must first hand out again:
// writes of a few MiB then ran several times slower than the same bytes in
// steps of this size.
constexpr size_t WriteStep = 256 << 10;

bool WriteLoop(TFile& file, const void* buffer, size_t count, int64_t position) {
  if (!file.IsOpen()) {
    errno = EBADF;
    return false;
  }
  // Marked before writing, so even a write that fails part way is synced and reported by Close.
  file.MarkWritten();
  // An injected Write fault fails before any byte is written.
  if (FileFault(TFileCall::Write)) return false;
  const auto* p = static_cast<const char*>(buffer);
  const int64_t done = Transfer(count, [&](size_t done) {
    // Each call moves at most WriteStep bytes: 600 KiB goes out as 256, 256 and 88 KiB.
    const size_t n = std::min(count - done, WriteStep);
    return position < 0 ? ::write(file.Fd(), p + done, n)
                        : ::pwrite(file.Fd(), p + done, n, position + static_cast<off_t>(done));
  });
  // A short total with no error means write returned 0; ENOSPC gives the caller an errno to
  // report.
  if (done >= 0 && static_cast<size_t>(done) < count) errno = ENOSPC;  // write returned 0
  return done == static_cast<int64_t>(count);
}

}  // namespace

namespace {

// A file that ends early is no system error: errno 0 then.
bool WholeRead(int64_t done, size_t count) {
  if (done >= 0 && static_cast<size_t>(done) < count) errno = 0;
  // A -1 from the loop keeps the errno of the failing read.
  return done == static_cast<int64_t>(count);
}

}  // namespace

bool ReadExactly(TFile& file, void* buffer, size_t count) { return WholeRead(ReadLoop(file, buffer, count, -1), count); }

// A short count at the end of the file is returned as is, not treated as an error.
int64_t ReadUpTo(TFile& file, void* buffer, size_t count) { return ReadLoop(file, buffer, count, -1); }

bool WriteExactly(TFile& file, const void* buffer, size_t count) { return WriteLoop(file, buffer, count, -1); }

bool ReadExactlyAt(TFile& file, void* buffer, size_t count, int64_t position) {
  // A negative position is refused here because ReadLoop would take it to mean the file position.
  return position >= 0 && WholeRead(ReadLoop(file, buffer, count, position), count);
}

bool WriteExactlyAt(TFile& file, const void* buffer, size_t count, int64_t position) {
  return position >= 0 && WriteLoop(file, buffer, count, position);
}

bool SeekFile(TFile& file, int64_t position) {
  // lseek returns the new offset, so any other result, -1 included, is a failure.
  return position >= 0 && ::lseek(file.Fd(), position, SEEK_SET) == position;
}

int64_t FilePosition(TFile& file) {
  const off_t p = ::lseek(file.Fd(), 0, SEEK_CUR);
  return p < 0 ? -1 : p;
}

int64_t FileSize(TFile& file) {
  struct stat st {};
  return ::fstat(file.Fd(), &st) == 0 ? st.st_size : -1;
}

bool IsRegularFile(TFile& file) {
  struct stat st {};
  return ::fstat(file.Fd(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SetFileLength(TFile& file, int64_t length) {
  if (length < 0) return false;
  int rc;
  do {
    rc = ::ftruncate(file.Fd(), length);
  } while (rc < 0 && errno == EINTR);
  // A length change counts as a write, so Close will sync it.
  if (rc == 0) file.MarkWritten();
  return rc == 0;
}

bool SetEndOfFile(TFile& file) {
  const int64_t p = FilePosition(file);
  return p >= 0 && SetFileLength(file, p);
}

// The written flag is not cleared here; Close syncs again unless MarkSynced is called.
bool SyncFile(TFile& file) { return !FileFault(TFileCall::Sync) && ::fsync(file.Fd()) == 0; }

void StartWriteBack(TFile& file) {
  // Offset 0 with length 0 covers the whole file. The result is ignored, and a file that is not
  // open is skipped.
  if (file.IsOpen()) ::sync_file_range(file.Fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat is used, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

bool DeleteFile(const std::string& path) { return !FileFault(TFileCall::Delete, path) && ::unlink(path.c_str()) == 0; }

bool CreateFolder(const std::string& path, unsigned mode) {
  return !FileFault(TFileCall::MakeFolder, path) && ::mkdir(path.c_str(), mode) == 0;
}

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  // The fault is named by the target, to.
  return !FileFault(TFileCall::Rename, to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the kernel refuse an existing target atomically; relative paths are
  // taken from the current folder.
  return !FileFault(TFileCall::Rename, to) &&
         ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Both names must be statable. Links are followed, so a link and its target count as the same
  // file.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

namespace {

// lstat of what path names itself: '/' at the end would follow a link.
bool StatEntry(const std::string& path, struct stat& st) {
  // Trailing slashes are stripped but a lone "/" is kept: "/a/link//" is looked at as "/a/link".
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  return ::lstat(bare.c_str(), &st) == 0;
}

}  // namespace

bool EntryIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat st {};
  if (!StatEntry(path, st)) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return StatEntry(path, st) && S_ISLNK(st.st_mode);
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = SyncFolderFd(fd, folder);
  // The sync's errno survives the close, so the caller sees why the sync failed.
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool SyncFolderFd(int folderFd, const std::string& folder) {
  if (FileFault(TFileCall::SyncFolder, folder)) return false;
  return ::fsync(folderFd) == 0;
}

std::string FullPath(const std::string& path) {
  // Empty and absolute paths are returned unchanged, as is any path when the current folder cannot
  // be read.
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  std::string full = cwd;
  // The root folder already ends in '/': "a" in "/" gives "/a", and in "/home" gives "/home/a".
  if (full.back() != '/') full += '/';
  return full + path;
}

std::string RealPath(const std::string& path) {
  // With a null buffer, realpath allocates the result with malloc, which is freed below.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string full(real);
  std::free(real);
  return full;
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A name right under the root keeps "/" as its folder rather than "".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  // A path ending in '/' gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const std::string f = FolderWithoutSlash(folder);
  // Trailing slashes are removed first, so "/a//" + "b" gives "/a/b", and the root alone gives
  // "/b" rather than "//b".
  return f == "/" ? "/" + name : f + "/" + name;
}

std::string FolderWithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Read from /proc: setting it to read it would change it, for a moment, for
// every thread.
mode_t CurrentUmask() {
  // "e" opens the stream close-on-exec, a glibc extension.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    // The "Umask:" line holds the mask in octal, scanned with %o; lines before it are skipped.
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mask & 0777;
  }
  // This is the fallback when /proc cannot be read or has no Umask line: umask sets 022 and
  // returns the old mask, and the second call restores it.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
