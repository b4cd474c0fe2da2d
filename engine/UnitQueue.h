// Many units (files, archive units) worked on side by side for one owner
// thread. The owner adds units in order; the work of each runs on the worker
// pool with a cipher state and buffers of its own, and hands its blocks over
// as it goes. The owner takes the units back in the order it added them and
// sees every block of a unit, on its own thread, in order: there it writes
// what has to go into a shared file, steps the progress and asks about a
// break, so what the user sees and what is written never depend on the
// number of threads.
//
// How far the owner may run ahead is bounded by the number of units and the
// bytes of their buffers (Room), not by the threads. Small units are started
// in groups, so that many small files do not cost a thread switch each. A
// unit whose work has not begun when the owner takes it runs on the owner,
// its blocks going straight to the owner's consumer (with a pool of one
// thread, every unit); the owner never runs another unit's work meanwhile, so
// it steps the progress and answers a break after every block of the unit it
// takes, whatever the others do.
//
// A unit that cannot get memory (its buffers, the note of a block it hands
// over, or anything its work reserves) ends as one that could not be written:
// Take and RunHere say so, and the caller reports it as a failed write. The
// pool then gives its workers up when the queue is next emptied (DropAll),
// so that a unit run again, and the rest of the run, have the room that
// their stacks took: under an address-space limit a run ends as it does with
// one thread.
//
// Only the owner calls the queue's routines; a unit's work calls only its
// TUnitWork.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/QelmCipher.h"
#include "engine/WorkerPool.h"

class TUnitQueue;

// What one unit's work has.
class TUnitWork {
public:
  TUnitWork(const TUnitWork&) = delete;
  TUnitWork& operator=(const TUnitWork&) = delete;

  TCipherState State{};  // the unit's own cipher state
  int32_t Thread = 0;    // the pool thread that runs the work

  // The next buffer to fill (BufferSize bytes). When the unit's blocks go to
  // the owner, waits while all of the unit's buffers are still with the
  // owner; null when the unit is to stop.
  uint8_t* Buffer();
  int32_t BufferSize() const { return bufferSize_; }
  // Hands n bytes at data over to the owner, who sees them with progress (the
  // bytes of the unit they stand for; 0 for bytes that stand for none) and
  // kind (the work's own tag). With hand-over, data lies in the buffer that
  // Buffer() gave last and stays untouched until the owner has it. False
  // when the unit is to stop (also when memory ran out for the note).
  bool Hand(const uint8_t* data, int32_t n, int64_t progress, int32_t kind = 0);
  // True when the owner stopped the unit.
  bool Stopped();

private:
  friend class TUnitQueue;
  TUnitWork() = default;
  // Overwrites its buffers and its cipher state once its work has ended.
  void Wipe();
  struct THand {
    const uint8_t* Data;
    int32_t N;
    int64_t Progress;
    int32_t Kind;
    int32_t Buffer;
  };
  TUnitQueue* queue_ = nullptr;
  bool handOver_ = false;
  int32_t bufferSize_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::vector<int32_t> pending_;  // hands of each buffer not yet taken by the owner
  int32_t current_ = -1;
  // Shared with the owner (under the queue's lock).
  std::deque<THand> ready_;
  bool stop_ = false;
  bool noMemory_ = false;
  bool finished_ = false;
  int32_t result_ = 0;
  struct TUnitGroup* group_ = nullptr;  // the batch it runs in
  std::function<int32_t(TUnitWork&)> work_;
};

// Units started together as one batch of the pool.
struct TUnitGroup {
  TWorkerPool::TBatch Batch;
  std::vector<TUnitWork*> Units;
  bool Started = false;
  size_t Left = 0;  // units not yet taken or dropped
};

class TUnitQueue {
public:
  // What a unit's work does; its result comes back from Take.
  using TWork = std::function<int32_t(TUnitWork&)>;
  // The owner's view of one block, in order: false stops the unit (a break,
  // or a failed write). data is only valid for units added with hand-over.
  using TConsumer = std::function<bool(const uint8_t* data, int32_t n, int64_t progress, int32_t kind)>;
  // Runs on the owner while it waits for the next block of the unit it
  // takes, every WaitStep: the owner stays able to answer the user (keep the
  // window alive, confirm a Cancel) when that block is slow to come. false
  // stops the unit as the consumer's false does.
  using TWaiting = std::function<bool()>;
  static constexpr std::chrono::milliseconds WaitStep{100};
  // How a unit that was taken back ended, besides its work's result.
  struct TEnd {
    bool Stopped = false;   // the consumer stopped it
    bool NoMemory = false;  // it could not get memory: a write that could not be done
  };

