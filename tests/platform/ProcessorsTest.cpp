#include "platform/Processors.h"

#include <gtest/gtest.h>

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

}  // namespace
