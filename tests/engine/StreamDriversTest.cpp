#include "engine/StreamDrivers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "platform/Processors.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t UnitStart = HeaderReserveSize;  // first unit of a fresh set

// Deterministic file content: stretches of text that compress well alternate
// with stretches of noise that do not, cut so pieces and blocks mix both.
std::string MixedData(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  static const char* words[] = {"archive ", "volume ", "frame ", "piece ", "cipher ", "folder\r\n"};
  for (size_t i = 0; i < n;) {
    const size_t run = std::min<size_t>(n - i, 20000 + (x % 50000));
    const bool noise = (i / 40000) % 3 == 1;
    for (size_t j = 0; j < run;) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      if (noise) {
        s[i + j++] = static_cast<char>(x);
      } else {
        for (const char* w = words[x % 6]; *w && j < run; ++w) s[i + j++] = *w;
      }
    }
    i += run;
  }
  return s;
}

std::string Deflate(const std::string& data, int windowBits = MAX_WBITS) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A frame around the given pieces, with its own length unless one is forced.
std::string Frame(const std::vector<std::string>& pieces, int64_t forcedLength = -1, bool terminator = true) {
  std::string body;
  for (const std::string& p : pieces) body += LE<uint16_t>(static_cast<uint16_t>(p.size())) + p;
  if (terminator) body += LE<uint16_t>(0);
  const int64_t length = forcedLength >= 0 ? forcedLength : static_cast<int64_t>(body.size()) + 4;
  return LE<uint32_t>(static_cast<uint32_t>(length)) + body;
}

uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Answers the break prompt and, on request, presses Cancel at a progress step.
class TScriptedUi final : public TUserInterface {
public:
  int32_t Answer = mbNo;
  int64_t CancelAfter = -1;  // presses Cancel once progress passes this
  std::vector<std::string> Prompts;
  int32_t LastButtons = 0, LastKind = 0;

  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override {
    Prompts.push_back(text);
    LastButtons = buttons;
    LastKind = kind;
    return Answer;
  }
  void ProgressShow(const std::string&) override {}
  void ProgressCaption(const std::string&) override {}
  void ProgressHeading(const std::string&) override {}
  void ProgressBar(int) override {}
  void ProgressClose() override {}
  void ProcessMessages() override {
    if (CancelAfter >= 0 && ProgressPos > CancelAfter) {
      CancelRequested = true;
      CancelAfter = -1;
    }
  }
};

class StreamDriversTest : public ::testing::Test {
protected:
  TTempFolder dir;
  TScriptedUi ui;
  int files = 0;

  void SetUp() override {
    ResetEngineUnits();
    ASSERT_TRUE(AllocateWorkBuffer());
    ASSERT_TRUE(AllocatePacketBuffer());
    UseKey(WorkKey, 1);
    for (size_t i = 0; i < IvLength; ++i) IvBuffer[i] = static_cast<uint8_t>(0xA0 + i);
    SetUserInterface(&ui);
    ShowProgress("Test", int64_t{1} << 50);
  }
  void TearDown() override {
    SetUserInterface(nullptr);
    ResetEngineUnits();
  }

  static void UseKey(uint8_t* key, uint8_t seed) {
    for (size_t i = 0; i < KeyLength; ++i) key[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  }
  std::string NewName() { return dir / ("f" + std::to_string(++files)); }

  // Encrypts data into set at its position as the unit of a file list entry.
  int32_t Encrypt(int32_t set, const std::string& data) {
    const std::string path = NewName();
    TTempFolder::Write(path, data);
    EXPECT_NE(AppendEntry(kindChosenFile, path, 2, 0, 0, static_cast<int64_t>(data.size())), nullptr);
    FileList.Cursor = LastAddedEntry;
    TFile source = OpenFile(path, ofRead);
    return EncryptFileToVolumes(source, set);
  }
  // Decrypts the unit at set's position; the result code and what was written.
  std::pair<int32_t, std::string> Decrypt(int32_t set, int64_t size, int openMode = ofCreate) {
    const std::string path = NewName();
    TTempFolder::Write(path, "");
    TFile out = OpenFile(path, openMode);
    const int32_t r = DecryptVolumesToFile(set, out, size);
    out.Close();
    return {r, TTempFolder::Read(path)};
  }
  // A fresh set holding one unit of data; returns the unit's end.
  int64_t SetWithUnit(int32_t set, const std::string& base, const std::string& data, int64_t volumeSize) {
    EXPECT_EQ(CreateVolumeSet(set, base, volumeSize), 0);
    EXPECT_EQ(Encrypt(set, data), 0);
    return VolumeSetPosition(set);
  }
  static std::string UnitBytes(const std::string& base, int64_t end) {
    return TTempFolder::Read(base).substr(UnitStart, static_cast<size_t>(end - UnitStart));
  }
  // The stored length of a compressed unit, read with the test's own cipher calls.
  static int64_t StoredLength(std::string unit, const uint8_t* key) {
    KeyScheduleKeySaltKey(key, Bytes(unit), KeyLength, IvLength);
    DecryptWithMac(Bytes(unit) + 16, 8);
    FinishMac();
    if (std::memcmp(LiveState.MacAcc, unit.data() + 24, 8) != 0) return -1;
    return GetLE<int64_t>(Bytes(unit) + 16);
  }
};

TEST_F(StreamDriversTest, RoundTripsEverySizeInBothFormsOverOneOrManyVolumes) {
  const std::vector<int64_t> sizes = {0, 1, 32767, 32768, 32769, 4 * MiB, 4 * MiB + 1, 5 * MiB};
  for (const bool compressed : {false, true})
    for (const int64_t volumeSize : {UnsplitVolumeSize, int64_t{1000}})
      for (const int64_t size : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << size << (compressed ? " compressed" : " plain") << " volume "
                                        << volumeSize);
        const std::string data = MixedData(static_cast<size_t>(size), static_cast<uint32_t>(size));
        const std::string base = NewName();
        ArchiveCompressed = compressed;
        ItemAttr = 0x21;
        ItemDate = 0x5A6B1234;
        const int64_t progress = ProgressPos;
        const int64_t end = SetWithUnit(0, base, data, volumeSize);
        EXPECT_EQ(ProgressPos - progress, compressed ? 2 * size : size);
        if (!compressed) {
          EXPECT_EQ(end - UnitStart, size + PlainUnitOverhead);
        }

        ItemAttr = ItemDate = 0;
        ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
        const auto [result, out] = Decrypt(0, size);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(out == data);
        EXPECT_EQ(ItemAttr, 0x21);
        EXPECT_EQ(ItemDate, 0x5A6B1234);
        EXPECT_EQ(VolumeSetPosition(0), end);
        CloseVolumeFile(0);
        DeleteVolumeSet(0);
      }
}

