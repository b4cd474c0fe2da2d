#include "engine/StreamDrivers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "engine/VolumeSet.h"
#include "engine/WorkerPool.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "platform/Processors.h"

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

// Up to a block's worth of one frame's pieces, inflated together, each into
// PieceSize bytes of its own at Target.
struct TPieceGroup {
  int32_t Starts[PiecesPerBlock] = {};
  int32_t Lengths[PiecesPerBlock] = {};  // the pieces' lengths, then their output lengths (-1 failed)
  int32_t Pieces = 0;
  bool Ended = false;  // the frame's terminator follows the group
  const uint8_t* Packet = nullptr;
  uint8_t* Target = nullptr;
  TWorkerPool::TBatch Batch;
};

// A block on its way through compression: its plain bytes, then each
// piece's zlib stream and length. On the way back, a frame: its bytes in
// Output and its plain bytes in Input.
struct TBlockSlot {
  uint8_t* Input = nullptr;   // BlockSize bytes
  uint8_t* Output = nullptr;  // PiecesPerBlock pieces of PieceRoom bytes, more than MaxFrameLength
  int32_t Lengths[PiecesPerBlock] = {};
  int32_t Size = 0;           // bytes in Input
  bool ReadFailed = false;
  TWorkerPool::TBatch Batch;
  // Decryption.
  int32_t Frame = 0;          // the frame's length
  int32_t Error = 0;          // a df code found while reading the frame
  TPieceGroup Group;          // the frame's pieces when they are one group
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
      pool_.Cancel(slot.Group.Batch);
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

