// A fixed set of threads that run batches of numbered tasks for one owner
// thread. Batches are served in the order they were started. The owner
// starts a batch and later waits for it; while it waits it runs the tasks of
// that batch that no worker has begun, and nothing else, so a wait lasts as
// long as the batch's own tasks, never as long as another batch's. A pool of
// one thread has no worker threads at all: every task runs on the owner, when
// its batch is waited for (or run here).
//
// Only the owner thread calls Start, Wait, Cancel, RunHere and
// StopWorkers, and a batch stays where it is until it has been waited for or
// cancelled. Starting a batch reserves no memory. A task that throws on the
// owner leaves its batch consistent (counted finished) and the exception goes
// on to the owner's caller.
//
// Under an address-space limit (ulimit -v, ulimit -d) a pool starts no more
// workers than the room the limit leaves allows (ThreadsWithin), and it can
// give its workers up (StopWorkers), their stacks with them, when the work
// finds no memory: what the threads take must not make a run fail that
// fewer threads finish.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    // Its place in the pool's queue while it has tasks to hand out.
    TBatch* before_ = nullptr;
    TBatch* after_ = nullptr;
    bool queued_ = false;
  };

  // Starts up to threads - 1 worker threads (fewer when the room of the
  // address space allows fewer, ThreadsWithin, or the system refuses more;
  // Threads() tells), with the malloc arenas capped first. Each worker has a
  // stack of WorkerStackSize, the pool's own, given back when it ends.
  explicit TWorkerPool(int32_t threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // What a worker's tasks need of a stack (they keep their buffers on the
  // heap), with room to spare: the system's default, often 8 MiB of address
  // space each, would make what the program takes grow with its threads.
  static constexpr size_t WorkerStackSize = size_t{1} << 20;
  // The threads, at most threads, whose workers' stacks take no more than a
  // quarter of room, the bytes of address space the process may still map
  // (below 0: no limit); the rest is left to the work. At least 1.
  static int32_t ThreadsWithin(int32_t threads, int64_t room);

  int32_t Threads() const { return static_cast<int32_t>(workers_.size()) + 1; }
  // The number of threads asked for.
  int32_t Requested() const { return requested_; }

  // Queues count tasks (none when count is 0). batch must not be busy. A
  // task of at most two pointers is kept without reserving memory.
  void Start(TBatch& batch, int32_t count, TTask task);
  // Returns when every task of batch has finished, running the ones not
  // begun here. Meant for batches of short tasks: the owner answers nothing
  // else meanwhile.
  void Wait(TBatch& batch);
  // Drops the tasks of batch that have not begun and waits for the others.
  void Cancel(TBatch& batch);
  // Runs the tasks of batch that have not begun here, on the owner, in
  // order, and returns without waiting for the ones begun elsewhere.
  void RunHere(TBatch& batch);
  // Runs task index of batch here when it is the next one to be handed out;
  // false, running nothing, when a thread has begun it (or it is not next).
  bool RunTaskHere(TBatch& batch, int32_t index);
  // Ends every worker once its task has ended and gives its stack back; the
  // pool goes on as one of a single thread, the owner running every task.
  // Only while no task waits for the owner.
  void StopWorkers();
  // True once StopWorkers ended workers.
  bool WorkersStopped() const { return stopped_; }

private:
  struct TWorker {
    pthread_t Thread;
    void* Stack;  // its area, a guard page below the stack
  };
  static void* Begin(void* pool) noexcept;
  // Starts one more worker on a stack of its own; false when the system
  // refuses.
  bool StartWorker();
  void Work(int32_t thread);
  // With the lock held: hands out the next index of batch (which has one)
  // and takes the batch out of the queue after its last.
  int32_t HandOut(TBatch& batch);
  // Runs task index of batch unlocked and counts it finished.
  void Run(std::unique_lock<std::mutex>& lock, TBatch& batch, int32_t index, int32_t thread);
  void Unqueue(TBatch& batch);

  std::mutex mutex_;
  std::condition_variable queued_;    // workers wait here for tasks
  std::condition_variable finished_;  // the owner waits here for its batch
  TBatch* first_ = nullptr;           // the queue of batches with tasks to hand out
  TBatch* last_ = nullptr;
  bool stopping_ = false;
  bool stopped_ = false;
  int32_t idle_ = 0;  // workers waiting for tasks
  int32_t requested_;
  std::vector<TWorker> workers_;
  std::atomic<int32_t> begun_{0};  // workers begun, which numbers them
};

// The malloc arenas the process may have at most: one, shared by every
// thread (small blocks come from each thread's own cache). Without a cap each
// thread that allocates may get an arena of its own (up to eight per
// processor), each keeping its own free memory and reserving 64 MiB of
// address space: what the program takes would grow with its threads, and
// under an address-space limit more threads would fail where one succeeds.
constexpr int MallocArenas = 1;
// Sets that cap: called early in main, before other threads allocate
// (an arena once made stays), and by every pool.
void CapMallocArenas();

// Runs work on a thread of its own (here, when no thread can be had) while
// the calling thread runs waiting every step until work has ended: a long
// system call (a sync) does not keep the caller from answering the user.
// Returns when work has ended, also when waiting throws.
void RunAside(const std::function<void()>& work, const std::function<void()>& waiting,
              std::chrono::milliseconds step);