  // Units in flight at most, and their buffer bytes at most.
  static constexpr int32_t MaxUnits = 64;
  static constexpr int64_t MaxBufferBytes = 128 << 20;
  // Units with buffers of at most SmallUnit bytes that take one buffer are
  // started in groups of up to GroupSize.
  static constexpr int32_t SmallUnit = 256 << 10;
  static constexpr size_t GroupSize = 16;

  explicit TUnitQueue(TWorkerPool& pool, TWaiting waiting = nullptr);
  ~TUnitQueue();
  TUnitQueue(const TUnitQueue&) = delete;
  TUnitQueue& operator=(const TUnitQueue&) = delete;

  // The bytes a unit with buffers of bufferSize takes (handOver: up to
  // buffers of them, else one).
  static int64_t Footprint(int32_t bufferSize, bool handOver, int32_t buffers);
  // True when a unit of that footprint may be added now (always when the
  // queue is empty).
  bool Room(int64_t footprint) const;
  bool Empty() const { return units_.empty(); }
  int32_t Threads() const { return pool_.Threads(); }
  size_t Size() const { return units_.size(); }

  // Adds a unit and starts its work (a small one with the next ones of its
  // group); false when memory ran out (nothing added). Without hand-over the
  // unit has one buffer and the owner sees only the sizes and progress of its
  // blocks. A small unit's work asks for a buffer once.
  bool Add(int32_t bufferSize, bool handOver, int32_t buffers, TWork work);
  // Waits for the oldest unit, giving each of its blocks to consumer, and
  // removes it; runs its work here when no worker has begun it. Its work's
  // result, and in end how else it ended.
  int32_t Take(const TConsumer& consumer, TEnd& end);
  // Runs work here and now, blocks straight to consumer (a unit the owner
  // repeats out of turn). The queue must be empty or hold only units that
  // wait their turn.
  int32_t RunHere(int32_t bufferSize, TWork work, const TConsumer& consumer, TEnd& end);
  // Stops every unit and waits for their work to end; forgets them. After a
  // unit found no memory, the pool's workers end too.
  void DropAll();

private:
  friend class TUnitWork;
  void Start(TUnitGroup& group);
  void Remove();
  // The unit the owner takes now (null: none) and the consumer of its blocks.
  void Taking(const TUnitWork* unit, const TConsumer* consumer);

  TWorkerPool& pool_;
  TWaiting waiting_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable changed_;  // the owner waits here for the unit it takes
  std::condition_variable freed_;    // works wait here for a buffer the owner had
  std::deque<std::unique_ptr<TUnitWork>> units_;
  std::deque<std::unique_ptr<TUnitGroup>> groups_;
  TUnitGroup* open_ = nullptr;           // the group small units join, not started yet
  const TUnitWork* taking_ = nullptr;  // the unit the owner takes now
  int64_t bytes_ = 0;
  // The consumer of the unit taken now, for blocks handed over on the owner.
  const TConsumer* consumer_ = nullptr;
  bool ownerStopped_ = false;
  bool memoryShort_ = false;  // a unit found no memory since the queue was last emptied
};

// Salts for units encrypted side by side: 16 bytes at a time, in the order
// asked, from a cipher state of its own keyed with the working key and a
// seed vector that is never handed out itself.
class TSaltSource {
public:
  TSaltSource(const uint8_t* key, const uint8_t* seed);
  ~TSaltSource();
  TSaltSource(const TSaltSource&) = delete;
  TSaltSource& operator=(const TSaltSource&) = delete;
  void Next(uint8_t* salt);

private:
  TCipherState state_{};
};

// The pool units run on, with threads threads (made again when the number
// changes, or its workers were given up; only while no unit is in flight).
TWorkerPool& UnitWorkerPool(int32_t threads);
// Stops its threads (tests).
void ResetUnitWorkerPool();

// Test seam: how many more times units may get memory (each unit's set of
// buffers, each block handed over from a worker thread) before it runs out;
// below 0 (the start-up value), without limit.
void SetUnitAllocationsLeft(int64_t left);
// Test seam: units cannot get memory while the pool they run on has more
// than threads threads, as when the workers' stacks fill the room that an
// address-space limit leaves; below 0 (the start-up value), whatever the
// threads.
void SetUnitMemoryThreads(int32_t threads);
