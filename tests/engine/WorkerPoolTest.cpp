#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <new>
#include <thread>
#include <vector>

#include "platform/AddressSpace.h"

namespace {

TEST(WorkerPoolTest, EveryTaskRunsOnceOnAThreadOfThePool) {
  for (const int32_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    EXPECT_EQ(pool.Threads(), threads);
    const std::thread::id owner = std::this_thread::get_id();
    // Three batches in flight at once, waited for out of order.
    constexpr int32_t Count = 300;
    std::vector<std::atomic<int>> runs(3 * Count);
    std::vector<int32_t> order;  // with one thread: each batch on the owner, in order, when waited for
    TWorkerPool::TBatch batches[3];
    for (int32_t b = 0; b < 3; ++b)
      pool.Start(batches[b], Count, [&, b](int32_t i, int32_t thread) {
        EXPECT_GE(thread, 0);
        EXPECT_LT(thread, pool.Threads());
        EXPECT_EQ(thread == pool.Threads() - 1, std::this_thread::get_id() == owner);
        if (threads == 1) order.push_back(b * Count + i);
        ++runs[static_cast<size_t>(b * Count + i)];
      });
    pool.Wait(batches[2]);
    pool.Wait(batches[0]);
    pool.Wait(batches[1]);
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
    for (const TWorkerPool::TBatch& b : batches) EXPECT_FALSE(b.Busy());
    if (threads == 1) {
      ASSERT_EQ(order.size(), runs.size());
      for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], static_cast<int32_t>((i / Count + 2) % 3 * Count + i % Count));
    }
    TWorkerPool::TBatch empty;
    pool.Start(empty, 0, [](int32_t, int32_t) { ADD_FAILURE(); });
    pool.Wait(empty);
  }
}

// The owner that waits for a batch of short tasks runs none of another
// batch's, however long those are: it stays free to answer the user.
TEST(WorkerPoolTest, AWaitRunsNothingOfAnotherBatch) {
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> waiting{false}, release{false};
    std::atomic<int> longBegun{0}, intruders{0}, quick{0};
    // More long tasks than workers, started first: some of them are queued
    // in front of the short ones.
    TWorkerPool::TBatch longer, shorter;
    pool.Start(longer, 3 * threads, [&](int32_t, int32_t) {
      if (waiting && std::this_thread::get_id() == owner) {
        ++intruders;
        return;
      }
      ++longBegun;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (longBegun < threads - 1) std::this_thread::yield();  // every worker holds one
    pool.Start(shorter, 100, [&](int32_t, int32_t) { ++quick; });
    waiting = true;
    pool.Wait(shorter);
    waiting = false;
    EXPECT_EQ(quick.load(), 100);
    EXPECT_EQ(intruders.load(), 0) << "the owner ran a long task while it waited for short ones";
    release = true;
    pool.Wait(longer);
    EXPECT_FALSE(longer.Busy());
  }
}

TEST(WorkerPoolTest, CancelDropsWhatHasNotBegunAndWaitsForTheRest) {
  TWorkerPool pool(4);
  std::atomic<bool> release{false};
  std::atomic<int> begun{0}, ended{0};
  TWorkerPool::TBatch batch;
  pool.Start(batch, 1000, [&](int32_t, int32_t) {
    ++begun;
    while (!release) std::this_thread::yield();
    ++ended;
  });
  while (begun < 3) std::this_thread::yield();  // every worker holds a task
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  pool.Cancel(batch);
  EXPECT_FALSE(batch.Busy());
  EXPECT_EQ(begun.load(), 3);
  EXPECT_EQ(ended.load(), 3);
  releaser.join();
  // The pool goes on serving new batches.
  std::atomic<int> runs{0};
  pool.Start(batch, 50, [&](int32_t, int32_t) { ++runs; });
  pool.Wait(batch);
  EXPECT_EQ(runs.load(), 50);
}

// The malloc arenas of the process, as malloc_info lists them.
int MallocArenasInUse() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  if (!out) return -1;
  ::malloc_info(0, out);
  std::fclose(out);
  int arenas = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")); ++p) ++arenas;
  std::free(text);
  return arenas;
}

