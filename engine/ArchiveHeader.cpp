/*
 * Reads and writes an archive's sealed header and the per-item sealed blocks of two values
 * (attributes and date). Each record is sealed by keying LiveState with a key and the record's
 * salt, then running its protected bytes through EncryptWithMac and storing the resulting tag.
 * Reading reverses the cipher and compares the tag. Salts are taken from IvBuffer, which moves on
 * by keystream after each record written, so WorkKey and IvBuffer must be set up before any call.
 * The archive-wide globals are filled by OpenVolumeSet, written back by CloseVolumeSet and cleared
 * by ResetArchiveHeaderUnit.
 */
#include "engine/ArchiveHeader.h"

#include <climits>
#include <cstring>

#include "engine/QelmCipher.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "platform/Attributes.h"

bool ArchiveCompressed = false;
bool ArchiveFullPaths = false;
int64_t NameBlockPos = 0;
int64_t CommentPos = 0;
int32_t ItemAttr = 0;
int32_t ItemDate = 0;

namespace {

uint8_t* Protected(TArchiveHeader& h) { return reinterpret_cast<uint8_t*>(&h) + HeaderProtectedOffset; }
// The block's sealed bytes start at Value1; the 8 bytes sealed elsewhere cover Value1 and Value2.
uint8_t* Protected(TSealedBlock& b) { return reinterpret_cast<uint8_t*>(&b) + offsetof(TSealedBlock, Value1); }

// Keys LiveState for one record and runs its protected bytes through the
// cipher; the tag is in LiveState.MacAcc afterwards.
void SealBytes(const uint8_t* key, const uint8_t* salt, uint8_t* data, uint32_t length, bool encrypt) {
  KeyScheduleKeySaltKey(key, salt, KeyLength, IvLength);
  if (encrypt)
    EncryptWithMac(data, length);
  else
    DecryptWithMac(data, length);
  FinishMac();
}

// Compares against MacAcc as it stands, so it must follow the SealBytes of the same record.
bool TagMatches(const uint8_t* stored, size_t length) { return std::memcmp(stored, LiveState.MacAcc, length) == 0; }

// The salt of the next record.
void AdvanceIvBuffer() { GenerateKeystream(IvBuffer, IvLength); }

// Values that no writer produces: they would reach divisions and seeks.
bool HeaderValuesPossible(const TArchiveHeader& h) {
  const int64_t volumeSize = h.VolumeSize;
  const int64_t headerEnd = (ReadSelfDecrypting ? int64_t{StubLength} : 0) + HeaderReserveSize;
  int64_t total;
  // The product itself is unused; only its overflow matters. VolumeCount 1 gives 0.
  return volumeSize >= headerEnd && h.VolumeCount >= 1 && h.NameBlockPos >= 0 && h.CommentPos >= 0 &&
         !__builtin_mul_overflow(int64_t{h.VolumeCount - 1}, volumeSize, &total);
}

// Builds, seals and writes one header copy with IvBuffer as its salt.
bool WriteHeaderCopy(TVolumeSet& vs) {
  TArchiveHeader h{};
  std::memcpy(h.Salt, IvBuffer, IvLength);
  h.CompressionFlag = ArchiveCompressed ? 1 : 0;
  // A reader takes any value other than 2 as full paths.
  h.NameForm = ArchiveFullPaths ? 0 : 2;
  h.VolumeSize = vs.VolumeSize;
  h.VolumeCount = vs.VolumeCount;
  h.NameBlockPos = NameBlockPos;
  h.CommentPos = CommentPos;
  SealBytes(WorkKey, h.Salt, Protected(h), HeaderProtectedLength, true);
  std::memcpy(h.Tag, LiveState.MacAcc, sizeof h.Tag);
  const bool ok = WriteExactly(vs.File, &h, sizeof h);
  // IvBuffer moves on even after a failed write, so each copy gets its own salt.
  AdvanceIvBuffer();
  return ok;
}

// Seals the two values of block under WorkKey with IvBuffer
// as salt, appends it to set and moves IvBuffer on (also after a failed write).
int32_t WriteBlockValues(int32_t set, TSealedBlock& block) {
  std::memcpy(block.Salt, IvBuffer, IvLength);
  SealBytes(WorkKey, block.Salt, Protected(block), 8, true);
  std::memcpy(block.Tag, LiveState.MacAcc, sizeof block.Tag);
  const int32_t result = WriteVolumes(set, &block, SealedBlockSize, wmAppend) == 0 ? 0 : 1;
  AdvanceIvBuffer();
  return result;
}

}  // namespace