// Reads a unit back with nothing but the cipher and zlib, so the bytes are
// checked against the layout rather than against the driver's own reader.
TEST_F(StreamDriversTest, UnitsFollowTheLayoutByteForByte) {
  for (const bool compressed : {false, true})
    for (const int64_t size : {int64_t{0}, 5 * MiB}) {
      SCOPED_TRACE(testing::Message() << size << (compressed ? " compressed" : " plain"));
      const std::string data = MixedData(static_cast<size_t>(size));
      const std::string base = NewName();
      ArchiveCompressed = compressed;
      ItemAttr = -1;
      ItemDate = 0x12345678;
      const std::vector<uint8_t> salt(IvBuffer, IvBuffer + IvLength);
      std::string unit = UnitBytes(base, SetWithUnit(0, base, data, UnsplitVolumeSize));
      const std::vector<uint8_t> nextSalt(IvBuffer, IvBuffer + IvLength);

      size_t at = compressed ? LengthBlockSize : 0;
      ASSERT_EQ(std::memcmp(unit.data() + at, salt.data(), IvLength), 0);
      KeyScheduleKeySaltKey(WorkKey, salt.data(), KeyLength, IvLength);
      DecryptWithMac(Bytes(unit) + at + 16, static_cast<uint32_t>(unit.size() - at - 16 - MacTagLength));
      FinishMac();
      EXPECT_EQ(std::memcmp(LiveState.MacAcc, unit.data() + unit.size() - MacTagLength, MacTagLength), 0);
      uint8_t expectedNext[IvLength];
      GenerateKeystream(expectedNext, IvLength);
      EXPECT_EQ(GetLE<int32_t>(Bytes(unit) + at + 16), -1);
      EXPECT_EQ(GetLE<int32_t>(Bytes(unit) + at + 20), 0x12345678);
      at += 24;
      if (!compressed) {
        EXPECT_EQ(unit.size(), size + 44u);
        EXPECT_TRUE(unit.substr(at, static_cast<size_t>(size)) == data);
        EXPECT_EQ(std::memcmp(expectedNext, nextSalt.data(), IvLength), 0);
        continue;
      }
      // Frames of pieces, each piece one level-9 zlib stream of at most
      // 32,768 bytes; no frame spans two 4 MiB blocks or reaches 0x401000.
      std::string out;
      for (;;) {
        const uint32_t frame = GetLE<uint32_t>(Bytes(unit) + at);
        if (frame == 0) break;
        ASSERT_LT(frame, static_cast<uint32_t>(FrameLimit));
        const size_t frameStart = out.size();
        size_t p = at + 4;
        for (uint16_t c; (c = GetLE<uint16_t>(Bytes(unit) + p)) != 0; p += 2 + c) {
          EXPECT_EQ(static_cast<uint8_t>(unit[p + 2]), 0x78);
          EXPECT_EQ(static_cast<uint8_t>(unit[p + 3]), 0xDA);
          std::string piece(PieceSize, '\0');
          uLongf n = PieceSize;
          ASSERT_EQ(uncompress(Bytes(piece), &n, Bytes(unit) + p + 2, c), Z_OK);
          out += piece.substr(0, n);
        }
        EXPECT_EQ(p + 2, at + frame);
        EXPECT_EQ(frameStart / BlockSize, (out.size() - 1) / BlockSize);
        at += frame;
      }
      EXPECT_TRUE(out == data);
      EXPECT_EQ(at + 4 + MacTagLength, unit.size());
      // The length block, sealed after the stream under the next keystream salt.
      EXPECT_EQ(StoredLength(unit, WorkKey), static_cast<int64_t>(unit.size()) - LengthBlockSize);
      EXPECT_EQ(std::memcmp(unit.data(), expectedNext, IvLength), 0);
      if (size == 0) {
        EXPECT_EQ(unit.size(), 80u);
        EXPECT_EQ(StoredLength(unit, WorkKey), 48);
      }
      GenerateKeystream(expectedNext, IvLength);  // after the length block's tag
      EXPECT_EQ(std::memcmp(expectedNext, nextSalt.data(), IvLength), 0);
    }
}

