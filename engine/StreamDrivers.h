// The four loops that move the bulk of an archive's bytes: a file into a file
// data unit, a unit back into a file (checking its MAC), and, during an
// update, a unit carried from the old archive into the new one either
// unchanged or re-encrypted under a new key.
//
// A unit is read and written in blocks of at most 4 MiB through WorkBuffer.
// In a compressed archive every block is cut into 32 KiB pieces, each one a
// zlib stream of its own at level 9, and the pieces are packed into frames in
// PacketBuffer. The pieces are compressed (a few blocks read ahead) and
// inflated on CompressionThreads threads, while the calling thread alone
// reads, encrypts, writes, reports progress and asks about a break, block by
// block in order: what is written, and what is left after a failure or a
// break, is the same for any number of threads. The threads and their block
// buffers live as long as PacketBuffer. Progress goes to the progress window
// after every block, and a Cancel there is confirmed by the break prompt;
// after a confirmed break a driver returns what it had so far (normally 0)
// with LastButton = -1.
//
// Shared state: WorkKey, OldWorkKey and IvBuffer (keys/KeySetup.h), the
// archive-wide ArchiveCompressed flag and ItemAttr/ItemDate
// (engine/ArchiveHeader.h), and the buffers below.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Files.h"

constexpr int32_t WorkBufferSize = 0x402000;  // 4 MiB + 8 KiB
constexpr int32_t BlockSize = 0x400000;       // largest block moved at once
constexpr int32_t PieceSize = 0x8000;         // uncompressed bytes per zlib stream
constexpr int32_t FrameLimit = 0x401000;      // a frame is closed before it reaches this
constexpr int32_t MaxFrameLength = 0x402000;  // longest frame a reader accepts
constexpr int32_t MinFrameLength = 6;         // length field and terminator
constexpr int32_t CompressionLevel = 9;
constexpr int32_t LengthBlockSize = 32;       // salt, encrypted 64-bit length, 8 tag bytes
constexpr int32_t PlainUnitOverhead = 44;     // salt, two values, tag
// A compressed unit's stored length counts from its stream salt; with no
// frames it is 48 (salt, two values, closing zero, tag).
constexpr int64_t MinStoredLength = 48;

// The block buffer, reserved once when the program starts (AllocateWorkBuffer)
// and given back zero-filled when it ends; null until then.
extern uint8_t* WorkBuffer;
// The frame buffer, reserved by the writer and the decryption only while they
// work on a compressed archive (the writer packs frames in it; the threads,
// their block slots and the slots the decryption reads frames into are kept
// as long as it is reserved).
extern uint8_t* PacketBuffer;
// When false, DecryptVolumesToFile checks a unit without writing anything.
extern bool WriteOutput;
// Threads that compress and inflate the pieces of a compressed unit; 0 (the
// start-up value) means one per core the program may use. The bytes written
// do not depend on it.
extern int32_t CompressionThreads;
// The number in use: CompressionThreads, or when that is 0 the cores the
// program may use (UsableProcessors: its CPU affinity and quota); at least
// 1, at most MaxCompressionThreads.
int32_t CompressionThreadCount();
constexpr int32_t MaxCompressionThreads = 64;

// Each reserves WorkBufferSize zero bytes (nothing when already reserved);
// false when memory ran out. The Free routines zero-fill before freeing;
// FreePacketBuffer also stops the compression threads and zero-fills and
// frees their buffers.
bool AllocateWorkBuffer();
void FreeWorkBuffer();
bool AllocatePacketBuffer();
void FreePacketBuffer();

