#include "engine/UnitQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "keys/KeySetup.h"

namespace {

// A unit's work: blocks numbered from first, each of bytes bytes filled with
// its number, handed over one by one.
TUnitQueue::TWork Blocks(int32_t first, int32_t count, int32_t bytes) {
  return [=](TUnitWork& w) -> int32_t {
    for (int32_t b = 0; b < count; ++b) {
      uint8_t* buffer = w.Buffer();
      if (!buffer) return -2;
      std::memset(buffer, first + b, static_cast<size_t>(bytes));
      if (!w.Hand(buffer, bytes, bytes, first + b)) return -2;
    }
    return first;
  };
}

TEST(UnitQueueTest, TheOwnerSeesEveryBlockInOrderOnItsOwnThread) {
  for (const int32_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    TUnitQueue queue(pool);
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<int32_t> seen;
    const TUnitQueue::TConsumer consumer = [&](const uint8_t* data, int32_t n, int64_t progress, int32_t kind) {
      EXPECT_EQ(std::this_thread::get_id(), owner);
      EXPECT_EQ(progress, n);
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(data[i], uint8_t(kind)) << "a block changed before the owner had it";
      seen.push_back(kind);
      return true;
    };
    // More units than the queue holds at once; units with many blocks must
    // wait for the owner while their buffers are all with it, and small
    // units of one block (every third) go in groups.
    std::vector<int32_t> results;
    const auto blocks = [](int32_t u) { return u % 3 == 0 ? 1 : u % 4 + 1; };
    for (int32_t u = 0; u < 40; ++u) {
      const int32_t buffers = u % 3 == 0 ? 1 : 2;
      while (!queue.Room(TUnitQueue::Footprint(1000, true, buffers))) {
        bool stopped = true;
        results.push_back(queue.Take(consumer, stopped));
        EXPECT_FALSE(stopped);
      }
      ASSERT_TRUE(queue.Add(1000, true, buffers, Blocks(u * 10, blocks(u), 1000)));
    }
    while (!queue.Empty()) {
      bool stopped = true;
      results.push_back(queue.Take(consumer, stopped));
    }
    std::vector<int32_t> expected, units;
    for (int32_t u = 0; u < 40; ++u) {
      units.push_back(u * 10);
      for (int32_t b = 0; b < blocks(u); ++b) expected.push_back(u * 10 + b);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(results, units);
  }
}

TEST(UnitQueueTest, AStopEndsTheUnitAndDropAllEndsTheRest) {
  for (const int32_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    TUnitQueue queue(pool);
    for (int32_t u = 0; u < 4; ++u) ASSERT_TRUE(queue.Add(64, true, 2, Blocks(u * 10, 5, 64)));
    int32_t blocks = 0;
    bool stopped = false;
    // The owner stops the first unit at its second block.
    const int32_t r = queue.Take(
        [&](const uint8_t*, int32_t, int64_t, int32_t) { return ++blocks < 2; }, stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(blocks, 2);
    // The others, some waiting for the owner with full buffers, end unseen.
    queue.DropAll();
    EXPECT_TRUE(queue.Empty());
    // Run here, out of turn, straight to the consumer.
    blocks = 0;
    EXPECT_EQ(queue.RunHere(8, Blocks(7, 3, 8), [&](const uint8_t*, int32_t, int64_t, int32_t) { return ++blocks > 0; },
                            stopped),
              7);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(blocks, 3);
  }
}

TEST(UnitQueueTest, RoomIsBoundByUnitsAndBytesAlone) {
  TWorkerPool pool(2);
  TUnitQueue queue(pool);
  EXPECT_TRUE(queue.Room(int64_t{1} << 40)) << "an empty queue takes any unit";
  const int64_t big = TUnitQueue::Footprint(TUnitQueue::MaxBufferBytes / 2, false, 1);
  ASSERT_TRUE(queue.Add(1, false, 1, Blocks(0, 1, 1)));
  EXPECT_TRUE(queue.Room(big));
  EXPECT_FALSE(queue.Room(2 * big));
  queue.DropAll();
  for (int32_t u = 0; u < TUnitQueue::MaxUnits; ++u) ASSERT_TRUE(queue.Add(1, false, 1, Blocks(0, 1, 1)));
  EXPECT_FALSE(queue.Room(TUnitQueue::Footprint(1, false, 1)));
}

TEST(UnitQueueTest, SaltsComeInOrderAndNeverRepeatTheSeed) {
  uint8_t key[KeyLength], seed[IvLength];
  for (size_t i = 0; i < KeyLength; ++i) key[i] = static_cast<uint8_t>(i * 3);
  for (size_t i = 0; i < IvLength; ++i) seed[i] = static_cast<uint8_t>(0x90 + i);
  TSaltSource a(key, seed), b(key, seed);
  std::set<std::string> seen{std::string(seed, seed + IvLength)};
  for (int i = 0; i < 1000; ++i) {
    uint8_t x[IvLength], y[IvLength];
    a.Next(x);
    b.Next(y);
    ASSERT_EQ(std::memcmp(x, y, IvLength), 0) << "the same key and seed give the same salts";
    EXPECT_TRUE(seen.insert(std::string(x, x + IvLength)).second) << i;
  }
}

}  // namespace
