// The input of the unit targets as volume set 0: one unit at position 0,
// either the input's bytes as they are or, sealed, the unit the input's plain
// bytes make under the key in WorkKey (for a compressed unit with its length
// block in front).
#pragma once

#include <cstring>
#include <string>

#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "fuzz/FuzzSupport.h"
#include "keys/KeySetup.h"

struct TUnitInput {
  bool Compressed = false;
  bool Sealed = false;
  int64_t Size = 0;  // the item's size as the file-name block gives it
};

// The input's layout: flags (bit 0 compressed, bit 1 sealed, bits 2-7 the
// volume size: 0 unsplit, else 16 * n bytes), 32-bit size, then the unit (or
// the plain bytes behind its salt).
inline TUnitInput PlaceUnit(TInput& in, const std::string& base) {
  TUnitInput unit;
  const uint8_t flags = in.Byte();
  unit.Compressed = flags & 1;
  unit.Sealed = flags & 2;
  const int64_t volumeSize = (flags >> 2) ? int64_t{16} * (flags >> 2) : UnsplitVolumeSize;
  unit.Size = in.U32();
  const std::string_view rest = in.Rest();
  TBytes image;
  if (unit.Sealed) {
    const auto* plain = reinterpret_cast<const uint8_t*>(rest.data());
    if (unit.Compressed) {
      uint8_t block[LengthBlockSize] = {};
      std::memcpy(block, IvBuffer, IvLength);
      KeyScheduleKeySaltKey(WorkKey, block, KeyLength, IvLength);
      // The stored length counts from the stream salt to the tag.
      PutLE<uint64_t>(block + IvLength, IvLength + rest.size() + MacTagLength);
      EncryptWithMac(block + IvLength, 8);
      FinishMac();
      std::memcpy(block + IvLength + 8, LiveState.MacAcc, LengthBlockSize - IvLength - 8);
      image.assign(block, block + LengthBlockSize);
    }
    uint8_t salt[IvLength];
    for (size_t i = 0; i < IvLength; ++i) salt[i] = static_cast<uint8_t>(IvBuffer[i] ^ 0x5A);
    const TBytes stream = SealStream(salt, plain, rest.size());
    image.insert(image.end(), stream.begin(), stream.end());
  } else {
    image.assign(rest.begin(), rest.end());
  }
  WriteVolumeImage(base, image.data(), image.size(), volumeSize);

  TVolumeSet& vs = VolumeSets[0];
  vs.BaseName = base;
  vs.VolumeSize = volumeSize;
  vs.VolumeCount = static_cast<int32_t>(image.empty() ? 1 : (image.size() + volumeSize - 1) / volumeSize);
  vs.File = OpenFile(base, ofRead);
  vs.OpenVolume = 0;
  if (!vs.File.IsOpen()) FuzzFail("cannot open the unit");
  ArchiveCompressed = unit.Compressed;
  return unit;
}