// Result codes of EncryptFileToVolumes.
constexpr int32_t efSourceRead = 1;  // the source file could not be read
constexpr int32_t efDataWrite = 2;   // data, tag or length block not written
constexpr int32_t efHeadWrite = 3;   // the unit's head not written
constexpr int32_t efCompress = 4;    // zlib failed (or no PacketBuffer)
// Result codes of DecryptVolumesToFile.
constexpr int32_t dfArchiveRead = 1;
constexpr int32_t dfLengthMac = 2;   // the length block failed its MAC
constexpr int32_t dfOutputWrite = 3;
constexpr int32_t dfDataMac = 4;
constexpr int32_t dfCorrupt = 5;     // compressed data that no writer makes
// Result codes of CopyVolumeRangeVerified and ReencryptVolumeRange.
constexpr int32_t cvRead = 1;
constexpr int32_t cvMac = 2;         // length block (copy) or old unit (re-encryption) failed
constexpr int32_t cvWrite = 3;

// The plain bytes of a small file read before its turn in a compressed
// archive and compressed on the compression threads meanwhile, so that many
// small files are compressed side by side; EncryptFileToVolumes then packs
// these pieces instead of reading the file. Only while PacketBuffer is
// reserved, and dropped before it is given back. It keeps the threads its
// pieces were started on, also when the number in use changes before its
// turn.
class TCompressedAhead {
public:
  // Files larger than this take the usual way: their own pieces keep the
  // threads busy.
  static constexpr int32_t Largest = 256 << 10;
  TCompressedAhead();
  ~TCompressedAhead();  // waits for work already begun, wipes the bytes
  TCompressedAhead(const TCompressedAhead&) = delete;
  TCompressedAhead& operator=(const TCompressedAhead&) = delete;

  // Reads size bytes (at most Largest) from source's position and starts
  // compressing them; false, with nothing started, when they cannot be read
  // or memory ran out.
  bool Start(TFile& source, int32_t size);
  int32_t Size() const;
  // The memory it holds at most for a file of size bytes.
  static int64_t Footprint(int64_t size);

  struct TWork;

private:
  friend int32_t EncryptFileToVolumes(TFile& source, int32_t set, TCompressedAhead* ahead);
  std::unique_ptr<TWork> work_;
};

// Encrypts the open source file into set as one file data unit, appended at
// the set's position. The size is that of the file list's cursor entry; the
// unit carries ItemAttr and ItemDate. Compressed when ArchiveCompressed.
// IvBuffer moves on to the next salt whatever the result. ahead: the file's
// bytes, started with its size, compressed ahead (compressed archives).
int32_t EncryptFileToVolumes(TFile& source, int32_t set, TCompressedAhead* ahead = nullptr);

// Decrypts the unit at set's position into the open destination (nothing is
// written while WriteOutput is false) and sets ItemAttr and ItemDate. size is
// the file's size from the file-name block (used by the uncompressed form).
// With more than one thread a compressed unit's frames are read a few ahead;
// after a failure or a break the set may stand past the frame concerned, but
// every frame before it has been written and nothing after it.
int32_t DecryptVolumesToFile(int32_t set, TFile& destination, int64_t size);

// Copies the unit at source's position to target unchanged. Only the length
// block of a compressed unit is checked (under WorkKey); the rest is raw.
int32_t CopyVolumeRangeVerified(int32_t source, int32_t target, int64_t size);

// Re-encrypts the unit at source's position from OldWorkKey to WorkKey into
// target, checking the old unit's MAC along the way (BackupState decrypts
// while LiveState encrypts).
int32_t ReencryptVolumeRange(int32_t source, int32_t target, int64_t size);

// The break check run after every block: when CancelRequested is set, asks
// "Are you sure to break operation?". True (and LastButton = -1) on Break;
// otherwise CancelRequested is cleared.
bool BreakConfirmed();

// What the owner of work on other threads does while it waits for it: keeps
// the progress window alive, and confirms a Cancel given meanwhile
// (BreakConfirmed); false after a confirmed break. A Cancel given before is
// left to the break check after the next block, as with one thread.
bool AnswerWhileWaiting();

// Frees both buffers and restores WriteOutput (tests).
void ResetStreamDrivers();
