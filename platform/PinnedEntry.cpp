#include "platform/PinnedEntry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// As many links as the system follows on one path.
constexpr int MaxLinks = 40;

// One step down from the open folder fd (named parent, left open) to its
// entry part, whose full path is path: opened without following a link, made when
// missing and the way creates (with mode() less the umask), shown to the
// way's check unless made here. The folder's descriptor, or -1 with errno.
int StepDown(int fd, const std::string& parent, const std::string& part, const std::string& path,
             const TBeneathWay& way, const std::function<mode_t()>& mode) {
  constexpr int flags = FolderFlags | O_NOFOLLOW;
  int next = ::openat(fd, part.c_str(), flags);
  bool made = false;
  if (next < 0 && errno == ENOENT && way.Create) {
    if (!FileFault(TFileCall::MakeFolder, path) && ::mkdirat(fd, part.c_str(), mode()) == 0) {
      made = true;
      if (way.Created) way.Created->push_back(path);
      // Sync point: the new folder is recorded in its parent.
      if (!SyncFolderFd(fd, parent)) return -1;
    } else if (errno != EEXIST) {
      return -1;
    }
    next = ::openat(fd, part.c_str(), flags);
  }
  if (next < 0) {
    int error = errno;
    // A link in the way shows as "not a folder": say what it is.
    struct stat st {};
    if (error == ENOTDIR && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      error = ELOOP;
    return Failure(-1, error);
  }
  if (!made && way.Check && !way.Check(next, path)) return Failure(next, EPERM);
  return next;
}

// The mode a folder made at parts[0..count) takes: that of the folder at the
// same place below like, the owner's own bits kept (the run writes into it)
// and nothing but permission bits; 0777 without like, 0700 when that folder
// cannot be looked at. The umask applies as the folder is made.
mode_t MadeFolderMode(const std::string& like, const std::vector<std::string>& parts, size_t count) {
  if (like.empty()) return 0777;
  const int fd = OpenFolderBeneath(like, parts, count, false, nullptr);
  struct stat st {};
  const bool seen = fd >= 0 && ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  return seen ? (st.st_mode & 0777) | S_IRWXU : S_IRWXU;
}

// Goes down from fd (an open folder named base, given up here) through the
// first count parts, as OpenFolderBeneath says.
int Descend(int fd, const std::string& base, const std::vector<std::string>& parts, size_t count,
            const TBeneathWay& way) {
  for (size_t i = 0; i < count; ++i) {
    const int next = StepDown(fd, JoinBeneath(base, parts, i), parts[i], JoinBeneath(base, parts, i + 1), way,
                              [&] { return MadeFolderMode(way.Like, parts, i + 1); });
    if (next < 0) return Failure(fd, errno);
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Opens the full path base from "/", one component at a time (as Descend,
// missing ones made with 0777 less the umask), each folder shown to the
// way's check; a link on the way is followed, its target gone the same way,
// only when the way's Follow agrees.
int OpenFromRoot(const std::string& base, const TBeneathWay& way) {
  // The components still to go, empty ones and "." among them.
  std::deque<std::string> rest;
  const auto put = [&rest](const std::string& path) {
    std::deque<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
      const size_t cut = std::min(path.find('/', at), path.size());
      parts.push_back(path.substr(at, cut - at));
      at = cut + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
  };
  put(base);
  // The folders open so far, "/" first, with their paths.
  std::vector<std::pair<int, std::string>> folders;
  const auto fail = [&folders](int error) {
    for (const auto& [fd, path] : folders) ::close(fd);
    errno = error;
    return -1;
  };
  const int root = ::open("/", FolderFlags);
  if (root < 0) return -1;
  folders.emplace_back(root, "/");
  if (way.Check && !way.Check(root, "/")) return fail(EPERM);
  const auto backTo = [&folders](size_t depth) {
    for (; folders.size() > depth; folders.pop_back()) ::close(folders.back().first);
  };
  for (int links = 0; !rest.empty();) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      backTo(std::max<size_t>(folders.size() - 1, 1));
      continue;
    }
    const int fd = folders.back().first;
    const std::string path = JoinBeneath(folders.back().second, {part}, 1);
    // The link looked at is the one read: both through one descriptor.
    const int node = ::openat(fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (node >= 0 && ::fstat(node, &st) == 0 && S_ISLNK(st.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(node, "", target.data(), target.size());
      const int error = errno;
      ::close(node);
      if (++links > MaxLinks) return fail(ELOOP);
      if (!way.Follow(st, path)) return fail(EPERM);
      if (n <= 0 || n >= PATH_MAX) return fail(n < 0 ? error : n == 0 ? ENOENT : ENAMETOOLONG);
      target.resize(static_cast<size_t>(n));
      if (target.starts_with('/')) backTo(1);
      put(target);
      continue;
    }
    if (node >= 0) ::close(node);
    const int next = StepDown(fd, folders.back().second, part, path, way, [] { return mode_t{0777}; });
    if (next < 0) return fail(errno);
    folders.emplace_back(next, path);
  }
  const int fd = folders.back().first;
  folders.pop_back();
  backTo(0);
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
  TBeneathWay way;
  way.Create = create;
  way.Created = created;
  return OpenFolderBeneath(base, parts, count, way);
}

int OpenFolderBeneath(const std::string& base, const std::vector<std::string>& parts, size_t count,
                      const TBeneathWay& way) {
  count = std::min(count, parts.size());
  if (base.empty() || !SoundParts(parts, count) || (way.Follow && !base.starts_with('/')))
    return Failure(-1, EINVAL);
  const int fd = way.Follow ? OpenFromRoot(base, way) : ::open(base.c_str(), FolderFlags);
  return fd < 0 ? -1 : Descend(fd, base, parts, count, way);
}

int OpenFolderBeneath(const TPinnedFolder& base, const std::string& name, const std::vector<std::string>& parts,
                      size_t count, bool create, std::vector<std::string>* created) {
  TBeneathWay way;
  way.Create = create;
  way.Created = created;
  return OpenFolderBeneath(base, name, parts, count, way);
}

int OpenFolderBeneath(const TPinnedFolder& base, const std::string& name, const std::vector<std::string>& parts,
                      size_t count, const TBeneathWay& way) {
  count = std::min(count, parts.size());
  if (!SoundParts(parts, count)) return Failure(-1, EINVAL);
  // A descriptor of its own for the way down; "." is the held folder itself,
  // whatever its name leads to by now.
  const int fd = ::openat(base.Fd(), ".", FolderFlags);
  return fd < 0 ? -1 : Descend(fd, name, parts, count, way);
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
