#include "engine/StreamDrivers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"

uint8_t* WorkBuffer = nullptr;
uint8_t* PacketBuffer = nullptr;
bool WriteOutput = true;
int32_t CompressionThreads = 0;

namespace {

constexpr int32_t StreamHeadSize = IvLength + 8;  // salt, attribute word, date stamp
// zlib's memory level for compression; any value gives a valid stream at
// level 9, this one gives the same bytes as zlib's own defaults.
constexpr int DeflateMemLevel = 8;
constexpr uint32_t PieceRoom = 0x9000;  // more than deflateBound(PieceSize)
constexpr int32_t Broken = -1;          // PumpRange stopped at a confirmed break

bool AllocateBuffer(uint8_t*& buffer) {
  if (!buffer) buffer = static_cast<uint8_t*>(std::calloc(WorkBufferSize, 1));
  return buffer != nullptr;
}

void FreeBuffer(uint8_t*& buffer) {
  if (!buffer) return;
  WipeBytes(buffer, WorkBufferSize);
  std::free(buffer);
  buffer = nullptr;
}

// zlib keeps plain data in its own buffers (window, pending output); they are
// zero-filled before they go back. Each block carries its size in front.
voidpf WipingAlloc(voidpf, uInt items, uInt size) {
  const size_t bytes = size_t{items} * size;
  auto* p = static_cast<uint8_t*>(std::malloc(bytes + sizeof(size_t)));
  if (!p) return Z_NULL;
  std::memcpy(p, &bytes, sizeof bytes);
  return p + sizeof(size_t);
}

void WipingFree(voidpf, voidpf address) {
  if (!address) return;
  auto* p = static_cast<uint8_t*>(address) - sizeof(size_t);
  size_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  WipeBytes(p, bytes + sizeof(size_t));
  std::free(p);
}

// One zlib stream per piece. The stream state is set up once per unit and
// reset between pieces.
class TPieceDeflater {
public:
  TPieceDeflater() {
    zs_.zalloc = WipingAlloc;
    zs_.zfree = WipingFree;
    ready_ = deflateInit2(&zs_, CompressionLevel, Z_DEFLATED, MAX_WBITS, DeflateMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~TPieceDeflater() {
    if (ready_) deflateEnd(&zs_);
    WipeBytes(out_, sizeof out_);
  }
  TPieceDeflater(const TPieceDeflater&) = delete;
  TPieceDeflater& operator=(const TPieceDeflater&) = delete;

  bool Ready() const { return ready_; }
  const uint8_t* Output() const { return out_; }
  // Compresses one piece into Output(); its length, or -1 on failure (also
  // for a result that would not fit the 16-bit length field).
  int32_t Compress(const uint8_t* data, uint32_t length) {
    if (deflateReset(&zs_) != Z_OK) return -1;
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = length;
    zs_.next_out = out_;
    zs_.avail_out = sizeof out_;
    if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) return -1;
    const uint32_t c = sizeof out_ - zs_.avail_out;
    return c == 0 || c > 0xFFFF ? -1 : static_cast<int32_t>(c);
  }

private:
  z_stream zs_{};
  bool ready_ = false;
  uint8_t out_[PieceRoom];
};

class TPieceInflater {
public:
  TPieceInflater() {
    zs_.zalloc = WipingAlloc;
    zs_.zfree = WipingFree;
    ready_ = inflateInit(&zs_) == Z_OK;
  }
  ~TPieceInflater() {
    if (ready_) inflateEnd(&zs_);
  }
  TPieceInflater(const TPieceInflater&) = delete;
  TPieceInflater& operator=(const TPieceInflater&) = delete;

