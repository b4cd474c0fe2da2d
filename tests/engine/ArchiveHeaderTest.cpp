/*
 * Tests the archive header unit against bytes built and opened by hand. The first volume starts
 * with two sealed header copies, each a 16-byte salt, 30 protected bytes and a 20-byte tag; sealed
 * 32-byte item blocks follow. Each test resets the volume-set, header, key-setup and cipher units
 * before and after, and sets WorkKey with FillKey and IvBuffer to iv0, so expected salts and tags
 * can be recomputed. MakeCopy and OpenRecord run the same cipher calls the checks compare against:
 * key schedule with the record's salt, MAC encrypt or decrypt, FinishMac, then the tag read from
 * LiveState.MacAcc. The tests check which copy's values win, how the IV is stirred, what closing
 * writes, and how sealed blocks are checked and carried.
 */
#include "engine/ArchiveHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/QelmCipher.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "platform/Attributes.h"
#include "platform/ProgramPath.h"
#include "tests/platform/TempFolder.h"

namespace {

// Fills KeyLength bytes with seed, seed+7, seed+14 and so on, wrapping at 256; seed 1 starts 1, 8,
// 15, so each seed gives a different key.
void FillKey(uint8_t* key, uint8_t seed) {
  for (size_t i = 0; i < KeyLength; ++i) key[i] = static_cast<uint8_t>(seed + 7 * i);
}

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Copies the bytes as they lie, so this gives the little-endian value only on a little-endian
// host; at + sizeof(T) must not pass s.size().
template <typename T>
T Le(const std::string& s, size_t at) {
  T v;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}

// The values of one header copy, in the order MakeCopy lays them out.
struct TValues {
  uint8_t Compression, NameForm;
  int64_t VolumeSize;
  int32_t VolumeCount;
  int64_t NameBlock, Comment;
};

// One header copy with chosen values, sealed under WorkKey: what a writer
// would store, built here byte by byte.
std::string MakeCopy(uint8_t saltSeed, const TValues& v) {
  // Salt at 0-15, protected fields at 16-45 (1+1+8+4+8+8 = 30 bytes), tag at 46-65.
  std::string c(66, '\0');
  // Salt bytes run saltSeed, saltSeed+1 and so on, so copies built with different seeds carry
  // different salts.
  for (int i = 0; i < 16; ++i) c[i] = static_cast<char>(saltSeed + i);
  c[16] = static_cast<char>(v.Compression);
  c[17] = static_cast<char>(v.NameForm);
  std::memcpy(&c[18], &v.VolumeSize, 8);
  std::memcpy(&c[26], &v.VolumeCount, 4);
  std::memcpy(&c[30], &v.NameBlock, 8);
  std::memcpy(&c[38], &v.Comment, 8);
  auto* b = reinterpret_cast<uint8_t*>(c.data());
  // The 64-byte key and the copy's own first 16 bytes as salt key the cipher; only bytes 16-45 are
  // then encrypted and fed to the MAC.
  KeyScheduleKeySaltKey(WorkKey, b, 64, 16);
  EncryptWithMac(b + 16, 30);
  FinishMac();
  // The first 20 bytes of the finished accumulator are the stored tag.
  std::memcpy(b + 46, LiveState.MacAcc, 20);
  return c;
}

// Decrypts one stored record under key and checks its tag (tagLength bytes);
// returns the plain protected bytes, or "" when the tag differs.
std::string OpenRecord(const uint8_t* key, std::string record, size_t length, size_t tagLength) {
  auto* b = reinterpret_cast<uint8_t*>(record.data());
  // Keyed exactly as in MakeCopy, so a record MakeCopy sealed under the same key opens here.
  KeyScheduleKeySaltKey(key, b, 64, 16);
  DecryptWithMac(b + 16, static_cast<uint32_t>(length));
  FinishMac();
  // The tag starts right after the protected bytes; tagLength lets header copies (20) and item
  // blocks (8) share this routine, and callers detect a mismatch by the empty result's size.
  if (std::memcmp(b + 16 + length, LiveState.MacAcc, tagLength) != 0) return "";
  return record.substr(16, length);
}

// Block i after the header room of file: its salt, and its values under WorkKey.
void ExpectBlock(const std::string& file, size_t i, const std::string& salt, std::pair<int32_t, int32_t> values) {
  SCOPED_TRACE(i);
  // Item blocks start after the two header copies (2 × 66 = 132) and are 32 bytes each: 16 salt, 8
  // value bytes, 8 tag bytes.
  const std::string block = file.substr(132 + 32 * i, 32);
  EXPECT_EQ(block.substr(0, 16), salt);
  const std::string plain = OpenRecord(WorkKey, block, 8, 8);
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_EQ(Le<int32_t>(plain, 0), values.first);
  EXPECT_EQ(Le<int32_t>(plain, 4), values.second);
}

class ArchiveHeaderTest : public ::testing::Test {
protected:
  TTempFolder dir;
  std::string base = dir / "arch.zlka";
  uint8_t iv0[16];

