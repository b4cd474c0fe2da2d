#include "engine/UnitQueue.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"

namespace {

constexpr int64_t UnitOverhead = 4096;  // the unit's state and bookkeeping

std::atomic<int64_t> AllocationsLeft{-1};
std::atomic<int32_t> MemoryThreads{-1};

// False when the test seams say that memory ran out (for units of pool).
bool MayAllocate(const TWorkerPool& pool) {
  if (const int32_t threads = MemoryThreads.load(); threads >= 0 && pool.Threads() > threads) return false;
  int64_t left = AllocationsLeft.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (AllocationsLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

}  // namespace

uint8_t* TUnitWork::Buffer() {
  const auto next = static_cast<int32_t>((current_ + 1) % static_cast<int32_t>(buffers_.size()));
  std::unique_lock<std::mutex> lock(queue_->mutex_);
  if (handOver_) queue_->freed_.wait(lock, [&] { return stop_ || pending_[next] == 0; });
  if (stop_) return nullptr;
  current_ = next;
  return buffers_[next].get();
}

bool TUnitWork::Hand(const uint8_t* data, int32_t n, int64_t progress, int32_t kind) {
  std::unique_lock<std::mutex> lock(queue_->mutex_);
  if (stop_) return false;
  if (queue_->taking_ == this && std::this_thread::get_id() == queue_->owner_) {
    // Run by the owner as it takes the unit: the block goes to its consumer
    // at once.
    lock.unlock();
    const bool goOn = queue_->consumer_ && (*queue_->consumer_)(data, n, progress, kind);
    lock.lock();
    if (!goOn) stop_ = queue_->ownerStopped_ = true;
    return goOn;
  }
  try {
    if (!MayAllocate(queue_->pool_)) throw std::bad_alloc();
    ready_.push_back({data, n, progress, kind, current_});
  } catch (const std::bad_alloc&) {
    // The owner sees the blocks handed before; the unit ends as one that
    // could not be written.
    noMemory_ = true;
    return false;
  }
  if (handOver_) ++pending_[static_cast<size_t>(current_)];
  if (queue_->taking_ == this) queue_->changed_.notify_all();
  return true;
}

bool TUnitWork::Stopped() {
  std::lock_guard<std::mutex> lock(queue_->mutex_);
  return stop_;
}

TUnitQueue::TUnitQueue(TWorkerPool& pool, TWaiting waiting)
    : pool_(pool), waiting_(std::move(waiting)), owner_(std::this_thread::get_id()) {}

TUnitQueue::~TUnitQueue() { DropAll(); }

int64_t TUnitQueue::Footprint(int32_t bufferSize, bool handOver, int32_t buffers) {
  return int64_t{bufferSize} * (handOver ? buffers : 1) + UnitOverhead;
}

bool TUnitQueue::Room(int64_t footprint) const {
  return units_.empty() || (units_.size() < MaxUnits && bytes_ + footprint <= MaxBufferBytes);
}

namespace {

// Reserves a unit's buffers (for a unit of pool); false when memory ran out.
bool Reserve(const TWorkerPool& pool, int32_t bufferSize, int32_t buffers,
             std::vector<std::unique_ptr<uint8_t[]>>& into, std::vector<int32_t>& pending) {
  if (!MayAllocate(pool)) return false;
  try {
    into.reserve(static_cast<size_t>(buffers));
    pending.assign(static_cast<size_t>(buffers), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t i = 0; i < buffers; ++i) {
    into.emplace_back(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize > 0 ? bufferSize : 1)]);
    if (!into.back()) return false;
  }
  return true;
}

std::unique_ptr<TWorkerPool> Pool;

}  // namespace

bool TUnitQueue::Add(int32_t bufferSize, bool handOver, int32_t buffers, TWork work) {
  if (!handOver || buffers < 1) buffers = 1;
  std::unique_ptr<TUnitWork> unit(new (std::nothrow) TUnitWork);
  if (!unit) return false;
  unit->queue_ = this;
  unit->handOver_ = handOver;
  unit->bufferSize_ = bufferSize;
  unit->work_ = std::move(work);
  if (!Reserve(pool_, bufferSize, buffers, unit->buffers_, unit->pending_)) {
    memoryShort_ = true;
    return false;
  }
  const bool small = buffers == 1 && bufferSize <= SmallUnit;
  if (!small && open_) Start(*open_);
  // Everything the queue keeps of the unit is reserved first: nothing below
  // can fail once the unit is in a group.
  try {
    if (!open_) {
      auto group = std::make_unique<TUnitGroup>();
      group->Units.reserve(GroupSize);
      groups_.push_back(std::move(group));
      open_ = groups_.back().get();
    }
    units_.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  unit->group_ = open_;
  open_->Units.push_back(unit.get());
  ++open_->Left;
  bytes_ += Footprint(bufferSize, handOver, buffers);
  units_.back() = std::move(unit);
  if (!small || open_->Units.size() >= GroupSize) Start(*open_);
  return true;
}

void TUnitQueue::Start(TUnitGroup& group) {
  if (&group == open_) open_ = nullptr;
  group.Started = true;
  pool_.Start(group.Batch, static_cast<int32_t>(group.Units.size()), [this, &group](int32_t i, int32_t thread) {
    TUnitWork& unit = *group.Units[static_cast<size_t>(i)];
    unit.Thread = thread;
    int32_t result = 0;
    bool noMemory = false;
    try {
      result = unit.work_(unit);
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    unit.result_ = result;
    unit.noMemory_ = unit.noMemory_ || noMemory;
    unit.finished_ = true;
    if (taking_ == &unit) changed_.notify_all();
  });
}

void TUnitQueue::Taking(const TUnitWork* unit, const TConsumer* consumer) {
  std::lock_guard<std::mutex> lock(mutex_);
  taking_ = unit;
  consumer_ = consumer;
  ownerStopped_ = false;
}

void TUnitWork::Wipe() {
  for (auto& b : buffers_) WipeBytes(b.get(), static_cast<size_t>(bufferSize_ > 0 ? bufferSize_ : 1));
  WipeState(State);
}

// Forgets the oldest unit, and its group once that has no unit left.
void TUnitQueue::Remove() {
  TUnitWork& unit = *units_.front();
  TUnitGroup* group = unit.group_;
  bytes_ -= Footprint(unit.bufferSize_, unit.handOver_, static_cast<int32_t>(unit.buffers_.size()));
  unit.Wipe();
  units_.pop_front();
  if (--group->Left > 0) return;
  pool_.Cancel(group->Batch);  // every task of it has ended
  if (open_ == group) open_ = nullptr;
  for (auto g = groups_.begin(); g != groups_.end(); ++g)
    if (g->get() == group) {
      groups_.erase(g);
      break;
    }
}

int32_t TUnitQueue::Take(const TConsumer& consumer, TEnd& end) {
  TUnitWork& unit = *units_.front();
  Taking(&unit, &consumer);
  // Whatever way Take is left, the unit is no longer taken.
  struct TDone {
    TUnitQueue& Queue;
    ~TDone() { Queue.Taking(nullptr, nullptr); }
  } done{*this};
  if (!unit.group_->Started) Start(*unit.group_);
  // Not begun: it runs here, its blocks going straight to consumer. Begun
  // elsewhere: the owner waits for it and runs nothing of another unit. The
  // units after it in its group wait for a worker, or for their own turn.
  const std::vector<TUnitWork*>& grouped = unit.group_->Units;
  pool_.RunTaskHere(unit.group_->Batch,
                    static_cast<int32_t>(std::find(grouped.begin(), grouped.end(), &unit) - grouped.begin()));
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!unit.ready_.empty()) {
        const TUnitWork::THand hand = unit.ready_.front();
        bool goOn = false;
        if (!unit.stop_) {
          lock.unlock();
          goOn = consumer(hand.Data, hand.N, hand.Progress, hand.Kind);
          lock.lock();
        }
        unit.ready_.pop_front();
        if (unit.handOver_) --unit.pending_[static_cast<size_t>(hand.Buffer)];
        if (!goOn && !unit.stop_) unit.stop_ = ownerStopped_ = true;
        freed_.notify_all();
      }
      if (unit.finished_) break;
      const bool changed = changed_.wait_for(lock, WaitStep, [&] { return unit.finished_ || !unit.ready_.empty(); });
      if (!changed && waiting_ && !unit.stop_) {
        lock.unlock();
        const bool goOn = waiting_();
        lock.lock();
        if (!goOn && !unit.stop_) {
          unit.stop_ = ownerStopped_ = true;
          freed_.notify_all();
        }
      }
    }
    end.Stopped = ownerStopped_;
    end.NoMemory = unit.noMemory_ && !ownerStopped_;
  }
  memoryShort_ = memoryShort_ || end.NoMemory;
  const int32_t result = unit.result_;
  Remove();
  return result;
}