  bool Ready() const { return ready_; }
  // Inflates exactly one complete zlib stream of length bytes into at most
  // room bytes of out; the output length, or -1 when the input is not one
  // such stream (bad data, a stream that needs more room or more input, or
  // bytes after its end).
  int32_t Inflate(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room) {
    if (inflateReset(&zs_) != Z_OK) return -1;
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = length;
    zs_.next_out = out;
    zs_.avail_out = room;
    if (inflate(&zs_, Z_FINISH) != Z_STREAM_END || zs_.avail_in != 0) return -1;
    return static_cast<int32_t>(room - zs_.avail_out);
  }

private:
  z_stream zs_{};
  bool ready_ = false;
};

// Every driver leaves IvBuffer holding the next unit's salt, drawn from the
// keystream where it stopped, unless it says otherwise.
class TNextSaltOnExit {
public:
  TNextSaltOnExit() = default;
  ~TNextSaltOnExit() {
    if (armed_) GenerateKeystream(IvBuffer, IvLength);
  }
  TNextSaltOnExit(const TNextSaltOnExit&) = delete;
  TNextSaltOnExit& operator=(const TNextSaltOnExit&) = delete;
  void Disarm() { armed_ = false; }

private:
  bool armed_ = true;
};

// The length block of a compressed unit: salt, the 64-bit stored length
// encrypted under key with that salt, and the first 8 bytes of its tag.
void SealLengthBlock(uint8_t* block, const uint8_t* salt, int64_t length) {
  std::memmove(block, salt, IvLength);
  KeyScheduleKeySaltKey(WorkKey, block, KeyLength, IvLength);
  PutLE<uint64_t>(block + IvLength, static_cast<uint64_t>(length));
  EncryptWithMac(block + IvLength, 8);
  FinishMac();
  std::memcpy(block + IvLength + 8, LiveState.MacAcc, ShortTagLength);
}

// Checks a length block under key. A stored length shorter than an empty
// unit is one that no writer makes; it counts as failing.
bool OpenLengthBlock(const uint8_t* block, const uint8_t* key, int64_t& length) {
  uint8_t value[8];
  std::memcpy(value, block + IvLength, sizeof value);
  KeyScheduleKeySaltKey(key, block, KeyLength, IvLength);
  DecryptWithMac(value, sizeof value);
  FinishMac();
  length = static_cast<int64_t>(GetLE<uint64_t>(value));
  return std::memcmp(LiveState.MacAcc, block + IvLength + 8, ShortTagLength) == 0 && length >= MinStoredLength;
}

bool TagMatches(const uint8_t* stored) { return std::memcmp(stored, LiveState.MacAcc, MacTagLength) == 0; }

// Closes the frame that fills PacketBuffer up to pos: terminator, length,
// encryption, write. count grows by the frame's length.
int32_t CloseFrame(int32_t set, int32_t pos, int64_t& count) {
  PutLE<uint16_t>(PacketBuffer + pos, 0);
  pos += 2;
  PutLE<uint32_t>(PacketBuffer, static_cast<uint32_t>(pos));
  EncryptWithMac(PacketBuffer, static_cast<uint32_t>(pos));
  if (WriteVolumes(set, PacketBuffer, pos, wmAppend) != 0) return efDataWrite;
  count += pos;
  return 0;
}

// Compresses the n bytes in WorkBuffer piece by piece into frames and writes
// them. A frame ends with the block, or earlier when the next piece and the
// terminator would take it to FrameLimit.
int32_t PackBlock(int32_t set, int32_t n, TPieceDeflater& deflater, int64_t& count) {
  int32_t pos = 4;
  for (int32_t offset = 0; offset < n; offset += PieceSize) {
    const int32_t c = deflater.Compress(WorkBuffer + offset, static_cast<uint32_t>(std::min(PieceSize, n - offset)));
    if (c < 0) return efCompress;
    if (pos + 2 + c + 2 >= FrameLimit) {
      if (const int32_t r = CloseFrame(set, pos, count)) return r;
      pos = 4;
    }
    PutLE<uint16_t>(PacketBuffer + pos, static_cast<uint32_t>(c));
    std::memcpy(PacketBuffer + pos + 2, deflater.Output(), static_cast<size_t>(c));
    pos += 2 + c;
  }
  return CloseFrame(set, pos, count);
}

// Inflates the pieces of the decrypted frame of length frame in PacketBuffer
// into WorkBuffer; the output length, or -1 for data that no writer makes: a
// length field or piece that runs past the frame, a missing terminator or
// bytes after it, a piece that is not one zlib stream of at most PieceSize
// bytes, or more than one block of output.
int32_t UnpackFrame(int32_t frame, TPieceInflater& inflater) {
  int32_t pos = 4;
  int32_t out = 0;
  for (;;) {
    if (frame - pos < 2) return -1;
    const int32_t c = static_cast<int32_t>(GetLE<uint16_t>(PacketBuffer + pos));
    pos += 2;
    if (c == 0) return pos == frame ? out : -1;
    if (frame - pos < c) return -1;
    // One byte more than a piece may hold shows an oversized piece; the room
    // never reaches past WorkBuffer, which extends beyond the block.
    const uint32_t room = static_cast<uint32_t>(std::min(PieceSize + 1, WorkBufferSize - out));
    const int32_t length = inflater.Inflate(PacketBuffer + pos, static_cast<uint32_t>(c), WorkBuffer + out, room);
    if (length < 0 || length > PieceSize || out + length > BlockSize) return -1;
    out += length;
    pos += c;
  }
}

// Moves length bytes from source to target block by block, each through
// transform (which may change them in place), with progress and the break
// check: 0, cvRead, cvWrite or Broken.
template <class TTransform>
int32_t PumpRange(int32_t source, int32_t target, int64_t length, double factor, bool scaled, TTransform transform) {
  while (length > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, BlockSize));
    if (ReadVolumes(source, WorkBuffer, n) != 0) return cvRead;
    transform(WorkBuffer, static_cast<uint32_t>(n));
    if (WriteVolumes(target, WorkBuffer, n, wmAppend) != 0) return cvWrite;
    StepProgress(scaled ? static_cast<int64_t>(n * factor) : n);
    length -= n;
    if (BreakConfirmed()) return Broken;
  }
  return 0;
}

