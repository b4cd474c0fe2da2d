#include "engine/UnitQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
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
        TUnitQueue::TEnd end;
        results.push_back(queue.Take(consumer, end));
        EXPECT_FALSE(end.Stopped);
      }
      ASSERT_TRUE(queue.Add(1000, true, buffers, Blocks(u * 10, blocks(u), 1000)));
    }
    while (!queue.Empty()) {
      TUnitQueue::TEnd end;
      results.push_back(queue.Take(consumer, end));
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
    TUnitQueue::TEnd end;
    // The owner stops the first unit at its second block.
    const int32_t r = queue.Take(
        [&](const uint8_t*, int32_t, int64_t, int32_t) { return ++blocks < 2; }, end);
    EXPECT_TRUE(end.Stopped);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(blocks, 2);
    // The others, some waiting for the owner with full buffers, end unseen.
    queue.DropAll();
    EXPECT_TRUE(queue.Empty());
    // Run here, out of turn, straight to the consumer.
    blocks = 0;
    EXPECT_EQ(queue.RunHere(8, Blocks(7, 3, 8), [&](const uint8_t*, int32_t, int64_t, int32_t) { return ++blocks > 0; },
                            end),
              7);
    EXPECT_FALSE(end.Stopped);
    EXPECT_EQ(blocks, 3);
  }
}

// A unit's work that hands its first block over and then runs out of memory.
TUnitQueue::TWork OutOfMemoryAfterOneBlock(int32_t first) {
  return [=](TUnitWork& w) -> int32_t {
    uint8_t* buffer = w.Buffer();
    if (!buffer) return -2;
    std::memset(buffer, first, 8);
    if (!w.Hand(buffer, 8, 8, first)) return -2;
    throw std::bad_alloc();
  };
}

// A unit that cannot get memory (for its buffers, for the note of a block it
// hands over, or in its own work) ends as such when the owner takes it, with
// the blocks it handed before; the others go on.
TEST(UnitQueueTest, AUnitWithoutMemoryEndsAsSuchInItsTurn) {
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    TUnitQueue queue(pool);
    std::vector<int32_t> seen;
    const TUnitQueue::TConsumer consumer = [&](const uint8_t*, int32_t, int64_t, int32_t kind) {
      seen.push_back(kind);
      return true;
    };
    // Its own work: every other unit fails after its first block.
    for (int32_t u = 0; u < 4; ++u)
      ASSERT_TRUE(queue.Add(64, false, 1, u % 2 ? OutOfMemoryAfterOneBlock(u * 10) : Blocks(u * 10, 3, 64)));
    for (int32_t u = 0; u < 4; ++u) {
      seen.clear();
      TUnitQueue::TEnd end;
      const int32_t r = queue.Take(consumer, end);
      EXPECT_EQ(end.NoMemory, u % 2 == 1) << u;
      EXPECT_FALSE(end.Stopped);
      if (u % 2 == 0) {
        EXPECT_EQ(r, u * 10);
      }
      EXPECT_EQ(seen, (u % 2 ? std::vector<int32_t>{u * 10} : std::vector<int32_t>{u * 10, u * 10 + 1, u * 10 + 2}));
    }
    // No memory for buffers: the unit cannot be added, and run here it ends
    // at once.
    SetUnitAllocationsLeft(0);
    EXPECT_FALSE(queue.Add(64, false, 1, Blocks(0, 3, 64)));
    seen.clear();
    TUnitQueue::TEnd end;
    queue.RunHere(64, Blocks(0, 3, 64), consumer, end);
    EXPECT_TRUE(end.NoMemory);
    EXPECT_TRUE(seen.empty());
    // Buffers, but no note of a block handed over from a worker: whatever
    // ran elsewhere ends without memory after a part of its blocks, in its
    // turn; what the owner ran itself is whole.
    SetUnitAllocationsLeft(6);
    for (int32_t u = 0; u < 6; ++u) ASSERT_TRUE(queue.Add(64, false, 1, Blocks(u * 10, 5, 64)));
    for (int32_t u = 0; u < 6; ++u) {
      seen.clear();
      const int32_t r = queue.Take(consumer, end);
      std::vector<int32_t> whole;
      for (int32_t b = 0; b < 5; ++b) whole.push_back(u * 10 + b);
      if (end.NoMemory) {
        EXPECT_LT(seen.size(), whole.size());
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), whole.begin()));
      } else {
        EXPECT_EQ(r, u * 10);
        EXPECT_EQ(seen, whole);
      }
      if (threads == 1) {
        EXPECT_FALSE(end.NoMemory) << "one thread runs every unit on the owner";
      }
    }
    SetUnitAllocationsLeft(-1);
  }
}