TEST_F(StreamDriversTest, CompressedUnitsMeetVolumeBoundaries) {
  ArchiveCompressed = true;
  const std::string data = MixedData(100000);
  const std::string probe = NewName();
  const int64_t length = SetWithUnit(0, probe, data, UnsplitVolumeSize) - UnitStart;
  CloseVolumeFile(0);
  // Padding before the unit: its end on a boundary, its length block across one.
  for (const int64_t pad : {3000 - (UnitStart + length) % 1000, 1000 - UnitStart - 10}) {
    SCOPED_TRACE(pad);
    const std::string base = NewName();
    ASSERT_EQ(CreateVolumeSet(0, base, 1000), 0);
    const std::string padding(static_cast<size_t>(pad), 'p');
    ASSERT_EQ(WriteVolumes(0, padding.data(), static_cast<int32_t>(pad), wmAppend), 0);
    ASSERT_EQ(Encrypt(0, data), 0);
    const int64_t end = VolumeSetPosition(0);
    EXPECT_EQ(end, UnitStart + pad + length);
    if (end % 1000 == 0) {
      EXPECT_EQ(VolumeSets[0].VolumeCount, end / 1000);  // nothing started after it
    }
    ASSERT_EQ(WriteVolumes(0, "n", 1, wmAppend), 0);  // the next unit begins where this one ends
    ASSERT_EQ(SeekVolumeSet(0, false, UnitStart + pad), 0);
    const auto [result, out] = Decrypt(0, 0);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(VolumeSetPosition(0), end);
    CloseVolumeFile(0);
  }
}

TEST_F(StreamDriversTest, WrongKeysAndDamageGiveTheirCodes) {
  struct TCase {
    const char* name;
    bool compressed;
    std::function<void(std::string& unit)> damage;  // applied to the unit's bytes
    int openMode;
    int32_t expected;
    int64_t stopsAt;  // position after the failure relative to the unit, -1 = not checked
  };
  const auto flip = [](size_t offset) { return [offset](std::string& u) { u[offset] ^= 0x10; }; };
  const auto fromEnd = [](size_t back) { return [back](std::string& u) { u[u.size() - back] ^= 0x01; }; };
  const auto cut = [](std::string& u) { u.resize(u.size() - 10); };
  const auto wrongKey = [](std::string&) { WorkKey[5] ^= 1; };
  const std::vector<TCase> cases = {
      {"plain, wrong key", false, wrongKey, ofCreate, dfDataMac, -1},
      {"plain, data byte", false, flip(5000), ofCreate, dfDataMac, -1},
      {"plain, attribute word", false, flip(17), ofCreate, dfDataMac, -1},
      {"plain, tag", false, fromEnd(3), ofCreate, dfDataMac, -1},
      {"plain, cut short", false, cut, ofCreate, dfArchiveRead, -1},
      {"plain, destination read-only", false, [](std::string&) {}, ofRead, dfOutputWrite, -1},
      {"compressed, wrong key", true, wrongKey, ofCreate, dfLengthMac, 56},
      {"compressed, length block", true, flip(26), ofCreate, dfLengthMac, 56},
      {"compressed, piece data", true, flip(56 + 4 + 2 + 40), ofCreate, dfCorrupt, -1},
      {"compressed, date stamp", true, flip(53), ofCreate, dfDataMac, -1},
      {"compressed, tag", true, fromEnd(1), ofCreate, dfDataMac, -1},
      {"compressed, cut short", true, cut, ofCreate, dfArchiveRead, -1},
      {"compressed, destination read-only", true, [](std::string&) {}, ofRead, dfOutputWrite, -1},
  };
  const std::string data = MixedData(100000);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseKey(WorkKey, 1);
    ArchiveCompressed = c.compressed;
    const std::string base = NewName();
    std::string unit = UnitBytes(base, SetWithUnit(0, base, data, UnsplitVolumeSize));
    CloseVolumeFile(0);
    c.damage(unit);
    ASSERT_EQ(CreateVolumeSet(0, base, UnsplitVolumeSize), 0);
    ASSERT_EQ(WriteVolumes(0, unit.data(), static_cast<int32_t>(unit.size()), wmAppend), 0);
    ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
    EXPECT_EQ(Decrypt(0, static_cast<int64_t>(data.size()), c.openMode).first, c.expected);
    if (c.stopsAt >= 0) {
      EXPECT_EQ(VolumeSetPosition(0), UnitStart + c.stopsAt);
    }
    CloseVolumeFile(0);
  }
}

TEST_F(StreamDriversTest, CheckingWithoutOutputReadsEverythingAndWritesNothing) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    ArchiveCompressed = compressed;
    const std::string data = MixedData(70000);
    const int64_t end = SetWithUnit(0, NewName(), data, 1000);
    WriteOutput = false;
    ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
    const auto [result, out] = Decrypt(0, 70000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(VolumeSetPosition(0), end);
    UseKey(WorkKey, 9);
    ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
    EXPECT_EQ(Decrypt(0, 70000).first, compressed ? dfLengthMac : dfDataMac);
    UseKey(WorkKey, 1);
    WriteOutput = true;
    CloseVolumeFile(0);
  }
}