// What the program takes hardly grows with its threads: however many
// threads of a pool allocate at once, they share a few malloc arenas, and a
// worker's stack is small.
TEST(WorkerPoolTest, ThreadsShareAFewMallocArenasAndHaveSmallStacks) {
  TWorkerPool pool(8);
  std::latch together(pool.Threads());
  std::vector<size_t> stacks(static_cast<size_t>(pool.Threads()));
  TWorkerPool::TBatch batch;
  pool.Start(batch, pool.Threads(), [&](int32_t, int32_t thread) {
    // Each on a thread of its own: none ends before all have begun.
    together.arrive_and_wait();
    void* volatile block = std::malloc(1000);
    std::free(block);
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
    ::pthread_attr_getstacksize(&attributes, &stacks[static_cast<size_t>(thread)]);
    ::pthread_attr_destroy(&attributes);
  });
  pool.Wait(batch);
  EXPECT_LE(MallocArenasInUse(), MallocArenas);
  stacks.pop_back();  // the owner's
  for (const size_t stack : stacks) EXPECT_LE(stack, TWorkerPool::WorkerStackSize);
}

// Under an address-space limit a pool starts no more workers than the room
// left allows: their stacks take at most a quarter of it, the rest is the
// work's.
TEST(WorkerPoolTest, UnderAnAddressSpaceLimitThePoolStartsOnlyTheWorkersItHasRoomFor) {
  const int64_t stack = static_cast<int64_t>(TWorkerPool::WorkerStackSize) + ::sysconf(_SC_PAGESIZE);
  const struct {
    int64_t room;
    int32_t threads;
  } rows[] = {
      {-1, 64},                // no limit
      {0, 1},                  // none left: the owner alone
      {4 * stack - 1, 1},      // not a quarter for one worker
      {4 * stack, 2},
      {4 * 7 * stack + 5, 8},
      {4 * 63 * stack, 64},
      {int64_t{1} << 40, 64},  // never more than asked for
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.room);
    SetAddressSpaceRoom(row.room);
    TWorkerPool pool(64);
    EXPECT_EQ(pool.Threads(), row.threads);
    EXPECT_EQ(pool.Requested(), 64);
    TWorkerPool::TBatch batch;
    std::atomic<int> runs{0};
    pool.Start(batch, 100, [&](int32_t, int32_t thread) {
      EXPECT_LT(thread, pool.Threads());
      ++runs;
    });
    pool.Wait(batch);
    EXPECT_EQ(runs.load(), 100);
  }
  SetAddressSpaceRoom(-2);
}

// The bytes of address space the process has mapped.
int64_t MappedBytes() {
  long long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  const bool read = std::fscanf(statm, "%lld", &pages) == 1;
  std::fclose(statm);
  return read ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

// A pool whose workers were given up goes on as one of a single thread, and
// the address space of their stacks is free again for the work (the system
// would keep the stacks of ended threads for later ones).
TEST(WorkerPoolTest, StoppedWorkersGiveTheirStacksBackAndTheOwnerRunsEveryTask) {
  const int64_t before = MappedBytes();
  TWorkerPool pool(64);
  ASSERT_EQ(pool.Threads(), 64);
  const int64_t started = MappedBytes();
  EXPECT_GE(started - before, 63 * static_cast<int64_t>(TWorkerPool::WorkerStackSize));
  // Tasks begun on the workers end first; those not begun stay for the owner.
  TWorkerPool::TBatch batch;
  std::atomic<int> runs{0};
  pool.Start(batch, 1000, [&](int32_t, int32_t) { ++runs; });
  pool.StopWorkers();
  EXPECT_TRUE(pool.WorkersStopped());
  EXPECT_EQ(pool.Threads(), 1);
  // What their stacks took is given back (measured as what went, not what
  // stays: a sanitizer keeps state of its own for every thread that ran).
  EXPECT_GE(started - MappedBytes(), 60 * static_cast<int64_t>(TWorkerPool::WorkerStackSize));
  pool.Wait(batch);
  EXPECT_EQ(runs.load(), 1000);
  const std::thread::id owner = std::this_thread::get_id();
  pool.Start(batch, 50, [&](int32_t, int32_t thread) {
    EXPECT_EQ(thread, 0);
    EXPECT_EQ(std::this_thread::get_id(), owner);
    ++runs;
  });
  pool.Wait(batch);
  EXPECT_EQ(runs.load(), 1050);
}

// Work run aside is waited for with the caller answering meanwhile; what it
// throws reaches the caller, as when it runs on the caller's thread.
TEST(WorkerPoolTest, WorkRunAsideEndsBeforeTheCallReturnsAndItsExceptionReachesTheCaller) {
  std::atomic<bool> release{false};
  int answered = 0;
  bool done = false;
  RunAside(
      [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = true;
      },
      [&] {
        ++answered;
        release = true;
      },
      std::chrono::milliseconds(5));
  EXPECT_TRUE(done);
  EXPECT_GE(answered, 1);
  EXPECT_THROW(RunAside([] { throw std::bad_alloc(); }, nullptr, std::chrono::milliseconds(5)), std::bad_alloc);
}

}  // namespace
