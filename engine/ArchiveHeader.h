// The two header copies at the start of every archive, and the 32-byte sealed
// block that holds two protected 32-bit values (folder records). Each record
// is keyed with the working key and its own salt, encrypted with the running
// MAC and closed by the tag; a record written takes IvBuffer as its salt, and
// IvBuffer then moves on to the next 16 keystream bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the records are little-endian in memory");

#pragma pack(push, 1)
// One header copy, 66 bytes; bytes 16-45 are encrypted and under the MAC.
struct TArchiveHeader {
  uint8_t Salt[16];
  uint8_t CompressionFlag;  // 1 compressed; anything else is read as not compressed
  uint8_t NameForm;         // written 0 (full paths) or 2; every value but 2 reads as full paths
  int64_t VolumeSize;
  int32_t VolumeCount;
  int64_t NameBlockPos;     // logical position of file-name block copy 1
  int64_t CommentPos;       // logical position of the comment block
  uint8_t Tag[20];
};

// Two protected values, 32 bytes; bytes 16-23 are encrypted and under the MAC,
// and only the first 8 tag bytes are kept.
struct TSealedBlock {
  uint8_t Salt[16];
  int32_t Value1;
  int32_t Value2;
  uint8_t Tag[8];
};
#pragma pack(pop)

static_assert(sizeof(TArchiveHeader) == 66 && offsetof(TArchiveHeader, CompressionFlag) == 16 &&
              offsetof(TArchiveHeader, VolumeSize) == 18 && offsetof(TArchiveHeader, VolumeCount) == 26 &&
              offsetof(TArchiveHeader, NameBlockPos) == 30 && offsetof(TArchiveHeader, CommentPos) == 38 &&
              offsetof(TArchiveHeader, Tag) == 46);
static_assert(sizeof(TSealedBlock) == 32 && offsetof(TSealedBlock, Value1) == 16 && offsetof(TSealedBlock, Tag) == 24);

constexpr int32_t ArchiveHeaderSize = 66;
constexpr int32_t HeaderProtectedOffset = 16;
constexpr int32_t HeaderProtectedLength = 30;
constexpr int32_t SealedBlockSize = 32;

// Archive-wide values carried by the header copies, held while an archive is
// open or being written (volume size and count belong to the volume set).
extern bool ArchiveCompressed;  // file data units are in compressed form
extern bool ArchiveFullPaths;   // item names are full paths (name form 0)
extern int64_t NameBlockPos;
extern int64_t CommentPos;
// The two values of a sealed block (folder attribute word and date stamp).
extern int32_t ItemAttr;
extern int32_t ItemDate;

// Result codes of OpenVolumeSet.
constexpr int32_t ohBothGood = 0;
constexpr int32_t ohBothUnreadable = 1;
constexpr int32_t ohBothFailMac = 2;
constexpr int32_t ohUnreadableAndFailMac = 3;
constexpr int32_t ohOneGood = 4;
constexpr int32_t ohCannotOpen = 9;

// Opens volume 0 read-only and checks both header copies under WorkKey (after
// the stub block when ReadSelfDecrypting). Results above; with 0 and 4 the
// set is open on volume 0 and the values of a good copy are in force, else it
// is closed and nothing changed. A copy whose values no writer produces
// counts as failing its MAC. Reading copy 1 stirs IvBuffer with its bytes
// 16-31 as stored.
int32_t OpenVolumeSet(int32_t set, const std::string& name);
// Closes the set: 0, 1 closing failed, 2 the header copies could not be
// written. With writeHeaders both copies are written into the base file and
// every volume becomes read-only.
int32_t CloseVolumeSet(int32_t set, bool writeHeaders);

// Appends ItemAttr and ItemDate as a sealed block under WorkKey: 0, 1 write failed.
int32_t WriteSealedBlock(int32_t set);
// Reads a sealed block into ItemAttr and ItemDate (set even when the check
// fails): 0 good, 1 read failed, 2 MAC mismatch.
int32_t ReadSealedBlock(int32_t set);
// Carries a block over unchanged: 0 copied, 3 read failed, 1 write failed.
int32_t CopySealedBlock(int32_t source, int32_t target);
// Re-keys a block from OldWorkKey to WorkKey: 0, 1 write failed, 2 the block
// failed under the old key (written with both values -1), 3 read failed
// (nothing written).
int32_t CheckSealedBlockAltKey(int32_t source, int32_t target);

// Restores the archive-wide values of this unit (tests).
void ResetArchiveHeaderUnit();
