// The self-check tag of the stub block: a Qelm MAC over the stub program and
// its zero padding (the block's first 745,000 bytes) under a fixed, public
// key. It only tells the stub that its own program part is unchanged; the
// archive behind it is protected by its own MACs.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t StubProgramRoom = 745000;  // stub program and zero padding
inline constexpr size_t StubTagLength = 20;

// The tag over data[0..size-1] (size is StubProgramRoom for a real block).
void StubSelfCheckTag(const uint8_t* data, size_t size, uint8_t tag[StubTagLength]);

// True when a stub block (StubProgramRoom bytes, then the tag) carries the
// tag of its own first StubProgramRoom bytes.
bool StubTagMatches(const uint8_t* block);
