#include "platform/Processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>

namespace {

TEST(ProcessorsTest, QuotasAreRoundedUpAndNoneMeansNoLimit) {
  EXPECT_EQ(ProcessorsOfCpuMax("max 100000"), 0);
  EXPECT_EQ(ProcessorsOfCpuMax("100000 100000"), 1);
  EXPECT_EQ(ProcessorsOfCpuMax("150000 100000"), 2);
  EXPECT_EQ(ProcessorsOfCpuMax("50000 100000"), 1);
  EXPECT_EQ(ProcessorsOfCpuMax("800000 100000\n"), 8);
  EXPECT_EQ(ProcessorsOfCpuMax(""), 0);
  EXPECT_EQ(ProcessorsOfCpuMax("many 100000"), 0);
  EXPECT_EQ(ProcessorsOfCpuMax("100000 0"), 0);
  EXPECT_EQ(ProcessorsOfQuota(-1, 100000), 0);  // cgroup version 1 without quota
  EXPECT_EQ(ProcessorsOfQuota(250000, 100000), 3);
}

// A CPU quota lowers the count of usable processors to what it allows, and a
// quota above what the affinity allows does not raise it.
TEST(ProcessorsTest, AQuotaLowersTheCountButNeverRaisesIt) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const int32_t allowed = CPU_COUNT(&all);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  const struct {
    bool justOne;  // the affinity: one processor, or all the test may use
    int32_t quota;
    int32_t expected;
  } cases[] = {
      {true, 0, 1},  {true, 4, 1},  {true, 1, 1},
      {false, 0, allowed}, {false, allowed + 3, allowed}, {false, 1, 1}, {false, allowed, allowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.justOne ? "one processor" : "all processors") << ", quota " << c.quota);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(cpu_set_t), c.justOne ? &one : &all), 0);
    SetProcessorQuota(c.quota);
    EXPECT_EQ(UsableProcessors(), c.expected);
  }
  SetProcessorQuota(-1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
