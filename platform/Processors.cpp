#include "platform/Processors.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Mounts.h"

namespace {

std::atomic<int32_t> GivenQuota{-1};

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The whole of text as a number; -1 when it is none.
int64_t Number(const std::string& text) {
  if (text.empty()) return -1;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' ? n : -1;
}

// The processors the affinity mask of the calling thread names; 0 when it
// cannot be read.
int32_t AffinityProcessors() {
  for (size_t count = 1024; count <= (size_t{1} << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (!set) return 0;
    const size_t size = CPU_ALLOC_SIZE(count);
    const int r = ::sched_getaffinity(0, size, set);
    const int n = r == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (r == 0) return n;
    if (errno != EINVAL) return 0;  // EINVAL: more processors than the mask holds
  }
  return 0;
}

struct TControlGroup {
  std::string Folder;  // the group's folder in its mounted hierarchy
  std::string Root;    // the mount point of the hierarchy
  bool Version2 = false;
};

// The control groups of this process that can hold a CPU quota: the one of
// version 2, and the one of the version-1 hierarchy with the cpu
// controller.
std::vector<TControlGroup> CpuControlGroups() {
  // Mount points and roots of the hierarchies: version 2, and the one with cpu.
  std::string root2, mount2, root1, mount1;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    TMountInfo m;
    if (!ParseMountInfoLine(line, m)) continue;
    if (m.FileSystem == "cgroup2" && mount2.empty()) {
      root2 = m.Root;
      mount2 = m.MountPoint;
    } else if (m.FileSystem == "cgroup" && mount1.empty() &&
               ("," + m.SuperOptions + ",").find(",cpu,") != std::string::npos) {
      root1 = m.Root;
      mount1 = m.MountPoint;
    }
  }
  std::vector<TControlGroup> groups;
  const auto add = [&](const std::string& path, const std::string& root, const std::string& point, bool v2) {
    if (point.empty()) return;
    // Seen from a namespace, the path may begin with the mount's root.
    std::string below = path;
    if (root != "/" && below.starts_with(root) && (below.size() == root.size() || below[root.size()] == '/'))
      below = below.substr(root.size());
    if (below.empty() || below.front() != '/') below = "/" + below;
    groups.push_back({point + (below == "/" ? "" : below), point, v2});
  };
  std::ifstream list("/proc/self/cgroup");
  for (std::string line; std::getline(list, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty())
      add(path, root2, mount2, true);
    else if (("," + controllers + ",").find(",cpu,") != std::string::npos)
      add(path, root1, mount1, false);
  }
  return groups;
}

}  // namespace

int32_t ProcessorsOfQuota(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>((quota + period - 1) / period, INT32_MAX));
}

int32_t ProcessorsOfCpuMax(const std::string& text) {
  std::istringstream in(text);
  std::string quota;
  int64_t period = 0;
  if (!(in >> quota >> period)) return 0;
  return ProcessorsOfQuota(Number(quota), period);
}

int32_t ProcessorQuota() {
  int32_t least = 0;
  for (const TControlGroup& group : CpuControlGroups()) {
    // Every group on the way up limits what the ones below it get.
    for (std::string folder = group.Folder; folder.size() >= group.Root.size();) {
      const int32_t n = group.Version2 ? ProcessorsOfCpuMax(FirstLine(folder + "/cpu.max"))
                                       : ProcessorsOfQuota(Number(FirstLine(folder + "/cpu.cfs_quota_us")),
                                                           Number(FirstLine(folder + "/cpu.cfs_period_us")));
      if (n > 0 && (least == 0 || n < least)) least = n;
      if (folder == group.Root) break;
      folder.resize(folder.rfind('/'));
    }
  }
  return least;
}

int32_t UsableProcessors() {
  int32_t n = AffinityProcessors();
  if (n <= 0) n = static_cast<int32_t>(std::thread::hardware_concurrency());
  // Read once: the groups' files are many, and this is asked for every
  // compressed file.
  static const int32_t groups = ProcessorQuota();
  const int32_t given = GivenQuota.load();
  const int32_t quota = given >= 0 ? given : groups;
  // A quota lowers the count, never raises it above the affinity's.
  if (quota > 0 && quota < n) n = quota;
  return std::max<int32_t>(n, 1);
}

void SetProcessorQuota(int32_t quota) { GivenQuota = quota; }