// Units encrypted under the right key whose frames (or stored length) no
// writer makes. Each must stop with its code before anything is read or
// written out of bounds; a few well-formed rows show the checks are not
// stricter than the layout.
TEST_F(StreamDriversTest, HostileFramesAreCorruptData) {
  const std::string text = MixedData(20000);
  const std::string good = Deflate(text);
  std::string withDictionary;
  {
    z_stream zs{};
    deflateInit(&zs, 9);
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>("archive"), 7);
    withDictionary.resize(deflateBound(&zs, text.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = Bytes(withDictionary);
    zs.avail_out = static_cast<uInt>(withDictionary.size());
    deflate(&zs, Z_FINISH);
    withDictionary.resize(zs.total_out);
    deflateEnd(&zs);
  }
  const std::string zero = Deflate(std::string(PieceSize, '\0'));
  // A frame of the largest length: one block of stored (incompressible)
  // pieces, then a piece whose length field, and the stored block in it,
  // claim more bytes than the frame and the buffer behind it hold.
  std::string random(PieceSize, '\0');
  for (uint32_t i = 0, x = 7; i < random.size(); ++i) random[i] = static_cast<char>((x = x * 1103515245 + 12345) >> 23);
  const std::string noise = Deflate(random);
  std::string overlong = Frame(std::vector<std::string>(128, noise), MaxFrameLength, false) + LE<uint16_t>(0xFFFF) +
                         std::string("\x78\x01\x01\xFF\xFF\x00\x00", 7);
  ASSERT_LT(overlong.size(), static_cast<size_t>(MaxFrameLength));
  overlong.resize(MaxFrameLength, 'z');
  std::vector<std::string> blockAndOne(128, zero);
  blockAndOne.push_back(Deflate("x"));
  struct TCase {
    const char* name;
    std::string frames;     // the stream after the two values, closing zero included
    int64_t storedLength;   // -1: the true length
    int32_t expected;
    std::string output;     // for the accepted rows
    bool bodyUnread = false;  // stops before the frame's body is read
  };
  const std::string end = LE<uint32_t>(0);
  std::vector<TCase> cases = {
      {"length 3", LE<uint32_t>(3) + std::string(10, 'x') + end, -1, dfCorrupt, "", true},
      {"length 4, no terminator", LE<uint32_t>(4) + end, -1, dfCorrupt, "", true},
      {"length 5", LE<uint32_t>(5) + "x" + end, -1, dfCorrupt, "", true},
      {"length above 0x402000", LE<uint32_t>(0x402001) + std::string(10, 'x') + end, -1, dfCorrupt, "", true},
      {"length above 2^31", LE<uint32_t>(0x80000010) + std::string(10, 'x') + end, -1, dfCorrupt, "", true},
      {"piece runs past its frame", LE<uint32_t>(9) + LE<uint16_t>(50) + "abc" + end, -1, dfCorrupt, ""},
      {"piece runs past the frame buffer", overlong + end, -1, dfCorrupt, ""},
      {"piece length field cut by the frame's end", Frame({good}, 4 + 2 + good.size() + 1) + end, -1, dfCorrupt,
       ""},
      {"no terminator", Frame({good}, -1, false) + end, -1, dfCorrupt, ""},
      {"bytes after the terminator", Frame({good}, 4 + 2 + good.size() + 2 + 3) + "xyz" + end, -1, dfCorrupt, ""},
      {"piece inflates past 32,768 bytes", Frame({Deflate(std::string(PieceSize + 1, 'a'))}) + end, -1, dfCorrupt,
       ""},
      {"frame inflates past one block", Frame(std::vector<std::string>(129, zero)) + end, -1, dfCorrupt, ""},
      {"frame inflates a little past one block", Frame(blockAndOne) + end, -1, dfCorrupt, ""},
      {"bytes after the zlib stream", Frame({good + "!"}) + end, -1, dfCorrupt, ""},
      {"zlib stream cut short", Frame({good.substr(0, good.size() - 5)}) + end, -1, dfCorrupt, ""},
      {"raw deflate without zlib wrapper", Frame({Deflate(text, -MAX_WBITS)}) + end, -1, dfCorrupt, ""},
      {"preset dictionary", Frame({withDictionary}) + end, -1, dfCorrupt, ""},
      {"frames beyond the stored length", Frame({good}) + end, 48, dfCorrupt, ""},
      {"stored length below an empty unit's", end, 47, dfLengthMac, ""},
      {"one good piece", Frame({good}) + end, -1, 0, text},
      {"empty frame", Frame({}) + Frame({good, zero}) + end, -1, 0, text + std::string(PieceSize, '\0')},
      {"a block in one frame", Frame(std::vector<std::string>(128, zero)) + end, -1, 0, std::string(BlockSize, '\0')},
      {"short pieces before full ones", Frame({Deflate("short"), zero, good}) + end, -1, 0,
       "short" + std::string(PieceSize, '\0') + text},
  };
  // More pieces than a block holds, each short and each different, so that
  // their order shows.
  std::vector<std::string> many;
  std::string manyOut;
  for (int i = 0; i < 300; ++i) {
    const std::string p(1000 + i, static_cast<char>('A' + i % 26));
    many.push_back(Deflate(p));
    manyOut += p;
  }
  cases.push_back({"three hundred short pieces", Frame(many) + end, -1, 0, manyOut});
  ArchiveCompressed = true;
  for (const int32_t threads : {1, 8})
    for (TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      CompressionThreads = threads;
      // Stream: salt, the two values, frames, closing zero, tag; then the
      // length block in front.
      std::string stream = std::string(IvLength, 's') + LE<int32_t>(0x20) + LE<int32_t>(-1) + c.frames;
      KeyScheduleKeySaltKey(WorkKey, Bytes(stream), KeyLength, IvLength);
      EncryptWithMac(Bytes(stream) + IvLength, static_cast<uint32_t>(stream.size() - IvLength));
      FinishMac();
      stream.append(reinterpret_cast<const char*>(LiveState.MacAcc), MacTagLength);
      std::string block = std::string(IvLength, 'b') +
                          LE<int64_t>(c.storedLength >= 0 ? c.storedLength : static_cast<int64_t>(stream.size()));
      KeyScheduleKeySaltKey(WorkKey, Bytes(block), KeyLength, IvLength);
      EncryptWithMac(Bytes(block) + IvLength, 8);
      FinishMac();
      block.append(reinterpret_cast<const char*>(LiveState.MacAcc), 8);
      const std::string unit = block + stream;

      ASSERT_EQ(CreateVolumeSet(0, NewName(), UnsplitVolumeSize), 0);
      ASSERT_EQ(WriteVolumes(0, unit.data(), static_cast<int32_t>(unit.size()), wmAppend), 0);
      ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
      const auto [result, out] = Decrypt(0, 0);
      EXPECT_EQ(result, c.expected);
      if (result == 0) {
        EXPECT_TRUE(out == c.output);
      }
      if (c.bodyUnread) {
        EXPECT_EQ(VolumeSetPosition(0), UnitStart + 56 + 4);
      }
      CloseVolumeFile(0);
    }
}

TEST_F(StreamDriversTest, CopyingKeepsAUnitAndReencryptionMovesItToTheNewKey) {
  for (const bool compressed : {false, true})
    for (const int64_t size : {int64_t{0}, int64_t{70000}, 5 * MiB}) {
      SCOPED_TRACE(testing::Message() << size << (compressed ? " compressed" : " plain"));
      const int64_t volumeSize = size > MiB ? UnsplitVolumeSize : 1000;
      ArchiveCompressed = compressed;
      UseKey(WorkKey, 1);
      const std::string data = MixedData(static_cast<size_t>(size), 7);
      const std::string oldBase = NewName();
      const int64_t end = SetWithUnit(0, oldBase, data, volumeSize);
      const std::string oldUnit = UnitBytes(oldBase, end);

      // Same key: the unit is carried over byte for byte.
      const std::string copyBase = NewName();
      ASSERT_EQ(CreateVolumeSet(1, copyBase, volumeSize), 0);
      ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
      int64_t progress = ProgressPos;
      EXPECT_EQ(CopyVolumeRangeVerified(0, 1, size), 0);
      if (compressed) {
        EXPECT_EQ(ProgressPos - progress, size);
      }
      EXPECT_EQ(VolumeSetPosition(0), end);
      EXPECT_EQ(VolumeSetPosition(1), end);
      CloseVolumeFile(1);
      if (volumeSize == UnsplitVolumeSize) {
        EXPECT_TRUE(UnitBytes(copyBase, end) == oldUnit);
      }

      // New key: the old one opens nothing of the new unit, the new one all of it.
      std::memcpy(OldWorkKey, WorkKey, KeyLength);
      UseKey(WorkKey, 2);
      ASSERT_EQ(CreateVolumeSet(1, NewName(), volumeSize), 0);
      ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
      progress = ProgressPos;
      EXPECT_EQ(ReencryptVolumeRange(0, 1, size), 0);
      if (compressed) {
        EXPECT_EQ(ProgressPos - progress, size);
      }
      EXPECT_EQ(VolumeSetPosition(1), end);  // same length
      ASSERT_EQ(SeekVolumeSet(1, false, UnitStart), 0);
      const auto [result, out] = Decrypt(1, size);
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(out == data);
      std::memcpy(WorkKey, OldWorkKey, KeyLength);
      ASSERT_EQ(SeekVolumeSet(1, false, UnitStart), 0);
      EXPECT_EQ(Decrypt(1, size).first, compressed ? dfLengthMac : dfDataMac);
      if (volumeSize == UnsplitVolumeSize) {
        // Every part of the unit changed: salt, ciphertext and tag.
        CloseVolumeFile(1);
        const std::string newUnit = UnitBytes(VolumeSets[1].BaseName, end);
        const size_t at = compressed ? LengthBlockSize : 0;
        EXPECT_NE(newUnit.substr(at, 16), oldUnit.substr(at, 16));
        EXPECT_NE(newUnit.substr(at + 16, 8), oldUnit.substr(at + 16, 8));
        EXPECT_NE(newUnit.substr(newUnit.size() - 20), oldUnit.substr(oldUnit.size() - 20));
      }
      CloseVolumeFile(0);
      CloseVolumeFile(1);
    }
}

TEST_F(StreamDriversTest, CarryingOverRefusesUnitsThatFailUnderTheirKey) {
  struct TCase {
    bool compressed;
    bool reencrypt;
    int32_t expected;
  };
  // A copy only checks the length block, so a plain copy carries damage on.
  const std::vector<TCase> cases = {
      {false, false, 0}, {true, false, cvMac}, {false, true, cvMac}, {true, true, cvMac}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compressed << c.reencrypt);
    ArchiveCompressed = c.compressed;
    UseKey(WorkKey, 1);
    const std::string base = NewName();
    std::string unit = UnitBytes(base, SetWithUnit(0, base, MixedData(50000), UnsplitVolumeSize));
    CloseVolumeFile(0);
    unit[unit.size() - 1] ^= 1;  // the data tag
    if (c.compressed) unit[30] ^= 1;  // the length block's tag
    ASSERT_EQ(CreateVolumeSet(0, base, UnsplitVolumeSize), 0);
    ASSERT_EQ(WriteVolumes(0, unit.data(), static_cast<int32_t>(unit.size()), wmAppend), 0);
    ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
    ASSERT_EQ(CreateVolumeSet(1, NewName(), UnsplitVolumeSize), 0);
    std::memcpy(OldWorkKey, WorkKey, KeyLength);
    const int32_t r = c.reencrypt ? ReencryptVolumeRange(0, 1, 50000) : CopyVolumeRangeVerified(0, 1, 50000);
    EXPECT_EQ(r, c.expected);
    CloseVolumeFile(0);
    CloseVolumeFile(1);
  }
}

