/*
 * Finds the running program's file through the /proc/self/exe link, and its folder unless a test
 * set one.
 */
#include "platform/ProgramPath.h"

#include <unistd.h>

#include <vector>

std::string ProgramFilePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink adds no terminator and silently cuts a long target, so a result that fills the
    // buffer is read again with the buffer doubled (4096, 8192, ...).
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

namespace {
std::string& FolderGiven() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetProgramFolder(const std::string& folder) { FolderGiven() = folder; }

std::string ProgramFolder() {
  if (!FolderGiven().empty()) return FolderGiven();
  const std::string path = ProgramFilePath();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
