#include "tests/platform/PlantedPlugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// Runs when the library is loaded, before Qt looks at what it holds.
__attribute__((constructor)) void MarkLoaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&MarkLoaded), &info) == 0 || !info.dli_fname) return;
  const std::string marker = std::string(info.dli_fname) + ".loaded";
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace
