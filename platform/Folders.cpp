/*
 * Lists one folder through an opened descriptor. ListFolder and ListFolderAt open it with
 * O_NOFOLLOW, and ListOpenFolder reads its entries and lstats each one relative to that
 * descriptor, asking the fault hook first for the folder and then for each item. Also maps st_mode
 * to TItemType, and encodes an item type that stands in the way as an errno value above the
 * system's.
 */
#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/Files.h"

namespace {

// Far above the error numbers of the system.
constexpr int InTheWayErrors = 0x10000;

// closedir also closes the descriptor that fdopendir took over, so once the DIR exists the fd is
// never closed separately.
struct TDirCloser {
  DIR* dir;
  ~TDirCloser() { if (dir) closedir(dir); }
};

// Lists the folder open at fd (taken over and closed); folder names it.
int ListOpenFolder(int fd, const std::string& folder, TFolderListing& listing) {
  DIR* dir = fdopendir(fd);
  // Until fdopendir succeeds, the descriptor is still this function's to close.
  if (!dir) {
    const int err = errno;
    close(fd);
    return err;
  }
  TDirCloser closer{dir};
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  listing.Device = st.st_dev;
  listing.Inode = st.st_ino;
  try {
    // The items' full paths, for the fault seam.
    std::string item = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    const size_t prefix = item.size();
    for (;;) {
      // errno is cleared so that a null from readdir can tell the end of the folder from a
      // failure.
      errno = 0;
      const dirent* de = readdir(dir);
      if (!de) {
        if (errno == 0) break;
        const int err = errno;
        listing.Items.clear();
        return err;
      }
      if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
      // Only the part after the folder's prefix is replaced; an empty folder gives items named
      // "/name".
      item.resize(prefix);
      item += de->d_name;
      // fstatat relative to fd looks in the folder actually opened, even if its path has since
      // been replaced, and AT_SYMLINK_NOFOLLOW reports a link itself. An injected ListItem fault
      // that answers ENOENT is skipped like a vanished item.
      if (FileFault(TFileCall::ListItem, item) || fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // An item that vanished since the folder was read is not there any
        // more; any other failure leaves the listing incomplete.
        if (errno == ENOENT) continue;
        const int err = errno;
        listing.Items.clear();
        return err;
      }
      TFolderItem found;
      found.Name = de->d_name;
      found.Type = ItemTypeOf(st.st_mode);
      // Size stays 0 for anything but a regular file.
      found.Size = found.Type == TItemType::File ? static_cast<int64_t>(st.st_size) : 0;
      found.Device = st.st_dev;
      found.Inode = st.st_ino;
      listing.Items.push_back(std::move(found));
    }
  } catch (const std::bad_alloc&) {
    listing.Items.clear();
    return ENOMEM;
  }
  return 0;
}

}  // namespace

TItemType ItemTypeOf(mode_t mode) {
  if (S_ISREG(mode)) return TItemType::File;
  if (S_ISDIR(mode)) return TItemType::Folder;
  if (S_ISLNK(mode)) return TItemType::Link;
  if (S_ISFIFO(mode)) return TItemType::Fifo;
  if (S_ISSOCK(mode)) return TItemType::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return TItemType::Device;
  return TItemType::Other;
}

const char* ItemTypeText(TItemType type) {
  switch (type) {
    case TItemType::File: return "file";
    case TItemType::Folder: return "folder";
    case TItemType::Link: return "symbolic link";
    case TItemType::Fifo: return "FIFO";
    case TItemType::Socket: return "socket";
    case TItemType::Device: return "device";
    default: return "special file";
  }
}

// For example, a FIFO, the fourth type (index 3), gives 0x10000 + 3.
int InTheWayError(TItemType type) { return InTheWayErrors + static_cast<int>(type); }

bool ItemInTheWay(int error, TItemType& type) {
  // Only values InTheWayError can produce, 0x10000 through 0x10000 + Other, are recognized.
  if (error < InTheWayErrors || error > InTheWayErrors + static_cast<int>(TItemType::Other)) return false;
  type = static_cast<TItemType>(error - InTheWayErrors);
  return true;
}

bool ItemTypeAt(const std::string& path, TItemType& type) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  type = ItemTypeOf(st.st_mode);
  return true;
}

int ListFolder(const std::string& folder, TFolderListing& listing) {
  listing.Items.clear();
  // An empty folder opens the root; the items are then named "/name".
  const char* path = folder.empty() ? "/" : folder.c_str();
  if (FileFault(TFileCall::ListFolder, path)) return errno;
  // O_NOFOLLOW: a folder that was swapped for a link after it was listed as a
  // folder is not entered.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  return ListOpenFolder(fd, folder, listing);
}

int ListFolderAt(int at, const std::string& name, const std::string& path, TFolderListing& listing) {
  listing.Items.clear();
  if (FileFault(TFileCall::ListFolder, path)) return errno;
  // name is resolved relative to the descriptor at and refused if it is a link.
  const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  return ListOpenFolder(fd, path, listing);
}