TEST_F(StreamDriversTest, BreakPromptStopsAfterTheBlockOrGoesOn) {
  const int64_t size = 5 * MiB;
  const std::string data = MixedData(static_cast<size_t>(size));
  enum { kEncrypt, kDecrypt, kCopy, kReencrypt };
  for (const int driver : {kEncrypt, kDecrypt, kCopy, kReencrypt})
    for (const int32_t answer : {mbBreak, mbNo}) {
      SCOPED_TRACE(testing::Message() << "driver " << driver << " answer " << answer);
      ArchiveCompressed = false;
      CancelRequested = false;  // a confirmed break leaves it set
      UseKey(WorkKey, 1);
      std::memcpy(OldWorkKey, WorkKey, KeyLength);
      if (driver != kEncrypt) {
        SetWithUnit(0, NewName(), data, UnsplitVolumeSize);
        ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
      }
      ASSERT_EQ(CreateVolumeSet(1, NewName(), UnsplitVolumeSize), 0);
      ui.Prompts.clear();
      ui.Answer = answer;
      LastButton = 0;
      const int64_t progress = ProgressPos;
      ui.CancelAfter = progress;
      int32_t result = -99;
      std::string out;
      switch (driver) {
        case kEncrypt: result = Encrypt(1, data); break;
        case kDecrypt: std::tie(result, out) = Decrypt(0, size); break;
        case kCopy: result = CopyVolumeRangeVerified(0, 1, size); break;
        case kReencrypt: result = ReencryptVolumeRange(0, 1, size); break;
      }
      EXPECT_EQ(result, 0);
      ASSERT_EQ(ui.Prompts, std::vector<std::string>{"Are you sure to break operation?"});
      EXPECT_EQ(ui.LastButtons, mbNo | mbBreak | mbCancel);
      EXPECT_EQ(ui.LastKind, mkCaution);
      if (answer == mbBreak) {
        EXPECT_EQ(LastButton, -1);
        EXPECT_EQ(ProgressPos - progress, BlockSize);  // the first block only
        if (driver == kDecrypt) {
          EXPECT_EQ(out.size(), static_cast<size_t>(BlockSize));
        }
      } else {
        EXPECT_NE(LastButton, -1);
        EXPECT_FALSE(CancelRequested);
        EXPECT_GE(ProgressPos - progress, size);
        if (driver == kDecrypt) {
          EXPECT_TRUE(out == data);
        }
      }
      CloseVolumeFile(0);
      CloseVolumeFile(1);
    }
}

