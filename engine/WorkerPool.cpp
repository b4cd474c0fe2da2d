/*
 * Runs batches of numbered tasks on worker threads whose stacks the pool maps itself, and runs one
 * job on a side thread for RunAside. A batch sits in a doubly linked queue (first_, last_) while
 * it still has indexes to hand out. A worker sleeps on queued_, takes the next index of the first
 * batch through HandOut under mutex_, runs it unlocked in Run, then relocks to count it finished.
 * The owner's Wait first runs the unbegun indexes itself through RunHere, then sleeps on finished_
 * until unfinished_ reaches 0. Queue links, next_, unfinished_ and idle_ change only under mutex_.
 */
#include "engine/WorkerPool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/AddressSpace.h"

void CapMallocArenas() { ::mallopt(M_ARENA_MAX, MallocArenas); }

namespace {

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

int32_t TWorkerPool::ThreadsWithin(int32_t threads, int64_t room) {
  threads = std::max(threads, 1);
  if (room < 0) return threads;
  // Each worker costs its stack plus one guard page, and the owner costs none, hence the 1 added.
  // With 4 GiB of room and 4 KiB pages, 4294967296 / 4 / 1052672 = 1020 workers, so at most 1021
  // threads.
  const int64_t workers = room / 4 / static_cast<int64_t>(WorkerStackSize + PageSize());
  return static_cast<int32_t>(std::min<int64_t>(threads, 1 + workers));
}

TWorkerPool::TWorkerPool(int32_t threads) : requested_(threads) {
  CapMallocArenas();
  const int32_t workers = ThreadsWithin(threads, AddressSpaceRoom()) - 1;
  workers_.reserve(static_cast<size_t>(workers));
  for (int32_t t = 0; t < workers; ++t)
    if (!StartWorker()) break;  // never grows past the threads asked for at first
}

// The stack is the pool's own, not one the system keeps for later threads
// once this one has ended: the address space it takes is given back when
// the worker ends.
bool TWorkerPool::StartWorker() {
  // The lowest page of the area is made inaccessible, so a stack that runs past its end faults
  // instead of writing into nearby memory; the stack proper starts just above it.
  const size_t guard = PageSize();
  void* area = ::mmap(nullptr, WorkerStackSize + guard, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (area == MAP_FAILED) return false;
  pthread_attr_t attributes;
  bool started = false;
  if (::mprotect(area, guard, PROT_NONE) == 0 && ::pthread_attr_init(&attributes) == 0) {
    pthread_t worker;
    started = ::pthread_attr_setstack(&attributes, static_cast<char*>(area) + guard, WorkerStackSize) == 0 &&
              ::pthread_create(&worker, &attributes, Begin, this) == 0;
    ::pthread_attr_destroy(&attributes);
    if (started) workers_.push_back({worker, area});
  }
  if (!started) ::munmap(area, WorkerStackSize + guard);
  return started;
}

TWorkerPool::~TWorkerPool() { StopWorkers(); }

void TWorkerPool::StopWorkers() {
  // Every sleeping worker is woken; a busy one finishes its task and sees stopping_ at its next
  // wait. Each thread is joined before its stack is unmapped, because it runs on that stack until
  // it ends. Afterwards Threads() is 1, and the owner's Wait runs any tasks still queued.
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (const TWorker& worker : workers_) {
    ::pthread_join(worker.Thread, nullptr);
    ::munmap(worker.Stack, WorkerStackSize + PageSize());
  }
  workers_.clear();
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

// begun_ numbers workers 0, 1, ... in the order their threads begin; the owner's number, Threads()
// - 1, lies above them all.
void* TWorkerPool::Begin(void* pool) noexcept {
  auto& self = *static_cast<TWorkerPool*>(pool);
  self.Work(self.begun_++);
  return nullptr;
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
    batch.before_ = last_;
    batch.after_ = nullptr;
    batch.queued_ = true;
    (last_ ? last_->after_ : first_) = &batch;
    last_ = &batch;
    wake = idle_ > 0;
  }
  // One sleeping worker is woken here; each worker that takes a task while
  // more wait wakes the next, so the owner pays for one wake at most.
  if (wake) queued_.notify_one();
}

void TWorkerPool::Unqueue(TBatch& batch) {
  if (!batch.queued_) return;
  (batch.before_ ? batch.before_->after_ : first_) = batch.after_;
  (batch.after_ ? batch.after_->before_ : last_) = batch.before_;
  batch.before_ = batch.after_ = nullptr;
  batch.queued_ = false;
}

// With count_ 3, the calls return 0, 1 and 2; the third makes next_ equal count_ and unlinks the
// batch, so every queued batch still has an index left.
int32_t TWorkerPool::HandOut(TBatch& batch) {
  const int32_t index = batch.next_++;
  if (batch.next_ == batch.count_) Unqueue(batch);
  return index;
}

// The destructor relocks before counting, so the caller holds the lock again on return (Work's
// loop and RunHere's while need it). A throwing task still counts as finished.
void TWorkerPool::Run(std::unique_lock<std::mutex>& lock, TBatch& batch, int32_t index, int32_t thread) {
  // Counted finished on every way out, so that nobody waits for it forever.
  struct TFinish {
    TWorkerPool& Pool;
    TBatch& Batch;
    std::unique_lock<std::mutex>& Lock;
    ~TFinish() {
      Lock.lock();
      if (--Batch.unfinished_ == 0) Pool.finished_.notify_all();
    }
  } finish{*this, batch, lock};
  lock.unlock();
  batch.task_(index, thread);
}

void TWorkerPool::Work(int32_t thread) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || first_; });
    --idle_;
    if (stopping_) return;
    TBatch& batch = *first_;
    const int32_t index = HandOut(batch);
    if (first_ && idle_ > 0) queued_.notify_one();
    Run(lock, batch, index, thread);
  }
}

void TWorkerPool::Wait(TBatch& batch) {
  RunHere(batch);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return batch.unfinished_ == 0; });
}

void TWorkerPool::Cancel(TBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (batch.queued_) {
    // With count_ 10 and next_ 4, unfinished_ drops by 6, leaving only the four handed out that
    // have not ended.
    batch.unfinished_ -= batch.count_ - batch.next_;
    batch.next_ = batch.count_;
    Unqueue(batch);
  }
  finished_.wait(lock, [&] { return batch.unfinished_ == 0; });
}

void TWorkerPool::RunHere(TBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.next_ < batch.count_) {
    const int32_t index = HandOut(batch);
    Run(lock, batch, index, Threads() - 1);
  }
}

bool TWorkerPool::RunTaskHere(TBatch& batch, int32_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index != batch.next_ || index >= batch.count_) return false;
  Run(lock, batch, HandOut(batch), Threads() - 1);
  return true;
}

void RunAside(const std::function<void()>& work, const std::function<void()>& waiting,
              std::chrono::milliseconds step) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // What the work throws reaches the caller, as when it runs here.
  std::exception_ptr error;
  std::thread aside;
  try {
    aside = std::thread([&] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      ended.notify_all();
    });
  } catch (const std::system_error&) {
    work();
    return;
  }
  // Joined on every way out: work uses what the caller owns.
  struct TJoin {
    std::thread& Thread;
    ~TJoin() { Thread.join(); }
  } join{aside};
  std::unique_lock<std::mutex> lock(mutex);
  // wait_for returns false when a step ends with done still false; the lock is released around
  // waiting so the side thread can set done meanwhile.
  while (!ended.wait_for(lock, step, [&] { return done; })) {
    lock.unlock();
    if (waiting) waiting();
    lock.lock();
  }
  if (error) std::rethrow_exception(error);
}
