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

TItemType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return TItemType::File;
  if (S_ISDIR(mode)) return TItemType::Folder;
  if (S_ISLNK(mode)) return TItemType::Link;
  return TItemType::Other;
}

struct TDirCloser {
  DIR* dir;
  ~TDirCloser() { if (dir) closedir(dir); }
};

}  // namespace

int ListFolder(const std::string& folder, TFolderListing& listing) {
  listing.Items.clear();
  const char* path = folder.empty() ? "/" : folder.c_str();
  if (FileFault(TFileCall::ListFolder, path)) return errno;
  // O_NOFOLLOW: a folder that was swapped for a link after it was listed as a
  // folder is not entered.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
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
    for (;;) {
      errno = 0;
      const dirent* de = readdir(dir);
      if (!de) {
        if (errno == 0) break;
        const int err = errno;
        listing.Items.clear();
        return err;
      }
      if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
      if (fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      TFolderItem item;
      item.Name = de->d_name;
      item.Type = TypeOf(st.st_mode);
      item.Size = item.Type == TItemType::File ? static_cast<int64_t>(st.st_size) : 0;
      item.Device = st.st_dev;
      item.Inode = st.st_ino;
      listing.Items.push_back(std::move(item));
    }
  } catch (const std::bad_alloc&) {
    listing.Items.clear();
    return ENOMEM;
  }
  return 0;
}
