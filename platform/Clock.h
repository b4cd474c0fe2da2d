// Milliseconds since system start, for seeds and durations.
#pragma once

#include <cstdint>

// CLOCK_MONOTONIC in milliseconds, cut to 32 bits (wraps after about 49 days).
uint32_t GetTickCount();
