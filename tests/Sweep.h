// Sweeps: tests that break off or fail a run at each step it takes, one run
// per step. Every step is taken, unless QUORVANE_SWEEP_SAMPLE names a number
// n of at least 2: then n steps spread evenly over the sweep, its first and
// its last among them. The ThreadSanitizer run sets it: a race needs threads
// at work, not every step, and there each step takes ten times as long; the
// AddressSanitizer run takes every step, where a wrong result shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

// The steps 0 .. count-1 of a sweep of count steps that this run takes, in
// order. Where the steps take turns between kinds (step k is of kind
// k % kinds: a Break answered or another answer, say), n of each kind.
inline std::vector<size_t> SweepSteps(size_t count, size_t kinds = 1) {
  const char* sample = std::getenv("QUORVANE_SWEEP_SAMPLE");
  const size_t n = sample ? std::strtoul(sample, nullptr, 10) : 0;
  std::vector<size_t> steps;
  for (size_t kind = 0; kind < kinds && kind < count; ++kind) {
    const size_t m = (count - kind + kinds - 1) / kinds;  // the steps of this kind
    if (n < 2 || n >= m) {
      for (size_t i = 0; i < m; ++i) steps.push_back(kind + i * kinds);
    } else {
      for (size_t i = 0; i < n; ++i) steps.push_back(kind + i * (m - 1) / (n - 1) * kinds);
    }
  }
  std::sort(steps.begin(), steps.end());
  return steps;
}
