#include "engine/StreamDrivers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <exception>
#include <vector>
#include <thread>

#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/VolumeSet.h"
#include "engine/WorkerPool.h"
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

// One zlib stream per piece. The stream state is set up once per thread and
// reset between pieces, which gives the same bytes as a fresh stream.
class TPieceDeflater {
public:
  TPieceDeflater() {
    zs_.zalloc = WipingAlloc;
    zs_.zfree = WipingFree;
    ready_ = deflateInit2(&zs_, CompressionLevel, Z_DEFLATED, MAX_WBITS, DeflateMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~TPieceDeflater() {
    if (ready_) deflateEnd(&zs_);
  }
  TPieceDeflater(const TPieceDeflater&) = delete;
  TPieceDeflater& operator=(const TPieceDeflater&) = delete;

  bool Ready() const { return ready_; }
  // Compresses one piece into the PieceRoom bytes at out; its length, or -1
  // on failure (also for a result that would not fit the 16-bit length
  // field).
  int32_t Compress(const uint8_t* data, uint32_t length, uint8_t* out) {
    if (deflateReset(&zs_) != Z_OK) return -1;
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = length;
    zs_.next_out = out;
    zs_.avail_out = PieceRoom;
    if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) return -1;
    const uint32_t c = PieceRoom - zs_.avail_out;
    return c == 0 || c > 0xFFFF ? -1 : static_cast<int32_t>(c);
  }

private:
  z_stream zs_{};
  bool ready_ = false;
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

constexpr int32_t PiecesPerBlock = BlockSize / PieceSize;

// A block on its way through compression: its plain bytes, then each
// piece's zlib stream and length. The decryption uses the first slot's Input
// to inflate pieces that do not go straight into WorkBuffer.
struct TBlockSlot {
  uint8_t* Input = nullptr;   // BlockSize bytes
  uint8_t* Output = nullptr;  // PiecesPerBlock pieces of PieceRoom bytes
  int32_t Lengths[PiecesPerBlock] = {};
  int32_t Size = 0;           // bytes in Input
  bool ReadFailed = false;
  TWorkerPool::TBatch Batch;
};

// What the compressed form keeps from unit to unit while PacketBuffer is
// reserved: the worker threads, each thread's zlib state and the block slots.
// Goes with PacketBuffer, its buffers zero-filled.
class TPieceWork {
public:
  // The writer keeps this many blocks in flight: one being written while the
  // next ones are compressed.
  static constexpr int32_t Slots = 3;

  explicit TPieceWork(int32_t threads)
      : requested_(threads), pool_(threads), deflaters_(pool_.Threads()), inflaters_(pool_.Threads()) {}
  ~TPieceWork() {
    for (TBlockSlot& slot : slots_) {
      pool_.Cancel(slot.Batch);
      FreeArea(slot.Input, BlockSize);
      FreeArea(slot.Output, PiecesPerBlock * PieceRoom);
    }
  }
  TPieceWork(const TPieceWork&) = delete;
  TPieceWork& operator=(const TPieceWork&) = delete;

  int32_t RequestedThreads() const { return requested_; }
  TWorkerPool& Pool() { return pool_; }
  // Read-ahead only pays when other threads compress meanwhile.
  int32_t Depth() const { return pool_.Threads() > 1 ? Slots : 1; }
  TBlockSlot& Slot(int32_t i) { return slots_[i]; }

  // Reserves the first count slots, with their output areas when output;
  // false when memory ran out.
  bool ReserveSlots(int32_t count, bool output) {
    for (int32_t i = 0; i < count; ++i) {
      if (!ReserveArea(slots_[i].Input, BlockSize)) return false;
      if (output && !ReserveArea(slots_[i].Output, PiecesPerBlock * PieceRoom)) return false;
    }
    return true;
  }
  // The zlib states of thread, set up on first use by that thread only; null
  // when that failed.
  TPieceDeflater* Deflater(int32_t thread) { return Stream(deflaters_[thread]); }
  TPieceInflater* Inflater(int32_t thread) { return Stream(inflaters_[thread]); }

private:
  static bool ReserveArea(uint8_t*& area, size_t size) {
    if (!area) area = static_cast<uint8_t*>(std::malloc(size));
    return area != nullptr;
  }
  static void FreeArea(uint8_t*& area, size_t size) {
    if (!area) return;
    WipeBytes(area, size);
    std::free(area);
    area = nullptr;
  }
  template <class T>
  static T* Stream(std::unique_ptr<T>& stream) {
    if (!stream) stream.reset(new (std::nothrow) T);
    return stream && stream->Ready() ? stream.get() : nullptr;
  }

  int32_t requested_;
  TWorkerPool pool_;
  std::vector<std::unique_ptr<TPieceDeflater>> deflaters_;
  std::vector<std::unique_ptr<TPieceInflater>> inflaters_;
  TBlockSlot slots_[Slots];
};

std::unique_ptr<TPieceWork> PieceWork;

// The piece work for the current thread count with its slots reserved (all
// of the writer's, or the decryption's one input); null when memory or the
// system ran out.
TPieceWork* AcquirePieceWork(bool writing) {
  const int32_t threads = CompressionThreadCount();
  try {
    if (PieceWork && PieceWork->RequestedThreads() != threads) PieceWork.reset();
    if (!PieceWork) PieceWork = std::make_unique<TPieceWork>(threads);
  } catch (const std::exception&) {
    return nullptr;
  }
  const bool ready = writing ? PieceWork->ReserveSlots(PieceWork->Depth(), true) : PieceWork->ReserveSlots(1, false);
  return ready ? PieceWork.get() : nullptr;
}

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

// Queues the pieces of slot's block for compression on the pool.
void StartCompression(TPieceWork& work, TBlockSlot& slot) {
  const int32_t pieces = (slot.Size + PieceSize - 1) / PieceSize;
  work.Pool().Start(slot.Batch, pieces, [&work, &slot](int32_t i, int32_t thread) {
    TPieceDeflater* deflater = work.Deflater(thread);
    const int32_t offset = i * PieceSize;
    const uint32_t length = static_cast<uint32_t>(std::min(PieceSize, slot.Size - offset));
    slot.Lengths[i] = deflater ? deflater->Compress(slot.Input + offset, length, slot.Output + i * PieceRoom) : -1;
  });
}

// Packs the compressed pieces of slot's block into frames and writes them. A
// frame ends with the block, or earlier when the next piece and the
// terminator would take it to FrameLimit.
int32_t PackBlock(int32_t set, const TBlockSlot& slot, int64_t& count) {
  int32_t pos = 4;
  for (int32_t i = 0; i * PieceSize < slot.Size; ++i) {
    const int32_t c = slot.Lengths[i];
    if (c < 0) return efCompress;
    if (pos + 2 + c + 2 >= FrameLimit) {
      if (const int32_t r = CloseFrame(set, pos, count)) return r;
      pos = 4;
    }
    PutLE<uint16_t>(PacketBuffer + pos, static_cast<uint32_t>(c));
    std::memcpy(PacketBuffer + pos + 2, slot.Output + i * PieceRoom, static_cast<size_t>(c));
    pos += 2 + c;
  }
  return CloseFrame(set, pos, count);
}

// The compressed data of a unit: the next remaining bytes of source, block by
// block. Blocks are read ahead into the slots and their pieces compressed on
// the pool while the owner packs, encrypts and writes the finished blocks in
// order, so the set, the progress and the break check see exactly what one
// thread would give them. 0, Broken, or an ef code; a source that cannot be
// read fails when its block's turn comes, after the blocks before it.
int32_t PackUnitData(TFile& source, int32_t set, int64_t remaining, TPieceWork& work, int64_t& count) {
  const int32_t depth = work.Depth();
  int32_t first = 0, inFlight = 0;
  bool readFailed = false;
  // No task may outlive the unit: the slots are reused by the next one.
  struct TCancelOnExit {
    TPieceWork& work;
    const int32_t& first;
    const int32_t& inFlight;
    ~TCancelOnExit() {
      for (int32_t i = 0; i < inFlight; ++i) work.Pool().Cancel(work.Slot((first + i) % work.Depth()).Batch);
    }
  } cancel{work, first, inFlight};

  for (;;) {
    for (; inFlight < depth && remaining > 0 && !readFailed; ++inFlight) {
      TBlockSlot& slot = work.Slot((first + inFlight) % depth);
      slot.Size = static_cast<int32_t>(std::min<int64_t>(remaining, BlockSize));
      slot.ReadFailed = readFailed = !ReadExactly(source, slot.Input, static_cast<size_t>(slot.Size));
      if (!readFailed) StartCompression(work, slot);
      remaining -= slot.Size;
    }
    if (inFlight == 0) return 0;
    TBlockSlot& slot = work.Slot(first);
    if (slot.ReadFailed) return efSourceRead;
    work.Pool().Wait(slot.Batch);
    if (const int32_t r = PackBlock(set, slot, count)) return r;
    first = (first + 1) % depth;
    --inFlight;
    StepProgress(2 * int64_t{slot.Size});
    if (BreakConfirmed()) return Broken;
  }
}

// Inflates the pieces of the decrypted frame of length frame in PacketBuffer
// into WorkBuffer; the output length, or -1 for data that no writer makes: a
// length field or piece that runs past the frame, a missing terminator or
// bytes after it, a piece that is not one zlib stream of at most PieceSize
// bytes, or more than one block of output.
//
// The pieces are inflated on the pool in groups of up to a block's worth,
// each into a place of its own: straight into WorkBuffer where a group of
// full pieces would still fit the block (always so for what the writer
// makes), otherwise into the first slot. They are then moved together in
// order where a piece came out short.
int32_t UnpackFrame(int32_t frame, TPieceWork& work) {
  int32_t pos = 4;
  int32_t out = 0;
  int32_t starts[PiecesPerBlock], lengths[PiecesPerBlock];
  uint8_t* const stage = work.Slot(0).Input;
  for (bool ended = false; !ended;) {
    int32_t pieces = 0;
    while (pieces < PiecesPerBlock) {
      if (frame - pos < 2) return -1;
      const int32_t c = static_cast<int32_t>(GetLE<uint16_t>(PacketBuffer + pos));
      pos += 2;
      if (c == 0) {
        if (pos != frame) return -1;
        ended = true;
        break;
      }
      if (frame - pos < c) return -1;
      starts[pieces] = pos;
      lengths[pieces++] = c;
      pos += c;
    }
    uint8_t* const target = out + pieces * PieceSize <= BlockSize ? WorkBuffer + out : stage;
    TWorkerPool::TBatch batch;
    work.Pool().Start(batch, pieces, [&](int32_t i, int32_t thread) {
      TPieceInflater* inflater = work.Inflater(thread);
      lengths[i] = inflater ? inflater->Inflate(PacketBuffer + starts[i], static_cast<uint32_t>(lengths[i]),
                                                target + i * PieceSize, PieceSize)
                            : -1;
    });
    work.Pool().Wait(batch);
    for (int32_t i = 0; i < pieces; ++i) {
      if (lengths[i] < 0 || out + lengths[i] > BlockSize) return -1;
      if (target + i * PieceSize != WorkBuffer + out)
        std::memmove(WorkBuffer + out, target + i * PieceSize, static_cast<size_t>(lengths[i]));
      out += lengths[i];
    }
  }
  return out;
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
void FreePacketBuffer() {
  PieceWork.reset();
  FreeBuffer(PacketBuffer);
}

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
  TPieceWork* work = nullptr;
  if (compressed) {
    // Set up before anything is written: a unit that cannot be compressed
    // leaves nothing behind.
    if (!PacketBuffer || !(work = AcquirePieceWork(true))) return efCompress;
    start = VolumeSetPosition(set);
  }
  if (start < 0 || WriteVolumes(set, head, room + StreamHeadSize, wmAppend) != 0) return efHeadWrite;

  if (compressed) {
    if (const int32_t r = PackUnitData(source, set, remaining, *work, count)) return std::max(r, 0);
  }
  while (!compressed && remaining > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, BlockSize));
    if (!ReadExactly(source, WorkBuffer, static_cast<size_t>(n))) return efSourceRead;
    EncryptWithMac(WorkBuffer, static_cast<uint32_t>(n));
    if (WriteVolumes(set, WorkBuffer, n, wmAppend) != 0) return efDataWrite;
    StepProgress(n);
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
    TPieceWork* work = AcquirePieceWork(false);
    if (!work) return dfCorrupt;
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
      const int32_t out = UnpackFrame(static_cast<int32_t>(frame), *work);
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
