// The self-check tag of the stub block: a Qelm MAC over the stub program and
// its zero padding (the block's first 745,000 bytes) under a fixed, public
// key. It only tells the stub that its own program part is unchanged; the
// archive behind it is protected by its own MACs.
#pragma once

#include <cstddef>
#include <cstdint>

class TFile;

inline constexpr size_t StubProgramRoom = 745000;  // stub program and zero padding
inline constexpr size_t StubTagLength = 20;

// The tag over data[0..size-1] (size is StubProgramRoom for a real block).
void StubSelfCheckTag(const uint8_t* data, size_t size, uint8_t tag[StubTagLength]);

// True when a stub block (StubProgramRoom bytes, then the tag) carries the
// tag of its own first StubProgramRoom bytes.
bool StubTagMatches(const uint8_t* block);

// How the stub block in a file stands.
enum class TStubTagCheck {
  Unreadable,  // the file ends before the block does, or cannot be read
  Matches,
  Differs,
};
// Checks the stub block that starts at offset in file, read piece by piece:
// no buffer of the block's size is reserved, so the check cannot fail for
// want of memory.
TStubTagCheck CheckStubTagAt(TFile& file, int64_t offset);
