#include "platform/AddressSpace.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<int64_t> GivenRoom{-2};

// The soft limit of resource; -1 when there is none.
int64_t Limit(int resource) {
  struct rlimit limit {};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
}

// Pages mapped in all and pages of data and stacks, as /proc/self/statm
// gives them; false when it cannot be read.
bool MappedPages(int64_t& all, int64_t& data) {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return false;
  long long size = 0, resident = 0, shared = 0, text = 0, library = 0, dataAndStack = 0;
  const bool read = std::fscanf(statm, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared, &text, &library,
                                &dataAndStack) == 6;
  std::fclose(statm);
  all = size;
  data = dataAndStack;
  return read;
}

}  // namespace

int64_t AddressSpaceRoom() {
  if (const int64_t given = GivenRoom.load(); given >= -1) return given;
  const int64_t total = Limit(RLIMIT_AS), data = Limit(RLIMIT_DATA);
  if (total < 0 && data < 0) return -1;
  int64_t allPages = 0, dataPages = 0;
  // Mappings that cannot be counted leave no room to be sure of.
  if (!MappedPages(allPages, dataPages)) return 0;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  int64_t room = INT64_MAX;
  if (total >= 0) room = std::min(room, total - allPages * page);
  if (data >= 0) room = std::min(room, data - dataPages * page);
  return std::max<int64_t>(room, 0);
}

void SetAddressSpaceRoom(int64_t room) { GivenRoom = room; }
