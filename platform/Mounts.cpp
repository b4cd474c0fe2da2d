/*
 * Finds the mount holding a path by resolving the path with RealPath and scanning
 * /proc/self/mountinfo, whose lines ParseMountInfoLine splits into fields. It then answers
 * questions about that mount: a file size limit from its file system type, removability from /sys,
 * and free space from statvfs.
 */
#include "platform/Mounts.h"

#include "platform/Files.h"

#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Turns the three-digit octal escapes that mountinfo uses into bytes: "\040" becomes 4 * 8 = 32, a
// space. The first digit is limited to 0-3 so that the value fits in a byte.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool Under(const std::string& path, const std::string& mountPoint) {
  // Compares whole components: "/mnt" covers "/mnt" and "/mnt/a" but not "/mntx".
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

bool ReadFlag(const std::string& file) {
  std::ifstream in(file);
  int v = 0;
  // A missing or unreadable file counts as not removable.
  return (in >> v) && v == 1;
}

}  // namespace

bool ParseMountInfoLine(const std::string& line, TMountInfo& mount) {
  // id parent major:minor root mount-point options [optional...] - fstype source super-options
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  // The optional fields start at index 6 and end with a lone "-"; the file system type follows it,
  // and the super options come two fields later.
  size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  // Fewer than five fields, or no field after "-", means this is not a mount line.
  if (f.size() < 5 || dash + 1 >= f.size()) return false;
  unsigned major = 0, minor = 0;
  char colon = 0;
  std::istringstream dev(f[2]);
  if (!(dev >> major >> colon >> minor) || colon != ':') return false;
  mount.MountPoint = Unescape(f[4]);
  mount.Root = Unescape(f[3]);
  mount.FileSystem = f[dash + 1];
  // Missing super options give an empty string.
  mount.SuperOptions = dash + 3 < f.size() ? f[dash + 3] : std::string();
  mount.Major = major;
  mount.Minor = minor;
  return true;
}

bool MountOf(const std::string& path, TMountInfo& mount) {
  const std::string full = RealPath(path);
  if (full.empty()) return false;
  std::ifstream in("/proc/self/mountinfo");
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    TMountInfo m;
    if (!ParseMountInfoLine(line, m) || !Under(full, m.MountPoint)) continue;
    // The deepest mount point that covers the path wins; later lines mount over
    // earlier ones at the same point.
    if (!found || m.MountPoint.size() >= mount.MountPoint.size()) {
      mount = m;
      found = true;
    }
  }
  return found;
}

int64_t MaxFileSizeOn(const TMountInfo& mount) {
  // Every other file system gives -1.
  return mount.FileSystem == "vfat" || mount.FileSystem == "msdos" ? Fat32MaxFileSize : -1;
}

bool IsRemovable(const TMountInfo& mount) {
  const std::string dev =
      "/sys/dev/block/" + std::to_string(mount.Major) + ":" + std::to_string(mount.Minor);
  // A partition has no flag of its own; its disk is the folder above it.
  return ReadFlag(dev + "/removable") || ReadFlag(dev + "/../removable");
}

int64_t FreeSpace(const std::string& path) {
  struct statvfs vs {};
  if (::statvfs(path.c_str(), &vs) != 0) return -1;
  // f_bavail counts the blocks available to an unprivileged user, in units of f_frsize; the
  // product is capped at LLONG_MAX.
  const unsigned long long bytes = static_cast<unsigned long long>(vs.f_bavail) * vs.f_frsize;
  return bytes > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<int64_t>(bytes);
}
