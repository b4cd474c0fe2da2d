// Links and special files in a test tree: what the folder walk leaves out.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

struct TLeftOutItem {
  std::string Name;
  std::string Kind;  // as messages say it: "symbolic link", "FIFO", "socket", "device"
};

// A socket bound at path (left behind when its descriptor closes). The
// folder is reached through a descriptor, so a long path fits the address.
inline bool MakeSocket(const std::string& path) {
  const size_t slash = path.rfind('/');
  const int folder = ::open(path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const std::string via = "/proc/self/fd/" + std::to_string(folder) + "/" + path.substr(slash + 1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  bool made = false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && via.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, via.c_str(), via.size() + 1);
    made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  if (fd >= 0) ::close(fd);
  ::close(folder);
  return made;
}

// Makes at path an item of kind, as messages name it: "file", "folder",
// "symbolic link" (to nothing), "FIFO", "socket" or "device" (with the
// numbers of /dev/null, only where the test may make one); false when it
// could not.
inline bool MakeItemOfKind(const std::string& path, const std::string& kind) {
  if (kind == "file") {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd >= 0 && ::close(fd) == 0;
  }
  if (kind == "folder") return ::mkdir(path.c_str(), 0700) == 0;
  if (kind == "symbolic link") return ::symlink("nowhere", path.c_str()) == 0;
  if (kind == "FIFO") return ::mkfifo(path.c_str(), 0600) == 0;
  if (kind == "socket") return MakeSocket(path);
  if (kind == "device") return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  return false;
}

// What can stand under an output's name and is never replaced, and the
// reason the messages give after the output's name.
struct TInTheWay {
  const char* kind;  // as MakeItemOfKind makes it
  const char* reason;
};
inline const TInTheWay InTheWay[] = {
    {"folder", " (Is a directory)"},
    {"symbolic link", " (a symbolic link is in the way: links are not followed)"},
    {"FIFO", " (a FIFO is in the way: FIFOs are not replaced)"},
    {"socket", " (a socket is in the way: sockets are not replaced)"},
    {"device", " (a device is in the way: devices are not replaced)"},
};

// Makes in folder a link to the file fileTarget ("flink"), a link to the
// folder folderTarget ("dlink"), a FIFO ("fifo"), a socket ("sock") and,
// where the test may make one, a device with the numbers of /dev/null
// ("dev"). Returns what it made; empty when something could not be made.
inline std::vector<TLeftOutItem> MakeLeftOutItems(const std::string& folder, const std::string& fileTarget,
                                                  const std::string& folderTarget) {
  std::vector<TLeftOutItem> made = {
      {"flink", "symbolic link"}, {"dlink", "symbolic link"}, {"fifo", "FIFO"}, {"sock", "socket"}};
  if (::symlink(fileTarget.c_str(), (folder + "/flink").c_str()) != 0 ||
      ::symlink(folderTarget.c_str(), (folder + "/dlink").c_str()) != 0 ||
      !MakeItemOfKind(folder + "/fifo", "FIFO") || !MakeItemOfKind(folder + "/sock", "socket"))
    return {};
  if (MakeItemOfKind(folder + "/dev", "device")) made.push_back({"dev", "device"});
  return made;
}