// The owner never runs a unit's work while it waits for something else: a
// unit with hand-over waits in its second block for the owner to take its
// first, so that would never end.
TEST(UnitQueueTest, AWaitForOtherWorkNeverRunsAUnit) {
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done) {
        std::fprintf(stderr, "the owner's wait never ended\n");
        std::abort();
      }
    });
    TWorkerPool pool(threads);
    TUnitQueue queue(pool);
    // Every worker busy, so that the unit is still queued when the owner waits.
    std::atomic<bool> release{false};
    std::atomic<int32_t> busy{0};
    TWorkerPool::TBatch hold, shorter;
    pool.Start(hold, threads - 1, [&](int32_t, int32_t) {
      ++busy;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (busy < threads - 1) std::this_thread::yield();
    ASSERT_TRUE(queue.Add(TUnitQueue::SmallUnit + 1, true, 1, Blocks(1, 3, 8)));
    std::atomic<int32_t> quick{0};
    pool.Start(shorter, 10, [&](int32_t, int32_t) { ++quick; });
    pool.Wait(shorter);
    EXPECT_EQ(quick.load(), 10);
    release = true;
    pool.Wait(hold);
    std::vector<int32_t> seen;
    TUnitQueue::TEnd end;
    EXPECT_EQ(queue.Take(
                  [&](const uint8_t*, int32_t, int64_t, int32_t kind) {
                    seen.push_back(kind);
                    return true;
                  },
                  end),
              1);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    done = true;
    watchdog.join();
  }
}

// A Break answered while the owner waits for a unit that a worker has begun
// and that has handed nothing yet stops that unit at once: its work sees
// the stop, and Take says so.
TEST(UnitQueueTest, ABreakWhileWaitingForAUnitStopsItAtOnce) {
  TWorkerPool pool(2);
  std::atomic<bool> begun{false};
  int32_t asked = 0;
  TUnitQueue queue(pool, [&] {
    ++asked;
    return false;  // the user breaks off
  });
  // The work hands nothing until it is stopped; unstopped, it gives up after
  // a while and says so.
  ASSERT_TRUE(queue.Add(TUnitQueue::SmallUnit + 1, true, 1, [&](TUnitWork& w) -> int32_t {
    begun = true;
    for (int i = 0; i < 3000; ++i) {
      if (w.Stopped()) return -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
  }));
  while (!begun) std::this_thread::yield();
  TUnitQueue::TEnd end;
  int32_t blocks = 0;
  EXPECT_EQ(queue.Take([&](const uint8_t*, int32_t, int64_t, int32_t) { return ++blocks > 0; }, end), -2);
  EXPECT_TRUE(end.Stopped);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(blocks, 0);
}

// Taking a unit that a worker has begun, the owner runs no other unit's work
// meanwhile (it would answer nothing while that runs): the unit after it in
// its group is left to the worker.
TEST(UnitQueueTest, TakingAUnitBegunElsewhereRunsNoOtherUnitHere) {
  TWorkerPool pool(2);
  TUnitQueue queue(pool);
  const std::thread::id owner = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false, seen = false;
  // It hands a block over and ends once the owner has seen it.
  ASSERT_TRUE(queue.Add(8, false, 1, [&](TUnitWork& w) -> int32_t {
    {
      std::lock_guard<std::mutex> lock(mutex);
      begun = true;
    }
    changed.notify_all();
    uint8_t* buffer = w.Buffer();
    if (!buffer || !w.Hand(buffer, 8, 8)) return -2;
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return seen; });
    return 0;
  }));
  std::atomic<bool> takingFirst{false}, secondRanMeanwhile{false};
  ASSERT_TRUE(queue.Add(8, false, 1, [&](TUnitWork&) -> int32_t {
    if (takingFirst && std::this_thread::get_id() == owner) secondRanMeanwhile = true;
    return 1;
  }));
  // A unit above the small size starts the group of the two before it.
  ASSERT_TRUE(queue.Add(TUnitQueue::SmallUnit + 1, false, 1, [](TUnitWork&) -> int32_t { return 2; }));
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return begun; });
  }
  takingFirst = true;
  TUnitQueue::TEnd end;
  EXPECT_EQ(queue.Take(
                [&](const uint8_t*, int32_t, int64_t, int32_t) {
                  {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen = true;
                  }
                  changed.notify_all();
                  return true;
                },
                end),
            0);
  takingFirst = false;
  EXPECT_FALSE(secondRanMeanwhile);
  const TUnitQueue::TConsumer none = [](const uint8_t*, int32_t, int64_t, int32_t) { return true; };
  EXPECT_EQ(queue.Take(none, end), 1);
  EXPECT_EQ(queue.Take(none, end), 2);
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
