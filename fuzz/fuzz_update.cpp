// The update readers over a unit of the old archive (volume set 0, see
// UnitImage.h) into a new archive (set 1): the range copy with its length
// check, the re-encryption from the old key to a new one with the old MAC
// checked, and the sealed blocks carried over or re-keyed. Sealed runs seal
// under the old key, so the re-encryption reaches the end of valid units.
#include "fuzz/UnitImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  if (!AllocateWorkBuffer() || !AllocatePacketBuffer()) FuzzFail("no buffers");
  TInput in(data, size);
  const uint8_t step = in.Byte() % 5;
  UseFuzzKey();
  const TUnitInput unit = PlaceUnit(in, folder.In() + "/old.zlka");
  std::memcpy(OldWorkKey, WorkKey, KeyLength);
  WorkKey[0] ^= 1;  // the new key
  if (CreateVolumeSet(1, folder.Out() + "/new.zlka", UnsplitVolumeSize) != 0) FuzzFail("cannot create set 1");
  // Only the re-keying steps read under the old key and write under the new one.
  if (step != 2 && step != 3) std::memcpy(WorkKey, OldWorkKey, KeyLength);
  int32_t r = 0;
  switch (step) {
    case 0: r = CopyVolumeRangeVerified(0, 1, unit.Size); break;
    case 1: r = CopySealedBlock(0, 1); break;
    case 2: r = ReencryptVolumeRange(0, 1, unit.Size); break;
    case 3: r = CheckSealedBlockAltKey(0, 1); break;
    case 4: r = ReadSealedBlock(0); break;
  }
  if (r < 0 || r > 3) FuzzFail("unknown result");
  CloseVolumeFile(0);
  CloseVolumeFile(1);
  ResetVolumeSets();
  ResetArchiveHeaderUnit();
  if (!folder.Strays().empty()) FuzzFail("output outside the chosen folder");
  folder.Clear();
  return 0;
}