int32_t OpenVolumeSet(int32_t set, const std::string& name) {
  if (set != 0 && set != 1) return ohCannotOpen;
  TVolumeSet& vs = VolumeSets[set];
  // Cleared first so that a failed open leaves no earlier file in the set.
  vs.File = TFile();
  vs.OpenVolume = -1;
  vs.BaseName = name;
  TFile file = OpenFile(name, ofRead);
  if (!file.IsOpen()) return ohCannotOpen;

  int status[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const int64_t at = (ReadSelfDecrypting ? int64_t{StubLength} : 0) + int64_t{ArchiveHeaderSize} * i;
    // Without a stub, the first copy is read from the position where the file opened, with no
    // seek. Status 1 means unreadable; status 2 means the tag failed or the values are impossible.
    if ((ReadSelfDecrypting || i == 1) && !SeekFile(file, at)) status[i] = 1;
    TArchiveHeader h{};
    if (status[i] == 0 && !ReadExactly(file, &h, sizeof h)) status[i] = 1;
    if (status[i] != 0) continue;
    if (i == 0)
      for (size_t j = 0; j < IvLength; ++j) IvBuffer[j] = static_cast<uint8_t>(IvBuffer[j] + Protected(h)[j]);
    SealBytes(WorkKey, h.Salt, Protected(h), HeaderProtectedLength, false);
    if (!TagMatches(h.Tag, sizeof h.Tag) || !HeaderValuesPossible(h)) {
      status[i] = 2;
      continue;
    }
    // When both copies pass, the second copy's values overwrite the first's.
    ArchiveCompressed = h.CompressionFlag == 1;
    ArchiveFullPaths = h.NameForm != 2;
    vs.VolumeSize = h.VolumeSize;
    vs.VolumeCount = h.VolumeCount;
    NameBlockPos = h.NameBlockPos;
    CommentPos = h.CommentPos;
  }

  int32_t result;
  if (status[0] == 0 && status[1] == 0)
    result = ohBothGood;
  else if (status[0] == 0 || status[1] == 0)
    result = ohOneGood;
  else if (status[0] == 1 && status[1] == 1)
    result = ohBothUnreadable;
  else if (status[0] == 2 && status[1] == 2)
    result = ohBothFailMac;
  else
    result = ohUnreadableAndFailMac;
  // Otherwise vs.File stays empty and OpenVolume stays -1.
  if (result == ohBothGood || result == ohOneGood) {
    vs.File = std::move(file);
    vs.OpenVolume = 0;
  }
  return result;
}

// Returns 0 on success, 1 when a close failed but both headers were written, and 2 when the
// headers could not be written.
int32_t CloseVolumeSet(int32_t set, bool writeHeaders) {
  if (!writeHeaders) return CloseVolumeFile(set);
  if (set != 0 && set != 1) return 2;
  TVolumeSet& vs = VolumeSets[set];
  int32_t result = 0;
  // Any other open volume is closed first, and the first volume is reopened for writing.
  if (vs.OpenVolume != 0 || !vs.File.IsOpen()) {
    // The last volume written is closed first; losing its bytes is a failure.
    if (CloseVolumeFile(set) != 0) result = 1;
    vs.File = OpenFile(vs.BaseName, ofReadWrite | ofNoFollow);
    if (!vs.File.IsOpen()) return 2;
    vs.OpenVolume = 0;
  }
  if (!SeekFile(vs.File, WriteSelfDecrypting ? StubLength : 0) || !WriteHeaderCopy(vs) || !WriteHeaderCopy(vs))
    result = 2;
  if (CloseVolumeFile(set) != 0 && result != 2) result = 1;
  if (result != 2)
    for (int32_t k = 0; k < vs.VolumeCount; ++k) SetFileAttributes(VolumeName(vs.BaseName, k), faArchive | faReadOnly);
  return result;
}

int32_t WriteSealedBlock(int32_t set) {
  TSealedBlock block{};
  block.Value1 = ItemAttr;
  block.Value2 = ItemDate;
  return WriteBlockValues(set, block);
}

int32_t ReadSealedBlock(int32_t set) {
  TSealedBlock block{};
  if (ReadVolumes(set, &block, SealedBlockSize) != 0) return 1;
  SealBytes(WorkKey, block.Salt, Protected(block), 8, false);
  // The values are taken even when the tag fails; the caller sees 2.
  ItemAttr = block.Value1;
  ItemDate = block.Value2;
  return TagMatches(block.Tag, sizeof block.Tag) ? 0 : 2;
}

int32_t CopySealedBlock(int32_t source, int32_t target) {
  TSealedBlock block{};
  if (ReadVolumes(source, &block, SealedBlockSize) != 0) return 3;
  // Copied as stored, still sealed under its original key and salt, and IvBuffer does not move.
  return WriteVolumes(target, &block, SealedBlockSize, wmAppend) == 0 ? 0 : 1;
}

int32_t CheckSealedBlockAltKey(int32_t source, int32_t target) {
  TSealedBlock block{};
  if (ReadVolumes(source, &block, SealedBlockSize) != 0) return 3;
  // The block is opened with the previous key and resealed under WorkKey with a new salt. A failed
  // tag writes -1, -1 and returns 2, unless the write then fails, which returns 1.
  SealBytes(OldWorkKey, block.Salt, Protected(block), 8, false);
  int32_t result = 0;
  if (!TagMatches(block.Tag, sizeof block.Tag)) {
    block.Value1 = -1;
    block.Value2 = -1;
    result = 2;
  }
  if (WriteBlockValues(target, block) != 0) result = 1;
  return result;
}

void ResetArchiveHeaderUnit() {
  ArchiveCompressed = false;
  ArchiveFullPaths = false;
  NameBlockPos = 0;
  CommentPos = 0;
  ItemAttr = 0;
  ItemDate = 0;
}
