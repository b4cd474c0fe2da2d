/*
 * Maps POSIX permission bits to and from the archive attribute word. Every path call uses lstat,
 * so links are described rather than followed.
 */
#include "platform/Attributes.h"

#include <sys/stat.h>

int32_t GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return AttributesOfMode(st.st_mode);
}

int32_t AttributesOfMode(uint32_t mode) {
  int32_t attrs = faArchive;
  if (S_ISDIR(mode)) attrs |= faDirectory;
  // Only the owner's write bit decides read-only; the group and other bits are ignored.
  if (!(mode & S_IWUSR)) attrs |= faReadOnly;
  return attrs;
}

bool SetFileAttributes(const std::string& path, int32_t attrs) {
  if (attrs == -1) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  // A folder reports success without any change.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attrs & faReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // chmod runs only when the mode actually changes.
  return mode == (st.st_mode & 07777) || ::chmod(path.c_str(), mode) == 0;
}

void ClearReadOnlyAttribute(const std::string& path) {
  const int32_t attrs = GetFileAttributes(path);
  // attrs > 0 excludes the -1 of an unreadable path. faArchive alone gives the owner write
  // permission back.
  if (attrs > 0 && (attrs & (faReadOnly | faHidden | faSystem))) SetFileAttributes(path, faArchive);
}

int32_t GetPermissionBits(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int32_t>(st.st_mode & 0777) : -1;
}

bool SetPermissionBits(const std::string& path, int32_t bits) {
  struct stat st {};
  if (bits < 0 || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::chmod(path.c_str(), static_cast<mode_t>(bits & 0777)) == 0;
}