double ProgressFactor(int64_t size, int64_t length) {
  return length > 0 ? static_cast<double>(size) / static_cast<double>(length) : 1.0;
}

}  // namespace

int32_t CompressionThreadCount() {
  int64_t n = CompressionThreads;
  if (n <= 0) n = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp<int64_t>(n, 1, MaxCompressionThreads));
}

bool AllocateWorkBuffer() { return AllocateBuffer(WorkBuffer); }
void FreeWorkBuffer() { FreeBuffer(WorkBuffer); }
bool AllocatePacketBuffer() { return AllocateBuffer(PacketBuffer); }
void FreePacketBuffer() { FreeBuffer(PacketBuffer); }

bool BreakConfirmed() {
  if (!CancelRequested) return false;
  if (ShowMessageDialog("Are you sure to break operation?", mbNo | mbBreak | mbCancel, mkCaution) == mbBreak) {
    LastButton = -1;
    return true;
  }
  CancelRequested = false;
  return false;
}

int32_t EncryptFileToVolumes(TFile& source, int32_t set) {
  TNextSaltOnExit nextSalt;
  const bool compressed = ArchiveCompressed;
  if (!WorkBuffer || !FileList.Cursor || FileList.Cursor->Size < 0) return efSourceRead;
  int64_t remaining = FileList.Cursor->Size;

  KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
  // The head: room for the length block (compressed only), salt, values.
  uint8_t head[LengthBlockSize + StreamHeadSize] = {};
  const int32_t room = compressed ? LengthBlockSize : 0;
  std::memcpy(head + room, IvBuffer, IvLength);
  PutLE<uint32_t>(head + room + IvLength, static_cast<uint32_t>(ItemAttr));
  PutLE<uint32_t>(head + room + IvLength + 4, static_cast<uint32_t>(ItemDate));
  EncryptWithMac(head + room + IvLength, 8);

  int64_t start = 0;
  int64_t count = StreamHeadSize;  // bytes of the unit after its length block
  std::unique_ptr<TPieceDeflater> deflater;
  if (compressed) {
    // Set up before anything is written: a unit that cannot be compressed
    // leaves nothing behind.
    deflater.reset(new (std::nothrow) TPieceDeflater);
    if (!deflater || !deflater->Ready() || !PacketBuffer) return efCompress;
    start = VolumeSetPosition(set);
  }
  if (start < 0 || WriteVolumes(set, head, room + StreamHeadSize, wmAppend) != 0) return efHeadWrite;

  while (remaining > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, BlockSize));
    if (!ReadExactly(source, WorkBuffer, static_cast<size_t>(n))) return efSourceRead;
    if (compressed) {
      if (const int32_t r = PackBlock(set, n, *deflater, count)) return r;
      StepProgress(2 * int64_t{n});
    } else {
      EncryptWithMac(WorkBuffer, static_cast<uint32_t>(n));
      if (WriteVolumes(set, WorkBuffer, n, wmAppend) != 0) return efDataWrite;
      StepProgress(n);
    }
    remaining -= n;
    if (BreakConfirmed()) return 0;
  }

  if (compressed) {
    uint8_t closingZero[4] = {};
    EncryptWithMac(closingZero, sizeof closingZero);
    if (WriteVolumes(set, closingZero, sizeof closingZero, wmAppend) != 0) return efDataWrite;
    count += sizeof closingZero;
  }
  FinishMac();
  if (WriteVolumes(set, LiveState.MacAcc, MacTagLength, wmAppend) != 0) return efDataWrite;
  if (!compressed) return 0;

  // The length is known only now: seal it under a salt from the keystream and
  // put it into the room left at the unit's start.
  count += MacTagLength;
  uint8_t salt[IvLength];
  GenerateKeystream(salt, IvLength);
  uint8_t block[LengthBlockSize];
  SealLengthBlock(block, salt, count);
  const int64_t end = VolumeSetPosition(set);
  if (end < 0 || SeekVolumeSet(set, true, start) != 0 || WriteVolumes(set, block, LengthBlockSize, wmInPlace) != 0 ||
      SeekVolumeSet(set, true, end) != 0)
    return efDataWrite;
  return 0;
}

