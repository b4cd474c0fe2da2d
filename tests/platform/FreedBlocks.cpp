/*
 * Replaces the global operator new and delete with malloc and free so that every freed block can
 * be scanned. While a watch is set, each delete searches the whole usable block for the watched
 * text and counts a match before freeing it. A size threshold makes new fail for large requests.
 * The watch state lives in plain globals guarded by a reentrancy flag.
 */
#include "tests/platform/FreedBlocks.h"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::function<std::string_view()>* Watched = nullptr;
bool Inside = false;
int Counted = 0;
std::atomic<size_t> RefusedFrom{0};

// A threshold of 0 refuses nothing; otherwise any request at or above it fails. With 4096 set,
// 4096 bytes fail and 4095 are served.
bool Refused(size_t size) {
  const size_t from = RefusedFrom.load(std::memory_order_relaxed);
  return from > 0 && size >= from;
}

void Check(void* block) {
  // Inside stops a delete made while the text callback runs from starting another scan.
  if (!block || !Watched || Inside) return;
  Inside = true;
  const std::string_view text = (*Watched)();
  // Scans the full usable size, which can exceed the size requested, so text left in the slack is
  // found too. A block smaller than the text is skipped.
  const size_t size = malloc_usable_size(block);
  if (!text.empty() && size >= text.size() && memmem(block, size, text.data(), text.size())) ++Counted;
  Inside = false;
}

// A zero-byte request is served as one byte, so a null result always means refusal.
void* TryAllocate(size_t size) noexcept { return Refused(size) ? nullptr : std::malloc(size ? size : 1); }

void* Allocate(size_t size) {
  if (void* p = TryAllocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The callback is kept in a function-local static so that Watched can point at it. The count is
// reset before the watch is switched on.
void WatchFreedBlocks(std::function<std::string_view()> Text) {
  static std::function<std::string_view()> holder;
  holder = std::move(Text);
  Counted = 0;
  Watched = &holder;
}

int StopWatchingFreedBlocks() {
  Watched = nullptr;
  return Counted;
}

void RefuseBlocksFrom(size_t bytes) { RefusedFrom = bytes; }

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* p) noexcept {
  Check(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  Check(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  Check(p);
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  Check(p);
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Check(p);
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Check(p);
  std::free(p);
}
