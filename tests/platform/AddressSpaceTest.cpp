#include "platform/AddressSpace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int64_t MiB = 1 << 20;

// What /proc/self/statm says is mapped in all (field 0) or is data and
// stacks (field 5), in bytes.
int64_t Mapped(int field) {
  long long fields[6] = {};
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  const int read = std::fscanf(statm, "%lld %lld %lld %lld %lld %lld", &fields[0], &fields[1], &fields[2], &fields[3],
                               &fields[4], &fields[5]);
  std::fclose(statm);
  return read == 6 ? fields[field] * ::sysconf(_SC_PAGESIZE) : -1;
}

// Sets the soft limit of resource for as long as it lives.
class TLimit {
public:
  TLimit(int resource, int64_t bytes) : resource_(resource) {
    ::getrlimit(resource_, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set_ = ::setrlimit(resource_, &limit) == 0;
  }
  ~TLimit() { ::setrlimit(resource_, &old_); }
  bool Set() const { return set_; }

private:
  int resource_;
  struct rlimit old_ {};
  bool set_ = false;
};

// The room is what the tighter of the two limits leaves beside what the
// process has mapped; without a limit there is none to say.
TEST(AddressSpaceTest, TheRoomIsWhatTheTighterLimitLeaves) {
  struct rlimit as {}, data {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &as), 0);
  ASSERT_EQ(::getrlimit(RLIMIT_DATA, &data), 0);
  if (as.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(AddressSpaceRoom(), -1);
  }
  {
    const TLimit total(RLIMIT_AS, Mapped(0) + 512 * MiB);
    ASSERT_TRUE(total.Set());
    const int64_t room = AddressSpaceRoom();
    EXPECT_LE(room, 512 * MiB);
    EXPECT_GT(room, 500 * MiB);
    {
      const TLimit tighter(RLIMIT_DATA, Mapped(5) + 256 * MiB);
      ASSERT_TRUE(tighter.Set());
      EXPECT_LE(AddressSpaceRoom(), 256 * MiB);
      EXPECT_GT(AddressSpaceRoom(), 244 * MiB);
    }
  }
  SetAddressSpaceRoom(7 * MiB);
  EXPECT_EQ(AddressSpaceRoom(), 7 * MiB);
  SetAddressSpaceRoom(-1);
  EXPECT_EQ(AddressSpaceRoom(), -1);
  SetAddressSpaceRoom(-2);
}

}  // namespace