int32_t DecryptVolumesToFile(int32_t set, TFile& destination, int64_t size) {
  const bool compressed = ArchiveCompressed;
  if (!WorkBuffer || (compressed && !PacketBuffer)) return dfArchiveRead;

  uint8_t head[LengthBlockSize + StreamHeadSize];
  const int32_t room = compressed ? LengthBlockSize : 0;
  if (ReadVolumes(set, head, room + StreamHeadSize) != 0) return dfArchiveRead;
  int64_t stored = 0;
  if (compressed && !OpenLengthBlock(head, WorkKey, stored)) return dfLengthMac;
  KeyScheduleKeySaltKey(WorkKey, head + room, KeyLength, IvLength);
  DecryptWithMac(head + room + IvLength, 8);
  ItemAttr = static_cast<int32_t>(GetLE<uint32_t>(head + room + IvLength));
  ItemDate = static_cast<int32_t>(GetLE<uint32_t>(head + room + IvLength + 4));

  if (compressed) {
    TPieceInflater inflater;
    if (!inflater.Ready()) return dfCorrupt;
    int64_t consumed = MinStoredLength;
    for (;;) {
      uint8_t field[4];
      if (ReadVolumes(set, field, sizeof field) != 0) return dfArchiveRead;
      DecryptWithMac(field, sizeof field);
      const uint32_t frame = GetLE<uint32_t>(field);
      if (frame == 0) break;
      consumed += frame;
      if (frame < MinFrameLength || frame > MaxFrameLength || consumed > stored) return dfCorrupt;
      const int32_t body = static_cast<int32_t>(frame) - 4;
      if (ReadVolumes(set, PacketBuffer + 4, body) != 0) return dfArchiveRead;
      DecryptWithMac(PacketBuffer + 4, static_cast<uint32_t>(body));
      const int32_t out = UnpackFrame(static_cast<int32_t>(frame), inflater);
      if (out < 0) return dfCorrupt;
      if (WriteOutput && !WriteExactly(destination, WorkBuffer, static_cast<size_t>(out))) return dfOutputWrite;
      StepProgress(out);
      if (BreakConfirmed()) return 0;
    }
  } else {
    while (size > 0) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, BlockSize));
      if (ReadVolumes(set, WorkBuffer, n) != 0) return dfArchiveRead;
      DecryptWithMac(WorkBuffer, static_cast<uint32_t>(n));
      if (WriteOutput && !WriteExactly(destination, WorkBuffer, static_cast<size_t>(n))) return dfOutputWrite;
      StepProgress(n);
      if (BreakConfirmed()) return 0;
      size -= n;
    }
  }

  FinishMac();
  uint8_t tag[MacTagLength];
  if (ReadVolumes(set, tag, MacTagLength) != 0) return dfArchiveRead;
  return TagMatches(tag) ? 0 : dfDataMac;
}