// The set's volumes, in order, as one string (what a run left on disk).
std::string SetBytes(const std::string& base) {
  std::string all;
  for (int32_t k = 0; FileSizeOf(VolumeName(base, k)) >= 0; ++k) all += TTempFolder::Read(VolumeName(base, k));
  return all;
}

// What one compressed encryption left behind.
struct TWriteOutcome {
  int32_t Result = -99;
  std::string Bytes;  // every volume of the set
  std::vector<uint8_t> NextSalt;
  int64_t Progress = 0;
  int32_t LastButton = 0;
  bool operator==(const TWriteOutcome&) const = default;
};

// Compression on any number of threads must give what one thread gives, byte
// for byte, including what is left after a break or a failure.
class ThreadedCompressionTest : public StreamDriversTest {
protected:
  // Encrypts source (declared as size bytes) as a compressed unit into a
  // fresh set under base with the given thread count, the same key and salt
  // every time; prepare runs just before the driver. ahead: the source's
  // bytes compressed ahead.
  TWriteOutcome Write(int32_t threads, const std::string& source, int64_t size, const std::string& base,
                      int64_t volumeSize, const std::function<void()>& prepare = {},
                      TCompressedAhead* ahead = nullptr) {
    CompressionThreads = threads;
    ArchiveCompressed = true;
    UseKey(WorkKey, 3);
    for (size_t i = 0; i < IvLength; ++i) IvBuffer[i] = static_cast<uint8_t>(0x50 + i);
    ItemAttr = 0x20;
    ItemDate = 0x4B2A1C3D;
    CancelRequested = false;
    LastButton = 0;
    EXPECT_EQ(CreateVolumeSet(0, base, volumeSize), 0);
    EXPECT_NE(AppendEntry(kindChosenFile, source, 2, 0, 0, size), nullptr);
    FileList.Cursor = LastAddedEntry;
    TWriteOutcome o;
    const int64_t progress = ProgressPos;
    {
      TFile in = OpenFile(source, ofRead);
      if (prepare) prepare();
      o.Result = EncryptFileToVolumes(in, 0, ahead);
    }
    SetFileFaultHook(nullptr);
    o.Progress = ProgressPos - progress;
    o.LastButton = LastButton;
    o.NextSalt.assign(IvBuffer, IvBuffer + IvLength);
    CloseVolumeFile(0);
    o.Bytes = SetBytes(base);
    return o;
  }
  // Opens the set written under base for reading, as the archive opener does.
  static void OpenForReading(const std::string& base, int64_t volumeSize) {
    TVolumeSet& vs = VolumeSets[0];
    vs.BaseName = base;
    vs.File = OpenFile(base, ofRead);
    vs.VolumeSize = volumeSize;
    vs.VolumeCount = 0;
    while (FileSizeOf(VolumeName(base, vs.VolumeCount)) >= 0) ++vs.VolumeCount;
    vs.OpenVolume = 0;
  }
  std::string Source(const std::string& data) {
    const std::string path = NewName();
    TTempFolder::Write(path, data);
    return path;
  }
};

