// The processors the program may use: those its CPU affinity allows (taskset,
// a container's cpuset), fewer when the CPU quota of its control group
// (cpu.max, or cpu.cfs_quota_us with cgroup version 1) gives it less time.
#pragma once

#include <cstdint>
#include <string>

// At least 1.
int32_t UsableProcessors();

// The processors that the control groups of this process allow at most
// (their quotas rounded up, the least along the way to the root); 0 when
// none sets a quota.
int32_t ProcessorQuota();

// The processors a quota of quota microseconds per period allows, rounded
// up; 0 for no quota (quota below 0, period 0).
int32_t ProcessorsOfQuota(int64_t quota, int64_t period);
// The same for the text of a cpu.max file ("max 100000", "150000 100000");
// 0 for no quota or text it cannot read.
int32_t ProcessorsOfCpuMax(const std::string& text);

// Test seam: the quota UsableProcessors takes in place of the control
// groups' (0: none); below 0 (the start-up value) the control groups' own.
void SetProcessorQuota(int32_t quota);
