// Watches the heap blocks given back through operator delete: while a watch
// runs, every block that still holds the watched text when it is freed is
// counted, which finds copies of a secret that were dropped without being
// zero-filled. Link FreedBlocks.cpp into the test program (it replaces the
// global operator new and delete). Qt's own buffers do not pass through here.
#pragma once

#include <functional>
#include <string_view>

// Text gives the secret at the moment a block is freed (it may change while
// the watch runs); it must not allocate. An empty text counts nothing.
void WatchFreedBlocks(std::function<std::string_view()> Text);
// Blocks counted since the watch started; ends the watch.
int StopWatchingFreedBlocks();