int32_t TUnitQueue::RunHere(int32_t bufferSize, TWork work, const TConsumer& consumer, TEnd& end) {
  TUnitWork unit;
  unit.queue_ = this;
  unit.handOver_ = true;
  unit.bufferSize_ = bufferSize;
  unit.Thread = pool_.Threads() - 1;
  end = TEnd();
  if (!Reserve(pool_, bufferSize, 1, unit.buffers_, unit.pending_)) {
    end.NoMemory = memoryShort_ = true;
    return 0;
  }
  Taking(&unit, &consumer);
  struct TDone {
    TUnitQueue& Queue;
    TUnitWork& Unit;
    ~TDone() {
      Queue.Taking(nullptr, nullptr);
      Unit.Wipe();
    }
  } done{*this, unit};
  int32_t result = 0;
  try {
    result = work(unit);
  } catch (const std::bad_alloc&) {
    unit.noMemory_ = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  end.Stopped = ownerStopped_;
  end.NoMemory = unit.noMemory_ && !ownerStopped_;
  memoryShort_ = memoryShort_ || end.NoMemory;
  return result;
}

void TUnitQueue::DropAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& unit : units_) unit->stop_ = true;
    freed_.notify_all();
  }
  for (auto& group : groups_) pool_.Cancel(group->Batch);
  for (auto& unit : units_) unit->Wipe();
  units_.clear();
  groups_.clear();
  open_ = nullptr;
  bytes_ = 0;
  // Memory ran out: the workers' stacks make room for the work that runs
  // again, on the owner, and for the rest of the run.
  if (std::exchange(memoryShort_, false)) pool_.StopWorkers();
}

TSaltSource::TSaltSource(const uint8_t* key, const uint8_t* seed) {
  KeyScheduleKeySaltKey(state_, key, seed, KeyLength, IvLength);
}

TSaltSource::~TSaltSource() { WipeState(state_); }

void TSaltSource::Next(uint8_t* salt) { GenerateKeystream(state_, salt, IvLength); }

TWorkerPool& UnitWorkerPool(int32_t threads) {
  if (!Pool || Pool->Requested() != threads || Pool->WorkersStopped()) {
    Pool.reset();
    Pool = std::make_unique<TWorkerPool>(threads);
  }
  return *Pool;
}

void ResetUnitWorkerPool() { Pool.reset(); }

void SetUnitAllocationsLeft(int64_t left) { AllocationsLeft = left; }

void SetUnitMemoryThreads(int32_t threads) { MemoryThreads = threads; }
