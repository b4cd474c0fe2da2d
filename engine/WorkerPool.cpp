#include "engine/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

TWorkerPool::TWorkerPool(int32_t threads) : requested_(threads) {
  for (int32_t t = 0; t + 1 < threads; ++t) {
    try {
      workers_.emplace_back([this, t] { Work(t); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& w : workers_) w.join();
}

void TWorkerPool::Start(TBatch& batch, int32_t count, TTask task) {
  if (count <= 0) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.task_ = std::move(task);
    batch.count_ = count;
    batch.next_ = 0;
    batch.unfinished_ = count;
    queue_.push_back(&batch);
    wake = idle_ > 0;
  }
  // One sleeping worker is woken here; each worker that takes a task while
  // more wait wakes the next, so the owner pays for one wake at most.
  if (wake) queued_.notify_one();
}

void TWorkerPool::RunNext(std::unique_lock<std::mutex>& lock, int32_t thread) {
  TBatch* batch = queue_.front();
  const int32_t index = batch->next_++;
  if (batch->next_ == batch->count_) queue_.pop_front();
  const bool wake = thread != Threads() - 1 && !queue_.empty() && idle_ > 0;
  lock.unlock();
  if (wake) queued_.notify_one();
  batch->task_(index, thread);
  lock.lock();
  if (--batch->unfinished_ == 0) finished_.notify_all();
}

void TWorkerPool::Work(int32_t thread) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    RunNext(lock, thread);
  }
}

void TWorkerPool::Wait(TBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.unfinished_ > 0) {
    if (!queue_.empty()) {
      RunNext(lock, Threads() - 1);
    } else {
      finished_.wait(lock);
    }
  }
}

void TWorkerPool::Cancel(TBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto queued = std::find(queue_.begin(), queue_.end(), &batch);
  if (queued != queue_.end()) {
    batch.unfinished_ -= batch.count_ - batch.next_;
    batch.next_ = batch.count_;
    queue_.erase(queued);
  }
  finished_.wait(lock, [&] { return batch.unfinished_ == 0; });
}

void TWorkerPool::RunHere(TBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.next_ < batch.count_) {
    const int32_t index = batch.next_++;
    if (batch.next_ == batch.count_) queue_.erase(std::find(queue_.begin(), queue_.end(), &batch));
    lock.unlock();
    batch.task_(index, Threads() - 1);
    lock.lock();
    if (--batch.unfinished_ == 0) finished_.notify_all();
  }
}
