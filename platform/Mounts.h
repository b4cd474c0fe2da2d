// The mount that holds a path: its mount point and file-system type, the
// largest file it can hold, whether its device is removable, and free space.
#pragma once

#include <cstdint>
#include <string>

struct TMountInfo {
  std::string MountPoint;  // e.g. "/media/stick"
  std::string FileSystem;  // e.g. "ext4", "vfat"
  unsigned Major = 0;      // device numbers of the mounted file system
  unsigned Minor = 0;
  std::string Root;          // the folder of the file system mounted there
  std::string SuperOptions;  // the file system's own options, e.g. "rw,cpu,cpuacct"
};

// Largest file on a FAT32 file system ("vfat", "msdos").
constexpr int64_t Fat32MaxFileSize = 4294967295LL;

// Finds the mount holding path (which must exist); false when none is found.
bool MountOf(const std::string& path, TMountInfo& mount);
// Fat32MaxFileSize on "vfat"/"msdos", -1 (no limit) elsewhere or when unknown.
int64_t MaxFileSizeOn(const TMountInfo& mount);
// True when the block device under the mount says it is removable.
bool IsRemovable(const TMountInfo& mount);
// Bytes an unprivileged user may still write under path; -1 on failure.
int64_t FreeSpace(const std::string& path);

// Parses one line of /proc/self/mountinfo (octal escapes such as "\040" are
// decoded); false for a line that does not have the expected fields.
bool ParseMountInfoLine(const std::string& line, TMountInfo& mount);
