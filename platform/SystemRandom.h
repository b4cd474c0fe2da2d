// Bytes from the system's random source, for initialization vectors and the
// key generator.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Fills buffer with count random bytes, reading again after an interruption
// or a short read. False when the source fails; the buffer is then zero.
bool ReadSystemRandom(void* buffer, size_t count);

// The call that reads the source, shaped like getrandom(2) (tests: failures,
// interruptions, fixed bytes). nullptr restores getrandom.
using TRandomRead = ssize_t (*)(void* buffer, size_t count, unsigned flags);
void SetRandomRead(TRandomRead read);
