// Listing one folder: names with what they are and, for files, their sizes.
// Nothing is followed: a symbolic link is reported as a link, whatever it
// points to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum class TItemType : uint8_t {
  File,    // regular file
  Folder,  // directory (never reached through a link)
  Link,    // symbolic link
  Fifo,
  Socket,
  Device,  // character or block device
  Other,   // anything else
};

// What an item is, for messages: "file", "folder", "symbolic link", "FIFO",
// "socket", "device", "special file".
const char* ItemTypeText(TItemType type);
// The type of an item of mode (st_mode, from a look that follows no link).
TItemType ItemTypeOf(mode_t mode);
// An error number of the program's own, beyond the system's (which have
// none for it), that says an item of type stands in the way (a FIFO, socket,
// device or other special file where an output is to be): it travels in
// errno like one of the system's, and ItemInTheWay reads it back.
int InTheWayError(TItemType type);
// The type InTheWayError gave error for; false for every other error.
bool ItemInTheWay(int error, TItemType& type);
// What path names, not followed if it is a link; false when nothing can be
// looked at there.
bool ItemTypeAt(const std::string& path, TItemType& type);

struct TFolderItem {
  std::string Name;  // no '/'; "." and ".." are never listed
  TItemType Type = TItemType::Other;
  int64_t Size = 0;  // bytes of a regular file, else 0
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

struct TFolderListing {
  uint64_t Device = 0;  // identity of the listed folder itself
  uint64_t Inode = 0;
  std::vector<TFolderItem> Items;  // in the order the file system returns them
};

// Lists folder (an empty path means the root "/"). Hidden names are included.
// An item that vanishes while the folder is read is left out. Returns 0, or the
// errno of the failure (the folder cannot be opened or read, an item in it
// cannot be looked at, ENOMEM); on failure listing.Items is empty.
int ListFolder(const std::string& folder, TFolderListing& listing);
// The same for the folder name in the open folder at (name not followed if it
// is a link); path names it for the fault seam.
int ListFolderAt(int at, const std::string& name, const std::string& path, TFolderListing& listing);