TEST_F(ThreadedCompressionTest, AnyThreadCountWritesTheBytesOfOneThread) {
  const int64_t piece = PieceSize, block = BlockSize;
  struct TCase {
    int64_t size;
    int64_t volumeSize;
  };
  // Pieces, blocks (each block is one frame) and more blocks than are ever in
  // flight, in one volume and split; with tiny volumes every unit crosses
  // many boundaries, its length block included.
  const std::vector<TCase> cases = {
      {0, UnsplitVolumeSize},         {1, UnsplitVolumeSize},         {piece - 1, UnsplitVolumeSize},
      {piece, 1000},                  {piece + 1, UnsplitVolumeSize}, {block - 1, UnsplitVolumeSize},
      {block, 300000},                {block + 1, UnsplitVolumeSize}, {2 * block + piece + 1, 1 << 20},
      {4 * block + 3 * piece, UnsplitVolumeSize}, {piece + 1, 1000}, {3 * piece, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " volume " << c.volumeSize);
    const std::string data = MixedData(static_cast<size_t>(c.size), static_cast<uint32_t>(c.size) + 7);
    const std::string source = Source(data);
    const std::string one = NewName(), many = NewName();
    const TWriteOutcome single = Write(1, source, c.size, one, c.volumeSize);
    ASSERT_EQ(single.Result, 0);
    for (const int32_t threads : {2, 8}) {
      SCOPED_TRACE(threads);
      const std::string base = many + "-" + std::to_string(threads);
      EXPECT_TRUE(Write(threads, source, c.size, base, c.volumeSize) == single);
      // Read back with the same number of threads, and the one-thread unit with one.
      for (const std::string& b : {base, one}) {
        CompressionThreads = b == one ? 1 : threads;
        UseKey(WorkKey, 3);
        OpenForReading(b, c.volumeSize);
        ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
        const auto [result, out] = Decrypt(0, c.size);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(out == data);
        CloseVolumeFile(0);
      }
    }
  }
}

// A break, a source that ends early and a failing write leave the set, the
// result, the progress and the next salt as one thread leaves them, and no
// work runs on afterwards.
TEST_F(ThreadedCompressionTest, BreaksAndFailuresLeaveWhatOneThreadLeaves) {
  const int64_t size = 4 * BlockSize + 5;
  const std::string data = MixedData(static_cast<size_t>(size), 11);
  const std::string full = Source(data), shortened = Source(data.substr(0, 2 * BlockSize + 100));
  struct TCase {
    const char* name;
    std::string source;
    std::function<void()> prepare;
    int32_t expected;
    size_t prompts = 0;  // break prompts shown
  };
  int writes = 0;
  const auto failWrite = [&](int n) {
    return [&writes, n] {
      writes = 0;
      SetFileFaultHook([&writes, n](TFileCall call, const std::string&) {
        return call == TFileCall::Write && ++writes == n ? EIO : 0;
      });
    };
  };
  const std::vector<TCase> cases = {
      {"break after the first block", full, [&] { ui.CancelAfter = ProgressPos; ui.Answer = mbBreak; }, 0, 1},
      {"break declined", full, [&] { ui.CancelAfter = ProgressPos; ui.Answer = mbNo; }, 0, 1},
      {"source ends in the third block", shortened, {}, efSourceRead},
      {"head not written", full, failWrite(1), efHeadWrite},
      {"first frame not written", full, failWrite(2), efDataWrite},
      {"third frame not written", full, failWrite(4), efDataWrite},
      {"tag not written", full, failWrite(8), efDataWrite},
      {"length block not written", full, failWrite(9), efDataWrite},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Prompts.clear();
    const TWriteOutcome single = Write(1, c.source, size, NewName(), UnsplitVolumeSize, c.prepare);
    EXPECT_EQ(single.Result, c.expected);
    EXPECT_EQ(ui.Prompts.size(), c.prompts);
    const TWriteOutcome threaded = Write(8, c.source, size, NewName(), UnsplitVolumeSize, c.prepare);
    EXPECT_EQ(threaded.Result, single.Result);
    EXPECT_EQ(threaded.Bytes.size(), single.Bytes.size());
    EXPECT_TRUE(threaded.Bytes == single.Bytes);
    EXPECT_EQ(threaded.NextSalt, single.NextSalt);
    EXPECT_EQ(threaded.Progress, single.Progress);
    EXPECT_EQ(threaded.LastButton, single.LastButton);
    EXPECT_EQ(ui.Prompts.size(), 2 * c.prompts);
    ui.CancelAfter = -1;
    ui.Answer = mbNo;
  }
  // The first row broke off after one block of the five.
  ui.CancelAfter = ProgressPos;
  ui.Answer = mbBreak;
  const TWriteOutcome broken = Write(8, full, size, NewName(), UnsplitVolumeSize, [&] { ui.CancelAfter = ProgressPos; });
  EXPECT_EQ(broken.LastButton, -1);
  EXPECT_EQ(broken.Progress, 2 * BlockSize);
  ui.Answer = mbNo;
}

