#include "sfx/StubTag.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/QelmCipher.h"

namespace {
// Public constants of the tag; they keep no secret.
constexpr std::array<uint8_t, 16> StubTagKey = {0x51, 0x56, 0x53, 0x54, 0x55, 0x42, 0x2D, 0x53,
                                                0x45, 0x4C, 0x46, 0x43, 0x48, 0x45, 0x43, 0x4B};
constexpr std::array<uint8_t, 16> StubTagSalt = {0x9C, 0x27, 0xE4, 0x61, 0x0B, 0xD8, 0x73, 0x3A,
                                                 0xF5, 0x16, 0xAE, 0x48, 0xC2, 0x5D, 0x8F, 0x04};
}  // namespace

void StubSelfCheckTag(const uint8_t* data, size_t size, uint8_t tag[StubTagLength]) {
  TCipherState state;
  KeyScheduleKeySalt(state, StubTagKey.data(), StubTagSalt.data(), StubTagKey.size(), StubTagSalt.size());
  std::array<uint8_t, 65536> chunk;
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(chunk.size(), size - at);
    std::memcpy(chunk.data(), data + at, n);
    EncryptWithMac(state, chunk.data(), static_cast<uint32_t>(n));
    at += n;
  }
  FinishMac(state);
  std::memcpy(tag, state.MacAcc, StubTagLength);
}

bool StubTagMatches(const uint8_t* block) {
  uint8_t tag[StubTagLength];
  StubSelfCheckTag(block, StubProgramRoom, tag);
  return std::memcmp(tag, block + StubProgramRoom, StubTagLength) == 0;
}
