/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into milliseconds, keeping only the low
 * 32 bits.
 */
#include "platform/Clock.h"

#include <time.h>

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