int32_t CopyVolumeRangeVerified(int32_t source, int32_t target, int64_t size) {
  if (!WorkBuffer) return cvRead;
  int64_t length;
  const auto keep = [](uint8_t*, uint32_t) {};
  if (!ArchiveCompressed) {
    if (__builtin_add_overflow(size, int64_t{PlainUnitOverhead}, &length)) return cvRead;
    return std::max(PumpRange(source, target, length, 1.0, false, keep), 0);
  }
  uint8_t block[LengthBlockSize];
  if (ReadVolumes(source, block, LengthBlockSize) != 0) return cvRead;
  if (!OpenLengthBlock(block, WorkKey, length)) return cvMac;
  if (WriteVolumes(target, block, LengthBlockSize, wmAppend) != 0) return cvWrite;
  const int64_t progressTarget = ProgressPos + size;
  const int32_t result = PumpRange(source, target, length, ProgressFactor(size, length), true, keep);
  if (result == 0) UpdateProgress(progressTarget);
  return std::max(result, 0);
}

int32_t ReencryptVolumeRange(int32_t source, int32_t target, int64_t size) {
  TNextSaltOnExit nextSalt;
  if (!WorkBuffer) return cvRead;
  const bool compressed = ArchiveCompressed;
  int64_t length;  // the two values and the data
  if (__builtin_add_overflow(size, int64_t{8}, &length)) return cvRead;
  double factor = 1.0;
  int64_t progressTarget = 0;
  if (compressed) {
    uint8_t block[LengthBlockSize];
    int64_t stored;
    if (ReadVolumes(source, block, LengthBlockSize) != 0) return cvRead;
    if (!OpenLengthBlock(block, OldWorkKey, stored)) {
      nextSalt.Disarm();
      return cvMac;
    }
    SealLengthBlock(block, IvBuffer, stored);
    if (WriteVolumes(target, block, LengthBlockSize, wmAppend) != 0) return cvWrite;
    length = stored - (IvLength + MacTagLength);  // the values, the frames and the closing zero
    factor = ProgressFactor(size, length);
    progressTarget = ProgressPos + size;
    GenerateKeystream(IvBuffer, IvLength);
  }

  uint8_t oldSalt[IvLength];
  if (ReadVolumes(source, oldSalt, IvLength) != 0) return cvRead;
  KeyScheduleKeySaltKey(OldWorkKey, oldSalt, KeyLength, IvLength);
  SaveCipherState();
  KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
  if (WriteVolumes(target, IvBuffer, IvLength, wmAppend) != 0) return cvWrite;

  // The plain bytes never leave WorkBuffer: BackupState decrypts the old
  // ciphertext and LiveState encrypts it anew, both MACs running alongside.
  const int32_t result = PumpRange(source, target, length, factor, compressed, [](uint8_t* data, uint32_t n) {
    DecryptWithMacBackup(data, n);
    EncryptWithMac(data, n);
  });
  if (result != 0) return std::max(result, 0);

  FinishMac();
  if (WriteVolumes(target, LiveState.MacAcc, MacTagLength, wmAppend) != 0) return cvWrite;
  GenerateKeystream(IvBuffer, IvLength);
  nextSalt.Disarm();
  uint8_t oldTag[MacTagLength];
  if (ReadVolumes(source, oldTag, MacTagLength) != 0) return cvRead;
  RestoreCipherState();
  FinishMac();
  if (!TagMatches(oldTag)) return cvMac;
  if (compressed) UpdateProgress(progressTarget);
  return 0;
}

void ResetStreamDrivers() {
  FreeWorkBuffer();
  FreePacketBuffer();
  WriteOutput = true;
  CompressionThreads = 0;
}
