// A fixed set of threads that run batches of numbered tasks for one owner
// thread. The owner starts a batch and later waits for it; while it waits it
// runs queued tasks itself, so a pool of one thread has no worker threads at
// all and runs every task on the owner, in order. Batches are served in the
// order they were started.
//
// Only the owner thread calls Start, Wait and Cancel, and a batch stays where
// it is until it has been waited for or cancelled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
public:
  // task(index, thread): index counts from 0 within the batch; thread is the
  // number of the thread that runs it, 0 to Threads() - 1, so each thread can
  // keep its own working state. The owner is thread Threads() - 1.
  using TTask = std::function<void(int32_t index, int32_t thread)>;

  class TBatch {
  public:
    TBatch() = default;
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;
    bool Busy() const { return unfinished_ > 0; }

  private:
    friend class TWorkerPool;
    TTask task_;
    int32_t count_ = 0;
    int32_t next_ = 0;        // the next index to hand out
    int32_t unfinished_ = 0;  // handed out or not, not yet finished
  };

  // Starts up to threads - 1 worker threads (fewer when the system refuses
  // more; Threads() tells).
  explicit TWorkerPool(int32_t threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  int32_t Threads() const { return static_cast<int32_t>(workers_.size()) + 1; }
  // The number of threads asked for.
  int32_t Requested() const { return requested_; }

  // Queues count tasks (none when count is 0). batch must not be busy. A
  // task of at most two pointers is kept without reserving memory.
  void Start(TBatch& batch, int32_t count, TTask task);
  // Returns when every task of batch has finished.
  void Wait(TBatch& batch);
  // Drops the tasks of batch that have not begun and waits for the others.
  void Cancel(TBatch& batch);
  // Runs the tasks of batch that have not begun here, on the owner, and
  // returns without waiting for the ones begun elsewhere.
  void RunHere(TBatch& batch);

private:
  void Work(int32_t thread);
  // With the lock held and a task queued: takes the next one, runs it
  // unlocked, and counts it finished.
  void RunNext(std::unique_lock<std::mutex>& lock, int32_t thread);

  std::mutex mutex_;
  std::condition_variable queued_;    // workers wait here for tasks
  std::condition_variable finished_;  // the owner waits here for its batch
  std::deque<TBatch*> queue_;
  bool stopping_ = false;
  int32_t idle_ = 0;  // workers waiting for tasks
  int32_t requested_;
  std::vector<std::thread> workers_;
};