  // Reserves the slots in use; false when memory ran out.
  bool ReserveSlots() {
    for (int32_t i = 0; i < Depth(); ++i)
      if (!ReserveArea(slots_[i].Input, BlockSize) || !ReserveArea(slots_[i].Output, PiecesPerBlock * PieceRoom))
        return false;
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

// Made again when the number of threads changes (the processors the program
// may use can change while it runs); files compressed ahead keep the one
// their pieces were started on until they are written or dropped.
std::shared_ptr<TPieceWork> PieceWork;

// The piece work for the current thread count with its slots reserved; null
// when memory or the system ran out.
std::shared_ptr<TPieceWork> AcquirePieceWork() {
  const int32_t threads = CompressionThreadCount();
  try {
    if (PieceWork && PieceWork->RequestedThreads() != threads) PieceWork.reset();
    if (!PieceWork) PieceWork = std::make_shared<TPieceWork>(threads);
  } catch (const std::exception&) {
    return nullptr;
  }
  return PieceWork->ReserveSlots() ? PieceWork : nullptr;
}

// On every way out of a unit, cancels the work of the slots still in flight
// (inFlight of them from first on): no task may outlive the unit, whose
// slots the next one reuses.
struct TCancelInFlight {
  TPieceWork& Work;
  const int32_t& First;
  const int32_t& InFlight;
  ~TCancelInFlight() {
    for (int32_t i = 0; i < InFlight; ++i) {
      TBlockSlot& slot = Work.Slot((First + i) % Work.Depth());
      Work.Pool().Cancel(slot.Batch);
      Work.Pool().Cancel(slot.Group.Batch);
    }
  }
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

// Compresses the pieces of the size bytes at input on work's pool: piece i
// into PieceRoom bytes at output + i * PieceRoom, its length (or -1) into
// lengths[i].
void StartPieces(TPieceWork& work, TWorkerPool::TBatch& batch, const uint8_t* input, int32_t size, uint8_t* output,
                 int32_t* lengths) {
  const int32_t pieces = (size + PieceSize - 1) / PieceSize;
  work.Pool().Start(batch, pieces, [&work, input, size, output, lengths](int32_t i, int32_t thread) {
    TPieceDeflater* deflater = work.Deflater(thread);
    const int32_t offset = i * PieceSize;
    const uint32_t length = static_cast<uint32_t>(std::min(PieceSize, size - offset));
    lengths[i] = deflater ? deflater->Compress(input + offset, length, output + i * PieceRoom) : -1;
  });
}

// Packs the compressed pieces of a block of size bytes (as StartPieces left
// them) into frames and writes them. A frame ends with the block, or earlier
// when the next piece and the terminator would take it to FrameLimit.
int32_t PackPieces(int32_t set, const uint8_t* output, const int32_t* lengths, int32_t size, int64_t& count) {
  int32_t pos = 4;
  for (int32_t i = 0; i * PieceSize < size; ++i) {
    const int32_t c = lengths[i];
    if (c < 0) return efCompress;
    if (pos + 2 + c + 2 >= FrameLimit) {
      if (const int32_t r = CloseFrame(set, pos, count)) return r;
      pos = 4;
    }
    PutLE<uint16_t>(PacketBuffer + pos, static_cast<uint32_t>(c));
    std::memcpy(PacketBuffer + pos + 2, output + i * PieceRoom, static_cast<size_t>(c));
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
  const TCancelInFlight cancel{work, first, inFlight};

  for (;;) {
    for (; inFlight < depth && remaining > 0 && !readFailed; ++inFlight) {
      TBlockSlot& slot = work.Slot((first + inFlight) % depth);
      slot.Size = static_cast<int32_t>(std::min<int64_t>(remaining, BlockSize));
      slot.ReadFailed = readFailed = !ReadExactly(source, slot.Input, static_cast<size_t>(slot.Size));
      if (!readFailed) StartPieces(work, slot.Batch, slot.Input, slot.Size, slot.Output, slot.Lengths);
      remaining -= slot.Size;
    }
    if (inFlight == 0) return 0;
    TBlockSlot& slot = work.Slot(first);
    if (slot.ReadFailed) return efSourceRead;
    work.Pool().Wait(slot.Batch);
    if (const int32_t r = PackPieces(set, slot.Output, slot.Lengths, slot.Size, count)) return r;
    first = (first + 1) % depth;
    --inFlight;
    StepProgress(2 * int64_t{slot.Size});
    if (BreakConfirmed()) return Broken;
  }
}

}  // namespace

struct TCompressedAhead::TWork {
  std::shared_ptr<TPieceWork> Pieces;  // the work its pieces were started on
  std::vector<uint8_t> Input;
  std::vector<uint8_t> Output;
  std::vector<int32_t> Lengths;
  TWorkerPool::TBatch Batch;
};

TCompressedAhead::TCompressedAhead() = default;

TCompressedAhead::~TCompressedAhead() {
  if (!work_) return;
  if (work_->Pieces) work_->Pieces->Pool().Cancel(work_->Batch);
  WipeBytes(work_->Input.data(), work_->Input.size());
  WipeBytes(work_->Output.data(), work_->Output.size());
}

int64_t TCompressedAhead::Footprint(int64_t size) {
  return size + (size + PieceSize - 1) / PieceSize * PieceRoom;
}

int32_t TCompressedAhead::Size() const { return work_ ? static_cast<int32_t>(work_->Input.size()) : -1; }

bool TCompressedAhead::Start(TFile& source, int32_t size) {
  if (work_ || size < 0 || size > Largest || !PacketBuffer) return false;
  std::shared_ptr<TPieceWork> pieces = AcquirePieceWork();
  if (!pieces) return false;
  auto work = std::unique_ptr<TWork>(new (std::nothrow) TWork);
  if (!work) return false;
  const int32_t count = (size + PieceSize - 1) / PieceSize;
  try {
    work->Input.resize(static_cast<size_t>(size));
    work->Output.resize(static_cast<size_t>(count) * PieceRoom);
    work->Lengths.resize(static_cast<size_t>(count));
  } catch (const std::exception&) {
    return false;
  }
  if (!ReadExactly(source, work->Input.data(), work->Input.size())) {
    WipeBytes(work->Input.data(), work->Input.size());
    return false;
  }
  work->Pieces = std::move(pieces);
  StartPieces(*work->Pieces, work->Batch, work->Input.data(), size, work->Output.data(), work->Lengths.data());
  work_ = std::move(work);
  return true;
}

namespace {

// The compressed data of a unit whose bytes were compressed ahead: packed and
// written as PackUnitData does with its one block.
int32_t PackAhead(int32_t set, TCompressedAhead::TWork& ahead, int64_t& count) {
  const int32_t size = static_cast<int32_t>(ahead.Input.size());
  if (size == 0) return 0;
  ahead.Pieces->Pool().Wait(ahead.Batch);
  if (const int32_t r = PackPieces(set, ahead.Output.data(), ahead.Lengths.data(), size, count)) return r;
  StepProgress(2 * int64_t{size});
  return BreakConfirmed() ? Broken : 0;
}

// Lists the next pieces of the decrypted frame of length frame in packet
// from pos on, at most a block's worth; false for a frame that no writer
// makes: a length field or piece that runs past the frame, a missing
// terminator or bytes after it.
bool ScanGroup(const uint8_t* packet, int32_t frame, int32_t& pos, TPieceGroup& group) {
  group.Pieces = 0;
  group.Ended = false;
  while (group.Pieces < PiecesPerBlock) {
    if (frame - pos < 2) return false;
    const int32_t c = static_cast<int32_t>(GetLE<uint16_t>(packet + pos));
    pos += 2;
    if (c == 0) {
      group.Ended = true;
      return pos == frame;
    }
    if (frame - pos < c) return false;
    group.Starts[group.Pieces] = pos;
    group.Lengths[group.Pieces++] = c;
    pos += c;
  }
  return true;
}

// Queues the inflation of group's pieces of packet, piece i to target + i *
// PieceSize.
void StartGroup(TPieceWork& work, TPieceGroup& group, const uint8_t* packet, uint8_t* target) {
  group.Packet = packet;
  group.Target = target;
  work.Pool().Start(group.Batch, group.Pieces, [&work, &group](int32_t i, int32_t thread) {
    TPieceInflater* inflater = work.Inflater(thread);
    group.Lengths[i] = inflater ? inflater->Inflate(group.Packet + group.Starts[i],
                                                    static_cast<uint32_t>(group.Lengths[i]),
                                                    group.Target + i * PieceSize, PieceSize)
                                : -1;
  });
}

// After the group's batch: moves its output to buffer + out in order (where
// a piece came out short, or the group went to the stage) and advances out;
// false when a piece was not one zlib stream of at most PieceSize bytes, or
// the output passes one block.
bool FinishGroup(const TPieceGroup& group, uint8_t* buffer, int32_t& out) {
  for (int32_t i = 0; i < group.Pieces; ++i) {
    const int32_t length = group.Lengths[i];
    if (length < 0 || out + length > BlockSize) return false;
    const uint8_t* piece = group.Target + i * PieceSize;
    if (piece != buffer + out) std::memmove(buffer + out, piece, static_cast<size_t>(length));
    out += length;
  }
  return true;
}

// Inflates a frame of any number of pieces into buffer group by group; the
// output length, or -1 for data that no writer makes. A group goes straight
// into buffer where its pieces would fit the block at full length, otherwise
// into WorkBuffer first.
int32_t UnpackFrame(const uint8_t* packet, int32_t frame, uint8_t* buffer, TPieceWork& work) {
  int32_t pos = 4;
  int32_t out = 0;
  TPieceGroup group;
  do {
    if (!ScanGroup(packet, frame, pos, group)) return -1;
    StartGroup(work, group, packet, out + group.Pieces * PieceSize <= BlockSize ? buffer + out : WorkBuffer);
    work.Pool().Wait(group.Batch);
    if (!FinishGroup(group, buffer, out)) return -1;
  } while (!group.Ended);
  return out;
}

static_assert(PiecesPerBlock * PieceRoom >= MaxFrameLength, "a slot holds any frame");
constexpr int32_t ClosingZero = -1;  // ReadFrame met the end of the frames

// Reads and decrypts the next frame of a unit into slot and, when its pieces
// make one group (always so for what the writer makes), queues their
// inflation straight into the slot's Input. 0, ClosingZero, or a df code.
// consumed counts the stored length used so far.
int32_t ReadFrame(int32_t set, TBlockSlot& slot, TPieceWork& work, int64_t& consumed, int64_t stored) {
  uint8_t field[4];
  if (ReadVolumes(set, field, sizeof field) != 0) return dfArchiveRead;
  DecryptWithMac(field, sizeof field);
  const uint32_t frame = GetLE<uint32_t>(field);
  if (frame == 0) return ClosingZero;
  consumed += frame;
  if (frame < MinFrameLength || frame > MaxFrameLength || consumed > stored) return dfCorrupt;
  const int32_t body = static_cast<int32_t>(frame) - 4;
  if (ReadVolumes(set, slot.Output + 4, body) != 0) return dfArchiveRead;
  DecryptWithMac(slot.Output + 4, static_cast<uint32_t>(body));
  slot.Frame = static_cast<int32_t>(frame);
  int32_t pos = 4;
  if (!ScanGroup(slot.Output, slot.Frame, pos, slot.Group)) return dfCorrupt;
  if (slot.Group.Ended) StartGroup(work, slot.Group, slot.Output, slot.Input);
  return 0;
}

// The frames of a unit, written to destination in order while the next ones
// are read, decrypted and inflated. Every frame is written, counted in the
// progress and followed by the break check before anything found in the
// frames after it is reported. 0 (the closing zero was read), Broken, or a df
// code.
int32_t UnpackUnitData(int32_t set, TFile& destination, int64_t stored, TPieceWork& work) {
  const int32_t depth = work.Depth();
  int32_t first = 0, inFlight = 0;
  bool ended = false;
  int64_t consumed = MinStoredLength;
  const TCancelInFlight cancel{work, first, inFlight};

  for (;;) {
    while (inFlight < depth && !ended) {
      TBlockSlot& slot = work.Slot((first + inFlight) % depth);
      slot.Error = ReadFrame(set, slot, work, consumed, stored);
      ended = slot.Error != 0;
      if (slot.Error != ClosingZero) ++inFlight;
    }
    if (inFlight == 0) return 0;
    TBlockSlot& slot = work.Slot(first);
    if (slot.Error != 0) return slot.Error;
    int32_t out = 0;
    if (slot.Group.Ended) {
      work.Pool().Wait(slot.Group.Batch);
      if (!FinishGroup(slot.Group, slot.Input, out)) out = -1;
    } else {
      out = UnpackFrame(slot.Output, slot.Frame, slot.Input, work);
    }
    if (out < 0) return dfCorrupt;
    if (WriteOutput && !WriteExactly(destination, slot.Input, static_cast<size_t>(out))) return dfOutputWrite;
    first = (first + 1) % depth;
    --inFlight;
    StepProgress(out);
    if (BreakConfirmed()) return Broken;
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
  if (n <= 0) n = UsableProcessors();
  return static_cast<int32_t>(std::clamp<int64_t>(n, 1, MaxCompressionThreads));
}

bool AllocateWorkBuffer() { return AllocateBuffer(WorkBuffer); }
void FreeWorkBuffer() { FreeBuffer(WorkBuffer); }
bool AllocatePacketBuffer() { return AllocateBuffer(PacketBuffer); }
void FreePacketBuffer() {
  PieceWork.reset();
  FreeBuffer(PacketBuffer);
}

bool AnswerWhileWaiting() {
  const bool pending = CancelRequested;
  UserInterface().ProcessMessages();
  return pending || !BreakConfirmed();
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

int32_t EncryptFileToVolumes(TFile& source, int32_t set, TCompressedAhead* ahead) {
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
  std::shared_ptr<TPieceWork> work;
  if (compressed) {
    // Set up before anything is written: a unit that cannot be compressed
    // leaves nothing behind.
    if (!PacketBuffer || !(work = AcquirePieceWork())) return efCompress;
    start = VolumeSetPosition(set);
  }
  if (start < 0 || WriteVolumes(set, head, room + StreamHeadSize, wmAppend) != 0) return efHeadWrite;

  if (compressed) {
    TCompressedAhead::TWork* const ready = ahead ? ahead->work_.get() : nullptr;
    if (ready && static_cast<int64_t>(ready->Input.size()) != remaining) return efSourceRead;
    const int32_t r = ready ? PackAhead(set, *ready, count) : PackUnitData(source, set, remaining, *work, count);
    if (r) return std::max(r, 0);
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
    const std::shared_ptr<TPieceWork> work = AcquirePieceWork();
    if (!work) return dfCorrupt;
    if (const int32_t r = UnpackUnitData(set, destination, stored, *work)) return std::max(r, 0);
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
