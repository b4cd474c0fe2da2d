// Unit decryption through the stream drivers, plain and compressed: the
// input is a file data unit in volume set 0 (see UnitImage.h; sealed runs
// get past the length block and the MAC into the frames and the zlib pieces).
// The unit decrypts into a file of the scratch output folder.
#include "fuzz/UnitImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  if (!AllocateWorkBuffer() || !AllocatePacketBuffer()) FuzzFail("no buffers");
  UseFuzzKey();
  TInput in(data, size);
  const TUnitInput unit = PlaceUnit(in, folder.In() + "/u.zlka");
  TFile out = OpenFile(folder.Out() + "/u", ofCreate);
  WriteOutput = true;
  const int32_t r = DecryptVolumesToFile(0, out, unit.Size);
  if (r < 0 || r > dfCorrupt) FuzzFail("unknown result");
  out.Close();
  CloseVolumeFile(0);
  ResetVolumeSets();
  ResetArchiveHeaderUnit();
  if (!folder.Strays().empty()) FuzzFail("output outside the chosen folder");
  folder.Clear();
  return 0;
}
