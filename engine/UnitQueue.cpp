#include "engine/UnitQueue.h"

#include <new>
#include <utility>

#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"

namespace {

constexpr int64_t UnitOverhead = 4096;  // the unit's state and bookkeeping

}  // namespace

uint8_t* TUnitWork::Buffer() {
  const auto next = static_cast<int32_t>((current_ + 1) % static_cast<int32_t>(buffers_.size()));
  std::unique_lock<std::mutex> lock(queue_->mutex_);
  if (handOver_) queue_->changed_.wait(lock, [&] { return stop_ || pending_[next] == 0; });
  if (stop_) return nullptr;
  current_ = next;
  return buffers_[next].get();
}

bool TUnitWork::Hand(const uint8_t* data, int32_t n, int64_t progress, int32_t kind) {
  std::unique_lock<std::mutex> lock(queue_->mutex_);
  if (stop_) return false;
  if (std::this_thread::get_id() == queue_->owner_) {
    // Run by the owner itself: the block goes to its consumer at once.
    lock.unlock();
    const bool goOn = queue_->consumer_ && (*queue_->consumer_)(data, n, progress, kind);
    lock.lock();
    if (!goOn) stop_ = queue_->ownerStopped_ = true;
    return goOn;
  }
  ready_.push_back({data, n, progress, kind, current_});
  if (handOver_) ++pending_[static_cast<size_t>(current_)];
  queue_->changed_.notify_all();
  return true;
}

bool TUnitWork::Stopped() {
  std::lock_guard<std::mutex> lock(queue_->mutex_);
  return stop_;
}

TUnitQueue::TUnitQueue(TWorkerPool& pool) : pool_(pool), owner_(std::this_thread::get_id()) {}

TUnitQueue::~TUnitQueue() { DropAll(); }

int64_t TUnitQueue::Footprint(int32_t bufferSize, bool handOver, int32_t buffers) {
  return int64_t{bufferSize} * (handOver ? buffers : 1) + UnitOverhead;
}

bool TUnitQueue::Room(int64_t footprint) const {
  return units_.empty() || (units_.size() < MaxUnits && bytes_ + footprint <= MaxBufferBytes);
}

namespace {

// Reserves a unit's buffers; false when memory ran out.
bool Reserve(int32_t bufferSize, int32_t buffers, std::vector<std::unique_ptr<uint8_t[]>>& into,
             std::vector<int32_t>& pending) {
  for (int32_t i = 0; i < buffers; ++i) {
    into.emplace_back(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize > 0 ? bufferSize : 1)]);
    if (!into.back()) return false;
  }
  pending.assign(static_cast<size_t>(buffers), 0);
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
  if (!Reserve(bufferSize, buffers, unit->buffers_, unit->pending_)) return false;
  bytes_ += Footprint(bufferSize, handOver, buffers);
  units_.push_back(std::move(unit));
  Start(*units_.back(), std::move(work));
  return true;
}

void TUnitQueue::Start(TUnitWork& unit, TWork work) {
  pool_.Start(unit.batch_, 1, [this, &unit, work = std::move(work)](int32_t, int32_t thread) {
    unit.Thread = thread;
    const int32_t result = work(unit);
    std::lock_guard<std::mutex> lock(mutex_);
    unit.result_ = result;
    unit.finished_ = true;
    changed_.notify_all();
  });
}

int32_t TUnitQueue::Take(const TConsumer& consumer, bool& stopped) {
  TUnitWork& unit = *units_.front();
  consumer_ = &consumer;
  ownerStopped_ = false;
  // Not begun yet: the owner runs it, its blocks going straight to consumer.
  pool_.RunHere(unit.batch_);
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
        changed_.notify_all();
      }
      if (unit.finished_) break;
      changed_.wait(lock);
    }
  }
  pool_.Cancel(unit.batch_);  // its task has ended or is ending
  stopped = ownerStopped_;
  consumer_ = nullptr;
  const int32_t result = unit.result_;
  bytes_ -= Footprint(unit.bufferSize_, unit.handOver_, static_cast<int32_t>(unit.buffers_.size()));
  for (auto& b : unit.buffers_) WipeBytes(b.get(), static_cast<size_t>(unit.bufferSize_ > 0 ? unit.bufferSize_ : 1));
  WipeState(unit.State);
  units_.pop_front();
  return result;
}

int32_t TUnitQueue::RunHere(int32_t bufferSize, TWork work, const TConsumer& consumer, bool& stopped) {
  TUnitWork unit;
  unit.queue_ = this;
  unit.handOver_ = true;
  unit.bufferSize_ = bufferSize;
  unit.Thread = pool_.Threads() - 1;
  stopped = false;
  if (!Reserve(bufferSize, 1, unit.buffers_, unit.pending_)) return -1;
  consumer_ = &consumer;
  ownerStopped_ = false;
  const int32_t result = work(unit);
  stopped = ownerStopped_;
  consumer_ = nullptr;
  WipeBytes(unit.buffers_[0].get(), static_cast<size_t>(bufferSize > 0 ? bufferSize : 1));
  WipeState(unit.State);
  return result;
}

void TUnitQueue::DropAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& unit : units_) unit->stop_ = true;
    changed_.notify_all();
  }
  for (auto& unit : units_) {
    pool_.Cancel(unit->batch_);
    for (auto& b : unit->buffers_) WipeBytes(b.get(), static_cast<size_t>(unit->bufferSize_ > 0 ? unit->bufferSize_ : 1));
    WipeState(unit->State);
  }
  units_.clear();
  bytes_ = 0;
}

TSaltSource::TSaltSource(const uint8_t* key, const uint8_t* seed) {
  KeyScheduleKeySaltKey(state_, key, seed, KeyLength, IvLength);
}

TSaltSource::~TSaltSource() { WipeState(state_); }

void TSaltSource::Next(uint8_t* salt) { GenerateKeystream(state_, salt, IvLength); }

TWorkerPool& UnitWorkerPool(int32_t threads) {
  if (!Pool || Pool->Requested() != threads) {
    Pool.reset();
    Pool = std::make_unique<TWorkerPool>(threads);
  }
  return *Pool;
}

void ResetUnitWorkerPool() { Pool.reset(); }