  // Salts the unit draws come from IvBuffer, so fixing it here makes them predictable.
  void SetUp() override {
    ResetVolumeSets();
    ResetArchiveHeaderUnit();
    ResetKeySetupUnit();
    ResetCipherUnit();
    FillKey(WorkKey, 1);
    for (int i = 0; i < 16; ++i) iv0[i] = static_cast<uint8_t>(0xA0 + i);
    std::memcpy(IvBuffer, iv0, 16);
  }
  void TearDown() override {
    ResetVolumeSets();
    ResetArchiveHeaderUnit();
    ResetKeySetupUnit();
    ResetCipherUnit();
  }
  std::string Iv() const { return Bytes(IvBuffer, 16); }
};

// Two valid copies that differ in every field, so each check can tell which copy's values were
// taken.
const TValues A = {1, 0, 1000, 1, 200, 150};
const TValues B = {0, 2, 2000, 2, 300, 250};

TEST_F(ArchiveHeaderTest, OpenResultsForDamagedCopies) {
  struct Row {
    const char* what;
    TValues copy1, copy2;
    std::vector<size_t> flips;  // bytes whose low bit is flipped
    size_t cutTo;               // file length, or 0 for no cut
    int32_t result;
    int valuesOf;               // copy whose values are in force, 0 none
  };
  // Each variant breaks one field of an otherwise valid copy; the rows expect such a copy to be
  // passed over just like one with a damaged tag.
  TValues zeroSize = A, negativeSize = A, noVolumes = B, negativeNames = B, negativeComment = A,
          overflowing = B, headerOutside = A;
  zeroSize.VolumeSize = 0;
  negativeSize.VolumeSize = -5;
  noVolumes.VolumeCount = 0;
  negativeNames.NameBlock = -1;
  negativeComment.Comment = -1;
  overflowing.VolumeSize = UnsplitVolumeSize;
  overflowing.VolumeCount = 3;
  headerOutside.VolumeSize = HeaderReserveSize - 1;
  // Offsets: 3 lies in copy 1's salt, 20 in its protected bytes, 40 in them too, 50 in its tag; 96
  // lies in copy 2's protected bytes, 131 is copy 2's last tag byte. A cut to 100 keeps copy 1
  // whole and copy 2 partial. Results as the rows show them: 0 both good (copy 2 wins), 4 one
  // failed and the other used, 2 both failed, 1 too short for copy 1, 3 copy 1 failed and copy 2
  // cut.
  const std::vector<Row> rows = {
      {"intact", A, B, {}, 0, 0, 2},
      {"copy 1 data", A, B, {20}, 0, 4, 2},
      {"copy 1 tag", A, B, {50}, 0, 4, 2},
      {"copy 1 salt", A, B, {3}, 0, 4, 2},
      {"copy 2 data", A, B, {66 + 30}, 0, 4, 1},
      {"both", A, B, {20, 66 + 65}, 0, 2, 0},
      {"cut to 100", A, B, {}, 100, 4, 1},
      {"cut to 50", A, B, {}, 50, 1, 0},
      {"cut to 1", A, B, {}, 1, 1, 0},
      {"copy 1 damaged, copy 2 cut", A, B, {40}, 100, 3, 0},
      {"copy 1 volume size 0", zeroSize, B, {}, 0, 4, 2},
      {"copy 1 volume size negative", negativeSize, B, {}, 0, 4, 2},
      {"copy 1 volume smaller than the headers", headerOutside, B, {}, 0, 4, 2},
      {"copy 2 no volumes", A, noVolumes, {}, 0, 4, 1},
      {"copy 2 negative name block", A, negativeNames, {}, 0, 4, 1},
      {"both impossible", negativeComment, overflowing, {}, 0, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string file = MakeCopy(0x10, r.copy1) + MakeCopy(0x20, r.copy2) + "rest";
    for (size_t at : r.flips) file[at] ^= 1;
    if (r.cutTo) file.resize(r.cutTo);
    TTempFolder::Write(base, file);
    // Sentinel 77: a failed open must leave these untouched.
    VolumeSets[0].VolumeSize = 77;
    NameBlockPos = CommentPos = 77;
    // The open stirs IvBuffer, so each row starts again from iv0.
    std::memcpy(IvBuffer, iv0, 16);

    ASSERT_EQ(OpenVolumeSet(0, base), r.result);
    const TVolumeSet& vs = VolumeSets[0];
    EXPECT_EQ(vs.BaseName, base);
    // OpenVolume is 0 after a successful open and -1 when neither copy was used.
    EXPECT_EQ(vs.OpenVolume, r.valuesOf ? 0 : -1);
    EXPECT_EQ(vs.File.IsOpen(), r.valuesOf != 0);
    if (r.valuesOf) {
      const TValues& v = r.valuesOf == 1 ? r.copy1 : r.copy2;
      EXPECT_EQ(vs.VolumeSize, v.VolumeSize);
      EXPECT_EQ(vs.VolumeCount, v.VolumeCount);
      EXPECT_EQ(NameBlockPos, v.NameBlock);
      EXPECT_EQ(CommentPos, v.Comment);
      EXPECT_EQ(ArchiveCompressed, v.Compression == 1);
      EXPECT_EQ(ArchiveFullPaths, v.NameForm != 2);
    } else {
      EXPECT_EQ(vs.VolumeSize, 77);
      EXPECT_EQ(NameBlockPos, 77);
    }
    // Copy 1, once read, stirs the vector with its stored bytes 16-31.
    std::string iv = Bytes(iv0, 16);
    // Stirring happens only when a whole first copy is present (66 bytes); with a cut to 50 the
    // vector stays iv0. Each byte adds with a byte wrap, and flipped bytes count as flipped
    // because file holds them.
    if (file.size() >= 66)
      for (int j = 0; j < 16; ++j) iv[j] = static_cast<char>(iv[j] + file[16 + j]);
    EXPECT_EQ(Iv(), iv);
    // Closed without writing headers, so the next row starts from a closed set.
    CloseVolumeSet(0, false);
  }
}

// With another key both tags fail (2); a missing file gives 9, and nothing stays open.
TEST_F(ArchiveHeaderTest, OpenWithAWrongKeyOrNoFile) {
  TTempFolder::Write(base, MakeCopy(0x10, A) + MakeCopy(0x20, A));
  FillKey(WorkKey, 2);
  EXPECT_EQ(OpenVolumeSet(0, base), 2);
  EXPECT_EQ(OpenVolumeSet(0, dir / "missing.zlka"), 9);
  EXPECT_EQ(VolumeSets[0].OpenVolume, -1);
}

TEST_F(ArchiveHeaderTest, OptionBytesAsRead) {
  struct Row {
    uint8_t compression, nameForm;
    bool compressed, fullPaths;
  };
  // ArchiveCompressed is set only by compression byte 1, and ArchiveFullPaths is cleared only by
  // name form 2; other values such as 255 and 3 fall to the other case.
  const std::vector<Row> rows = {{1, 0, true, true}, {0, 2, false, false}, {2, 1, false, true}, {255, 3, false, true}};
  for (const Row& r : rows) {
    TValues v = A;
    v.Compression = r.compression;
    v.NameForm = r.nameForm;
    TTempFolder::Write(base, MakeCopy(1, v) + MakeCopy(2, v));
    ASSERT_EQ(OpenVolumeSet(0, base), 0);
    EXPECT_EQ(ArchiveCompressed, r.compressed) << int(r.compression);
    EXPECT_EQ(ArchiveFullPaths, r.fullPaths) << int(r.nameForm);
    CloseVolumeSet(0, false);
  }
}

TEST_F(ArchiveHeaderTest, ClosingWritesBothCopiesLastAndReopens) {
  for (bool selfDecrypting : {false, true}) {
    SCOPED_TRACE(selfDecrypting);
    const std::string name = selfDecrypting ? dir / "arch.exe" : base;
    // A self-decrypting archive begins with a 50-byte stub taken from the running program, so the
    // headers and data shift by stub.
    const int32_t stub = selfDecrypting ? 50 : 0;
    WriteSelfDecrypting = ReadSelfDecrypting = selfDecrypting;
    StubOffset = 0;
    StubLength = stub;
    std::memcpy(IvBuffer, iv0, 16);
    const int64_t volumeSize = 250;
    ASSERT_EQ(CreateVolumeSet(0, name, volumeSize), 0);
    std::string data(300, 'd');
    // 300 data bytes exceed the first volume's room after the headers (250 − 132 = 118, or 68 with
    // the stub), so a second volume is made.
    ASSERT_EQ(WriteVolumes(0, data.data(), 300, wmAppend), 0);
    ASSERT_EQ(VolumeSets[0].VolumeCount, 2);
    ArchiveCompressed = true;
    ArchiveFullPaths = false;
    NameBlockPos = 400;
    CommentPos = 390;
    // Passing true writes the header copies while closing; afterwards both volumes carry faArchive
    // and faReadOnly.
    ASSERT_EQ(CloseVolumeSet(0, true), 0);
    EXPECT_EQ(VolumeSets[0].OpenVolume, -1);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(GetFileAttributes(VolumeName(name, k)), faArchive | faReadOnly);

    // The stored bytes, decrypted by hand.
    const std::string file = TTempFolder::Read(name);
    ASSERT_EQ(file.size(), static_cast<size_t>(volumeSize));
    if (selfDecrypting) {
      EXPECT_EQ(file.substr(0, 50), TTempFolder::Read(ProgramFilePath()).substr(0, 50));
    }
    const std::string copy1 = file.substr(stub, 66), copy2 = file.substr(stub + 66, 66);
    // Copy 1's salt is IvBuffer as it was when the set was created.
    EXPECT_EQ(copy1.substr(0, 16), Bytes(iv0, 16));
    const std::string plain = OpenRecord(WorkKey, copy1, 30, 20);
    ASSERT_EQ(plain.size(), 30u);
    // The protected bytes lie as MakeCopy lays them, 16 lower: compression 1 from
    // ArchiveCompressed, name form 2 from ArchiveFullPaths false, then volume size at 2, count at
    // 10, name block at 14, comment at 22.
    EXPECT_EQ(plain[0], 1);
    EXPECT_EQ(plain[1], 2);
    EXPECT_EQ(Le<int64_t>(plain, 2), volumeSize);
    EXPECT_EQ(Le<int32_t>(plain, 10), 2);
    EXPECT_EQ(Le<int64_t>(plain, 14), 400);
    EXPECT_EQ(Le<int64_t>(plain, 22), 390);
    // Copy 2's salt is the keystream that follows copy 1's tag, and IvBuffer
    // ends on the keystream after copy 2's.
    uint8_t next[16];
    // This continues LiveState where the unit's last cipher call left it, so these draws must come
    // before anything else keys the cipher.
    GenerateKeystream(next, 16);
    EXPECT_EQ(copy2.substr(0, 16), Bytes(next, 16));
    EXPECT_EQ(OpenRecord(WorkKey, copy2, 30, 20), plain);
    GenerateKeystream(next, 16);
    EXPECT_EQ(Iv(), Bytes(next, 16));
    EXPECT_EQ(file.substr(stub + 132), std::string(static_cast<size_t>(volumeSize - stub - 132), 'd'));

    // Clears the header unit's values, so the checks below can only pass through what was read
    // back from the file.
    ResetArchiveHeaderUnit();
    ASSERT_EQ(OpenVolumeSet(0, name), 0);
    EXPECT_EQ(VolumeSets[0].VolumeSize, volumeSize);
    EXPECT_EQ(VolumeSets[0].VolumeCount, 2);
    EXPECT_EQ(NameBlockPos, 400);
    EXPECT_EQ(CommentPos, 390);
    EXPECT_TRUE(ArchiveCompressed);
    EXPECT_FALSE(ArchiveFullPaths);
    // Data starts after the stub and both header copies.
    ASSERT_EQ(SeekVolumeSet(0, false, stub + 132), 0);
    std::string back(300, '\0');
    ASSERT_EQ(ReadVolumes(0, back.data(), 300), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(CloseVolumeSet(0, false), 0);
  }
}

TEST_F(ArchiveHeaderTest, HeadersThatCannotBeWrittenLeaveTheVolumesWritable) {
  ASSERT_EQ(CreateVolumeSet(0, base, 200), 0);
  std::string data(100, 'd');
  ASSERT_EQ(WriteVolumes(0, data.data(), 100, wmAppend), 0);
  // 100 bytes overflow the first volume's 68 bytes of room, so volume 1 is the open one.
  ASSERT_EQ(VolumeSets[0].OpenVolume, 1);
  // A folder in the first volume's place makes writing the header copies fail.
  ASSERT_TRUE(DeleteFile(base));
  ASSERT_TRUE(CreateFolder(base));
  // The failure gives 2; the set is still closed, and volume 1 keeps faArchive without faReadOnly.
  EXPECT_EQ(CloseVolumeSet(0, true), 2);
  EXPECT_EQ(VolumeSets[0].OpenVolume, -1);
  EXPECT_EQ(GetFileAttributes(VolumeName(base, 1)), faArchive);
}

TEST_F(ArchiveHeaderTest, SealedBlocksRoundTripWithFreshSalts) {
  ASSERT_EQ(CreateVolumeSet(0, base, 10000), 0);
  const std::vector<std::pair<int32_t, int32_t>> values = {
      {0x20, 0}, {0x31, 0x58A31234}, {-1, -1}, {INT32_MIN, INT32_MAX}};
  std::vector<std::string> salts;
  for (auto [attr, date] : values) {
    // Each block's salt is IvBuffer as it stands just before the write.
    salts.push_back(Iv());
    ItemAttr = attr;
    ItemDate = date;
    ASSERT_EQ(WriteSealedBlock(0), 0);
  }
  EXPECT_NE(Iv(), salts.back());
  ASSERT_EQ(CloseVolumeFile(0), 0);

  const std::string file = TTempFolder::Read(base);
  // Four 32-byte blocks follow the 132 bytes of header room.
  ASSERT_EQ(file.size(), 132 + 32 * values.size());
  for (size_t i = 0; i < values.size(); ++i) ExpectBlock(file, i, salts[i], values[i]);

  std::string damaged = file;
  damaged[132 + 32 + 30] ^= 1;  // tag of block 2
  TTempFolder::Write(base, damaged);
  // The volume-set fields are set by hand, so the reads start without OpenVolumeSet.
  VolumeSets[0].File = OpenFile(base, ofRead);
  VolumeSets[0].OpenVolume = 0;
  VolumeSets[0].VolumeSize = 10000;
  ASSERT_EQ(SeekVolumeSet(0, false, 132), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    ItemAttr = ItemDate = 12345;
    // A tag mismatch gives 2, yet the values are still delivered, as the next checks show.
    ASSERT_EQ(ReadSealedBlock(0), i == 1 ? 2 : 0) << i;
    EXPECT_EQ(ItemAttr, values[i].first);
    EXPECT_EQ(ItemDate, values[i].second);
  }
  // A read past the last block gives 1.
  EXPECT_EQ(ReadSealedBlock(0), 1);  // past the end

  // Under another key the check fails, but the values are still delivered.
  FillKey(WorkKey, 9);
  ASSERT_EQ(SeekVolumeSet(0, false, 132), 0);
  ItemAttr = ItemDate = 12345;
  EXPECT_EQ(ReadSealedBlock(0), 2);
  EXPECT_FALSE(ItemAttr == 12345 && ItemDate == 12345);
}

TEST_F(ArchiveHeaderTest, SealedBlocksCarriedIntoANewArchive) {
  // Source: one block under the old key K1 and one under an unrelated key K3.
  FillKey(WorkKey, 1);
  ASSERT_EQ(CreateVolumeSet(0, base, 10000), 0);
  ItemAttr = 0x30;
  ItemDate = 0x5A5A0101;
  ASSERT_EQ(WriteSealedBlock(0), 0);
  FillKey(WorkKey, 3);
  ASSERT_EQ(WriteSealedBlock(0), 0);
  ASSERT_EQ(SeekVolumeSet(0, false, 132), 0);

  const std::string target = dir / "new.zlka";
  ASSERT_EQ(CreateVolumeSet(1, target, 10000), 0);
  // Reads check under OldWorkKey (seed 1, the source key) and reseal under WorkKey (seed 2) with a
  // fresh salt.
  FillKey(OldWorkKey, 1);
  FillKey(WorkKey, 2);
  std::vector<std::string> salts;
  for (int32_t expected : {0, 2}) {
    salts.push_back(Iv());
    // The block under seed 1 checks as 0; the one under seed 3 fails (2) but is still written.
    EXPECT_EQ(CheckSealedBlockAltKey(0, 1), expected);
  }
  const std::string afterTwo = Iv();
  // Nothing left to read gives 3 and draws no salt.
  EXPECT_EQ(CheckSealedBlockAltKey(0, 1), 3);  // nothing left to read
  EXPECT_EQ(Iv(), afterTwo);
  ASSERT_EQ(SeekVolumeSet(0, false, 132), 0);
  // CopySealedBlock carries the stored bytes unchanged: 0 per block, then 3 at the end.
  EXPECT_EQ(CopySealedBlock(0, 1), 0);
  const std::string unchanged = Iv();
  EXPECT_EQ(CopySealedBlock(0, 1), 0);
  EXPECT_EQ(CopySealedBlock(0, 1), 3);
  EXPECT_EQ(Iv(), unchanged);  // a copy draws no salt
  ASSERT_EQ(CloseVolumeFile(1), 0);

  const std::string out = TTempFolder::Read(target);
  const std::string in = TTempFolder::Read(base);
  ASSERT_EQ(out.size(), 132u + 4 * 32);  // the failed read wrote nothing
  // A block that failed its check is resealed with both values -1.
  const std::pair<int32_t, int32_t> expected[2] = {{0x30, 0x5A5A0101}, {-1, -1}};
  for (size_t i = 0; i < 2; ++i) ExpectBlock(out, i, salts[i], expected[i]);
  // The raw copies equal the source blocks byte for byte.
  EXPECT_EQ(out.substr(132 + 64), in.substr(132, 64));

  // A target that cannot be written: 1, and the salt is used up all the same.
  ASSERT_EQ(SeekVolumeSet(0, false, 132), 0);
  const std::string before = Iv();
  // Set 1 is closed, so writing fails with 1, yet IvBuffer has already advanced.
  EXPECT_EQ(CheckSealedBlockAltKey(0, 1), 1);
  EXPECT_NE(Iv(), before);
  EXPECT_EQ(CopySealedBlock(0, 1), 1);
}

}  // namespace
