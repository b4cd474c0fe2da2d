// Watches the heap blocks given back through operator delete: while a watch
// runs, every block that still holds the watched text when it is freed is
// counted, which finds copies of a secret that were dropped without being
// zero-filled. Link FreedBlocks.cpp into the test program (it replaces the
// global operator new and delete). Qt's own buffers do not pass through here.
// It also plays a heap that has no large block left.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Text gives the secret at the moment a block is freed (it may change while
// the watch runs); it must not allocate. An empty text counts nothing.
void WatchFreedBlocks(std::function<std::string_view()> Text);
// Blocks counted since the watch started; ends the watch.
int StopWatchingFreedBlocks();

// From now on operator new refuses every block of at least bytes (std::bad_alloc,
// null from its nothrow form), as when large allocations fail; 0 ends that.
// Any thread may allocate meanwhile.
void RefuseBlocksFrom(size_t bytes);