// A file compressed ahead keeps the work it was started on when the number of
// processors the program may use changes before its turn (here through the
// thread count that stands for it): each file is written as one thread
// writes it.
TEST_F(ThreadedCompressionTest, FilesCompressedAheadOutliveAChangeOfTheThreadCount) {
  const int64_t size = 3 * PieceSize + 5;
  const std::string source = Source(MixedData(static_cast<size_t>(size), 21));
  const TWriteOutcome single = Write(1, source, size, NewName(), UnsplitVolumeSize);
  ASSERT_EQ(single.Result, 0);
  for (const auto& [before, after] : {std::pair{1, 8}, std::pair{8, 1}, std::pair{2, 8}}) {
    SCOPED_TRACE(testing::Message() << before << " threads, then " << after);
    const auto start = [&](TCompressedAhead& ahead) {
      TFile in = OpenFile(source, ofRead);
      return ahead.Start(in, static_cast<int32_t>(size));
    };
    CompressionThreads = before;
    TCompressedAhead first, second;
    ASSERT_TRUE(start(first));
    CompressionThreads = after;
    ASSERT_TRUE(start(second));
    EXPECT_TRUE(Write(after, source, size, NewName(), UnsplitVolumeSize, {}, &first) == single);
    EXPECT_TRUE(Write(after, source, size, NewName(), UnsplitVolumeSize, {}, &second) == single);
  }
}

// Reading ahead and inflating on many threads: every frame before a damaged,
// missing or unwritable one is written, a break stops after the first, and
// the result and what was written match one thread.
TEST_F(ThreadedCompressionTest, DamageAndBreaksWhileReadingGiveWhatOneThreadGives) {
  const int64_t size = 3 * BlockSize + 1000;
  const std::string data = MixedData(static_cast<size_t>(size), 5);
  const std::string base = NewName();
  ASSERT_EQ(Write(8, Source(data), size, base, UnsplitVolumeSize).Result, 0);
  std::string unit = TTempFolder::Read(base).substr(UnitStart);
  // The first frame's length, read with the cipher alone.
  KeyScheduleKeySaltKey(WorkKey, Bytes(unit) + LengthBlockSize, KeyLength, IvLength);
  std::string head = unit.substr(LengthBlockSize + IvLength, 12);
  DecryptWithMac(Bytes(head), 12);
  const size_t second = 56 + GetLE<uint32_t>(Bytes(head) + 8);  // where the second frame starts

  struct TCase {
    const char* name;
    std::function<void(std::string& unit)> damage;
    std::function<void()> prepare;
    int32_t expected;
    size_t written;  // bytes of data that reach the output
  };
  int writes = 0;
  const std::vector<TCase> cases = {
      {"intact", {}, {}, 0, data.size()},
      {"second frame's piece damaged", [&](std::string& u) { u[second + 4 + 2 + 40] ^= 0x10; }, {}, dfCorrupt,
       BlockSize},
      {"second frame's length damaged", [&](std::string& u) { u[second + 3] ^= 0x40; }, {}, dfCorrupt, BlockSize},
      {"cut in the third frame", [&](std::string& u) { u.resize(u.size() - 100000); }, {}, dfArchiveRead,
       2 * BlockSize},
      {"break after the first frame", {}, [&] { ui.CancelAfter = ProgressPos; ui.Answer = mbBreak; }, 0, BlockSize},
      {"second write fails", {},
       [&] {
         writes = 0;
         SetFileFaultHook([&](TFileCall call, const std::string&) {
           return call == TFileCall::Write && ++writes == 2 ? EIO : 0;
         });
       },
       dfOutputWrite, BlockSize},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = unit;
    if (c.damage) c.damage(damaged);
    const std::string copy = NewName();
    TTempFolder::Write(copy, TTempFolder::Read(base).substr(0, UnitStart) + damaged);
    std::pair<int32_t, std::string> first;
    for (const int32_t threads : {1, 8}) {
      SCOPED_TRACE(threads);
      CompressionThreads = threads;
      UseKey(WorkKey, 3);
      CancelRequested = false;
      LastButton = 0;
      OpenForReading(copy, UnsplitVolumeSize);
      ASSERT_EQ(SeekVolumeSet(0, false, UnitStart), 0);
      const std::string path = NewName();
      TTempFolder::Write(path, "");
      int32_t result;
      {
        TFile out = OpenFile(path, ofCreate);
        if (c.prepare) c.prepare();
        result = DecryptVolumesToFile(0, out, size);
        SetFileFaultHook(nullptr);
      }
      CloseVolumeFile(0);
      const std::string out = TTempFolder::Read(path);
      EXPECT_EQ(result, c.expected);
      EXPECT_EQ(out.size(), c.written);
      EXPECT_TRUE(out == data.substr(0, c.written));
      EXPECT_EQ(LastButton, c.prepare && c.expected == 0 ? -1 : 0);
      ui.CancelAfter = -1;
      ui.Answer = mbNo;
    }
  }
}

// The number of threads follows the processors the program may run on
// (taskset), not the processors the machine has.
TEST(CompressionThreadsTest, OnePerProcessorTheProgramMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const int32_t quota = ProcessorQuota();
  for (const int32_t wanted : {1, 8}) {
    SCOPED_TRACE(wanted);
    cpu_set_t some;
    CPU_ZERO(&some);
    int32_t taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    const int32_t expected = quota > 0 ? std::min(taken, quota) : taken;
    EXPECT_EQ(UsableProcessors(), expected);
    CompressionThreads = 0;
    EXPECT_EQ(CompressionThreadCount(), std::min(expected, MaxCompressionThreads));
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  }
}

}  // namespace
