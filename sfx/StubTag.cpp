/*
 * Computes and checks the stub block's self-check tag, a Qelm MAC over the block's first
 * StubProgramRoom bytes under a fixed public key and salt, compared with the StubTagLength bytes
 * stored right after them. Both the in-memory and the file form go through TagOfPieces, so the
 * same bytes give the same tag either way.
 */
#include "sfx/StubTag.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/QelmCipher.h"
#include "platform/Files.h"

namespace {
// Public constants of the tag; they keep no secret.
constexpr std::array<uint8_t, 16> StubTagKey = {0x51, 0x56, 0x53, 0x54, 0x55, 0x42, 0x2D, 0x53,
                                                0x45, 0x4C, 0x46, 0x43, 0x48, 0x45, 0x43, 0x4B};
constexpr std::array<uint8_t, 16> StubTagSalt = {0x9C, 0x27, 0xE4, 0x61, 0x0B, 0xD8, 0x73, 0x3A,
                                                 0xF5, 0x16, 0xAE, 0x48, 0xC2, 0x5D, 0x8F, 0x04};
}  // namespace

namespace {

// The tag over size bytes that read(piece, n, at) puts into piece, n bytes
// from at, piece by piece; false when a read fails.
template <typename TRead>
bool TagOfPieces(size_t size, uint8_t tag[StubTagLength], const TRead& read) {
  TCipherState state;
  KeyScheduleKeySalt(state, StubTagKey.data(), StubTagSalt.data(), StubTagKey.size(), StubTagSalt.size());
  // The 64 KiB piece lives on the stack; 745000 bytes are read as 11 full pieces (720896 bytes)
  // and one of 24104.
  std::array<uint8_t, 65536> piece;
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(piece.size(), size - at);
    if (!read(piece.data(), n, at)) return false;
    // The cast cannot truncate, since n is at most 65536.
    EncryptWithMac(state, piece.data(), static_cast<uint32_t>(n));
    at += n;
  }
  FinishMac(state);
  // Copies the first StubTagLength bytes of the finished MAC accumulator.
  std::memcpy(tag, state.MacAcc, StubTagLength);
  return true;
}

}  // namespace

void StubSelfCheckTag(const uint8_t* data, size_t size, uint8_t tag[StubTagLength]) {
  // A memory read never fails, so the result of TagOfPieces is not needed.
  TagOfPieces(size, tag, [data](uint8_t* piece, size_t n, size_t at) {
    std::memcpy(piece, data + at, n);
    return true;
  });
}

// block must hold StubProgramRoom + StubTagLength = 745020 bytes.
bool StubTagMatches(const uint8_t* block) {
  uint8_t tag[StubTagLength];
  StubSelfCheckTag(block, StubProgramRoom, tag);
  return std::memcmp(tag, block + StubProgramRoom, StubTagLength) == 0;
}

TStubTagCheck CheckStubTagAt(TFile& file, int64_t offset) {
  uint8_t tag[StubTagLength], stored[StubTagLength];
  // With &&, the stored tag is read only after every piece was read; any failed read gives
  // Unreadable, so Differs means both reads succeeded.
  const bool read = TagOfPieces(StubProgramRoom, tag, [&](uint8_t* piece, size_t n, size_t at) {
    return ReadExactlyAt(file, piece, n, offset + static_cast<int64_t>(at));
  }) && ReadExactlyAt(file, stored, StubTagLength, offset + static_cast<int64_t>(StubProgramRoom));
  if (!read) return TStubTagCheck::Unreadable;
  return std::memcmp(tag, stored, StubTagLength) == 0 ? TStubTagCheck::Matches : TStubTagCheck::Differs;
}
