// Volume sets: one logical byte stream with 64-bit positions, kept in a base
// file and numbered volume files of a fixed maximum size. Position p lies in
// volume p / VolumeSize at offset p % VolumeSize; volume 0 is BaseName itself
// and volume k is BaseName followed by k ("data.zlka", "data.zlka1", ...).
// Two sets exist, numbered 0 and 1, so an update can read the old archive
// through one while it writes the new one through the other.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Files.h"

struct TVolumeSet {
  std::string BaseName;     // full path of volume 0
  TFile File;               // the volume file that is open now
  int64_t VolumeSize = 0;   // maximum size of every volume file
  int32_t VolumeCount = 0;  // volume files that belong to the set
  int32_t OpenVolume = -1;  // number of the open volume; -1 = set closed
};

extern TVolumeSet VolumeSets[2];

constexpr int32_t StubBlockSize = 745020;      // stub program, padding and its check tag
constexpr int32_t HeaderReserveSize = 132;     // room for the two header copies
constexpr int64_t UnsplitVolumeSize = 9000000000000000000LL;
constexpr int32_t VolumeCopyChunk = 0x400000;  // largest block moved at once

// Self-decrypting archives: the stub block lies at StubOffset of the program's
// own file (-1 while unknown) and fills logical positions 0..StubLength-1 of
// the base file.
extern int32_t StubLength;
extern int32_t StubOffset;
extern bool WriteSelfDecrypting;  // the set being created or closed is self-decrypting
extern bool ReadSelfDecrypting;   // the set being opened is self-decrypting

// Write modes of WriteVolumes.
constexpr int32_t wmInPlace = 0;  // crossing into a volume of the set keeps its bytes
constexpr int32_t wmAppend = 1;   // crossing into the next volume starts it empty

// 64-bit helpers over one open file.
int64_t GetFileSize64(TFile& file);                   // size, -1 on failure
int32_t SeekFile64(TFile& file, int64_t position);   // 0, -1 on failure
int64_t FilePosition64(TFile& file);                  // position, -1 on failure
int32_t TruncateFileHere(TFile& file);                // 0, -1 on failure

// Volume names: volume k of base, and the temporary form of a name (same
// folder, "~" in front of the file name).
std::string VolumeName(const std::string& base, int32_t k);
std::string TemporaryName(const std::string& name);

// Creates volume 0 over any file of that name (stub block first when
// WriteSelfDecrypting, then the header room) and removes numbered volumes left
// from an older archive. 0 created, 1 failed (also for a volume size that
// cannot hold what volume 0 starts with); a file it created but could not
// write is removed again.
int32_t CreateVolumeSet(int32_t set, const std::string& name, int64_t volumeSize);
// 0, or 1 on any failure; a volume fills to exactly VolumeSize before the next
// one is started by the next byte written.
int32_t WriteVolumes(int32_t set, const void* buffer, int32_t count, int32_t mode);
// 0, or 1 on any failure (including reading past the last volume file).
int32_t ReadVolumes(int32_t set, void* buffer, int32_t count);
int64_t VolumeSetPosition(int32_t set);  // -1 on failure
// 0, or -1 on failure. Never creates a volume. The end of a set whose last
// volume is full is the end of that volume. When another volume cannot be
// opened the set stays on the file it had.
int32_t SeekVolumeSet(int32_t set, bool writable, int64_t target);
int64_t VolumeSetSize(int32_t set);      // -1 on failure
// What the set's volume files on disk really hold together (each counted up
// to VolumeSize, missing ones as 0): the bound for every length read from the
// set before anything is reserved or read. -1 when the folder cannot be read.
int64_t VolumeSetBytesOnDisk(int32_t set);
// Cuts the set at its position: 0; -1 when the open file could not be cut; 2
// when a following volume could not be deleted.
int32_t TruncateVolumeSet(int32_t set);
int32_t DeleteVolumeSet(int32_t set);    // 0, or 1 if any volume stayed
// Renames every volume to the names of set target (or, for target -1, to their
// temporary form) and leaves BaseName naming the renamed files. 0 renamed, 1
// failed and rolled back.
int32_t RenameVolumeSet(int32_t set, int32_t target);
// Deletes volumes first, first + 1, ... (temporary form if asked) up to the
// first number that does not exist.
void DeleteSpareVolumes(int32_t set, int32_t first, bool temporary);

// Reads a set at any position through descriptors of its own, so that the
// units of a set can be read side by side, each by its own reader on its own
// thread; the set itself does not move. Made on the owner's thread from an
// open set.
class TVolumeReader {
public:
  TVolumeReader() = default;
  explicit TVolumeReader(int32_t set);
  // count bytes from position; false on a failed read or past the set's last
  // volume file.
  bool Read(int64_t position, void* buffer, int32_t count);

private:
  std::string base_;
  int64_t volumeSize_ = 0;
  int32_t volumeCount_ = 0;
  int32_t open_ = -1;
  TFile file_;
};

// Closes the open file of a set: 0, or 1 when a written file could not be
// synced or closed. The set is closed afterwards either way.
int32_t CloseVolumeFile(int32_t set);

// Closes both sets and restores every global of this unit (tests).
void ResetVolumeSets();
