/*
 * Tests the archive's rules for stored names, its encrypted file-name block and comment block, and
 * the date and attribute stamps of items. Names turn between the list's '/' form and the stored
 * '\\' form. Every stored name is checked part by part before a reader delivers it. A
 * TNameBlockWriter writes one copy as salt, MAC-encrypted entries and tag. The tests write two
 * such copies and read each one back with TNameBlockReader: Begin, then Next until nrEnd, then
 * Finish. Damage is kept apart from refusal. A failing MAC or a short read gives damage, while a
 * MAC that holds over a bad name gives a refusal.
 */
#include "archive/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "platform/Attributes.h"
#include "platform/DateTime.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

// A fresh set starts writing here, so a lone copy or comment begins at Start.
constexpr int64_t Start = HeaderReserveSize;  // first byte after the header room of a fresh set

// One file-name entry as plain bytes.
std::string Entry(const std::string& stored, uint8_t kind, int64_t size = 7, int64_t position = 132) {
  // The entry's fields in order: name length, name, kind byte, size and position.
  return LE<uint16_t>(static_cast<uint16_t>(stored.size())) + stored + std::string(1, static_cast<char>(kind)) +
         LE<int64_t>(size) + LE<int64_t>(position);
}

class ArchiveFormatTest : public ::testing::Test {
protected:
  TTempFolder dir;
  int files = 0;

  // A fixed pattern for the key and the IV makes each test's encryption repeatable.
  void SetUp() override {
    ResetEngineUnits();
    ASSERT_TRUE(AllocateWorkBuffer());
    for (size_t i = 0; i < KeyLength; ++i) WorkKey[i] = static_cast<uint8_t>(i * 5 + 1);
    for (size_t i = 0; i < IvLength; ++i) IvBuffer[i] = static_cast<uint8_t>(i + 100);
  }
  void TearDown() override { ResetEngineUnits(); }

  // Each call makes a new set under a fresh name (a1, a2, and so on) in the temporary folder.
  std::string NewSet(int64_t volumeSize = UnsplitVolumeSize) {
    const std::string base = dir / ("a" + std::to_string(++files));
    EXPECT_EQ(CreateVolumeSet(0, base, volumeSize), 0);
    return base;
  }
  // Writes one copy by hand: salt, the given plain entry bytes encrypted, tag.
  static void WriteRawCopy(const std::string& entries) {
    // The salt is a fixed run of 'v' bytes, and the entries go in unchecked, so a copy can hold
    // names the writer would refuse.
    std::string copy = std::string(IvLength, 'v') + entries;
    auto* p = reinterpret_cast<uint8_t*>(copy.data());
    // The cipher is keyed from WorkKey and this salt. The entries are then encrypted in place,
    // with the MAC running over them.
    KeyScheduleKeySaltKey(WorkKey, p, KeyLength, IvLength);
    EncryptWithMac(p + IvLength, static_cast<uint32_t>(entries.size()));
    FinishMac();
    copy.append(reinterpret_cast<const char*>(LiveState.MacAcc), MacTagLength);
    ASSERT_EQ(WriteVolumes(0, copy.data(), static_cast<int32_t>(copy.size()), wmAppend), 0);
  }
  // Reads the copy at the set's position; the entries and the last result.
  static std::vector<TNameEntry> ReadCopy(int64_t entryBytes, int32_t& result) {
    std::vector<TNameEntry> entries;
    TNameBlockReader reader(0, WorkBuffer, entryBytes);
    // Entries are gathered while Begin and then Next return nrEntry. Only on reaching nrEnd is
    // Finish called, and its result stands. Any other result from Begin or Next is returned as it
    // is.
    result = reader.Begin();
    TNameEntry e;
    while (result == nrEntry && (result = reader.Next(e)) == nrEntry) entries.push_back(e);
    if (result == nrEnd) result = reader.Finish();
    return entries;
  }
};

TEST_F(ArchiveFormatTest, NamesTurnBetweenDiskAndArchiveForms) {
  // A name of MaxStoredNameLength converts. One character more, an empty name or a local name
  // holding '\\' is refused.
  const std::string longest(MaxStoredNameLength, 'n');
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/home/u/a.txt", "\\home\\u\\a.txt"},  {"/home/u/", "\\home\\u\\"}, {"/", "\\"},
      {"?1/photos/a.jpg", "?1\\photos\\a.jpg"}, {"?12/", "?12\\"},        {longest, longest},
      {"/x/a\\b.txt", ""},                     {"", ""},                   {longest + "n", ""},
  };
  for (const auto& [local, stored] : rows) {
    SCOPED_TRACE(local.substr(0, 40));
    std::string s = "unchanged";
    // Each accepted name must turn back into the same local form.
    EXPECT_EQ(StoredNameFromLocal(local, s), !stored.empty());
    if (stored.empty()) continue;
    EXPECT_EQ(s, stored);
    EXPECT_EQ(LocalNameFromStored(s), local);
  }
}

TEST_F(ArchiveFormatTest, StoredNamesAreCheckedForEveryComponent) {
  struct TRow {
    std::string name;
    uint8_t kind;
    bool sound;
    std::string fault = {};  // why not, when it matters
  };
  const std::vector<TRow> rows = {
      {"\\home\\u\\a.txt", 4, true},
      {"\\home\\u\\", 1, true},
      {"\\home\\u", 3, true},
      {"\\", 1, true},
      {"?1\\photos\\a.jpg", 4, true},
      {"?1\\", 1, true},
      {"C:\\data\\notes.txt", 2, true},       // written on Windows
      {"\\\\server\\share\\a.txt", 2, true},  // a network name
      {"a..b\\.x", 2, true},
      {"\\", 2, false, "has an empty part"},  // a file needs a name
      {"\\home\\u\\", 2, false},
      {"\\home\\\\a.txt", 2, false, "has an empty part"},
      {"\\\\\\a.txt", 2, false},
      {"\\home\\.\\a.txt", 2, false, "has a part \".\""},
      {"\\home\\..\\a.txt", 2, false},
      {"?1\\..\\..\\etc\\passwd", 4, false, "has a part \"..\""},
      {"..", 1, false},
      {"\\home\\u\\..\\", 3, false},
      {"\\home/u\\a.txt", 2, false, "has a part that holds \"/\""},
      {std::string("\\home\\a\0b", 9), 2, false, "holds a NUL byte"},
      {"\\\\", 1, false},
      {"", 1, false, "is empty"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(StoredNameSound(r.name, r.kind), r.sound);
    // StoredNameFault gives an empty text exactly when the name is sound.
    EXPECT_EQ(StoredNameFault(r.name, r.kind).empty(), r.sound);
    if (!r.fault.empty()) {
      EXPECT_EQ(StoredNameFault(r.name, r.kind), r.fault);
    }
  }
}

TEST_F(ArchiveFormatTest, NameBlockCopiesRoundTripThroughTheWindow) {
  // Long names push the entries past one window, so both the writer's flush
  // and the reader's refill run, also with an entry across the window's end.
  std::vector<TNameEntry> entries;
  entries.push_back({1, 900, 132, "/home/u/"});
  for (int i = 0; i < 70; ++i)
    entries.push_back({4, i * 1000LL, 164 + i, "/home/u/" + std::string(MaxStoredNameLength - 10, char('a' + i % 26))});
  // A position of 1 << 40 checks that large offsets survive the round trip.
  entries.push_back({2, 0, 1LL << 40, "?3/b.txt"});
  // The test runs once unsplit and once with 100000-byte volumes.
  for (const int64_t volumeSize : {UnsplitVolumeSize, int64_t{100000}}) {
    SCOPED_TRACE(volumeSize);
    NewSet(volumeSize);
    const int64_t nameBlockPos = VolumeSetPosition(0);
    std::vector<std::string> salts;
    for (int copy = 0; copy < 2; ++copy) {
      salts.emplace_back(reinterpret_cast<const char*>(IvBuffer), IvLength);
      TNameBlockWriter writer(0, WorkBuffer);
      ASSERT_EQ(writer.Begin(), 0);
      for (const TNameEntry& e : entries) ASSERT_EQ(writer.Add(e.Kind, e.Name, e.Size, e.Position), 0);
      ASSERT_EQ(writer.Finish(), 0);
    }
    // Each copy draws a salt of its own.
    EXPECT_NE(salts[0], salts[1]);
    // The length of the entries is worked back from the set's size and the block's start. It must
    // equal the sum, over all entries, of name length plus NameEntryOverhead.
    const int64_t e = NameBlockEntryBytes(VolumeSetSize(0), nameBlockPos);
    int64_t expected = 0;
    for (const TNameEntry& x : entries) expected += static_cast<int64_t>(x.Name.size()) + NameEntryOverhead;
    ASSERT_EQ(e, expected);
    for (int copy = 0; copy < 2; ++copy) {
      // Copy 2 starts after copy 1's entries and frame.
      ASSERT_EQ(SeekVolumeSet(0, false, nameBlockPos + copy * (e + BlockFrameSize)), 0);
      int32_t result;
      const std::vector<TNameEntry> read = ReadCopy(e, result);
      EXPECT_EQ(result, nrEntry);
      ASSERT_EQ(read.size(), entries.size());
      for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].Kind, entries[i].Kind);
        EXPECT_EQ(read[i].Size, entries[i].Size);
        EXPECT_EQ(read[i].Position, entries[i].Position);
        EXPECT_EQ(read[i].Name, entries[i].Name);
      }
    }
    CloseVolumeFile(0);
  }
}

TEST_F(ArchiveFormatTest, WriterRefusesWhatCannotBeStored) {
  NewSet();
  TNameBlockWriter writer(0, WorkBuffer);
  ASSERT_EQ(writer.Begin(), 0);
  // Add returns 2 for kinds 0 and 5, an empty name, a local '\\', a ".." part and a file name
  // ending in '/'. None of these add any bytes.
  EXPECT_EQ(writer.Add(0, "/a", 0, 132), 2);
  EXPECT_EQ(writer.Add(5, "/a", 0, 132), 2);
  EXPECT_EQ(writer.Add(2, "", 0, 132), 2);
  EXPECT_EQ(writer.Add(2, "/a\\b", 0, 132), 2);
  EXPECT_EQ(writer.Add(2, "/a/../b", 0, 132), 2);
  EXPECT_EQ(writer.Add(2, "/a/", 0, 132), 2);
  EXPECT_EQ(writer.EntryBytes(), 0);
  EXPECT_EQ(writer.Add(2, "/a/b", 0, 132), 0);
  // "/a/b" is stored as the four bytes "\\a\\b".
  EXPECT_EQ(writer.EntryBytes(), 4 + NameEntryOverhead);
}

TEST_F(ArchiveFormatTest, DamagedCopiesAreRecognised) {
  // good is one entry of kind 2 named "\\a\\b.txt". Every entry delivered must come back as
  // "/a/b.txt".
  const std::string good = Entry("\\a\\b.txt", 2);
  struct TRow {
    const char* name;
    std::string entries;
    int64_t entryBytes;  // -1: all of them
    int32_t result;
    size_t delivered;
  };
  // Trimming entryBytes cuts the second entry. One byte short leaves it crossing the end, and
  // good.size() + 1 leaves a single byte where a length needs more. Both rows deliver the first
  // entry and then give nrDamaged. A bad kind also counts as damage, not as a refusal.
  const std::vector<TRow> rows = {
      {"two good entries", good + good, -1, nrEntry, 2},
      {"entry crosses the block's end", good + good, static_cast<int64_t>(good.size() * 2 - 1), nrDamaged, 1},
      {"one byte left for a length", good + good, static_cast<int64_t>(good.size() + 1), nrDamaged, 1},
      {"kind 0", Entry("\\a", 0), -1, nrDamaged, 0},
      {"kind 5", Entry("\\a", 5), -1, nrDamaged, 0},
      // Names that could lead elsewhere, in a copy that passes its MAC: not
      // delivered, read past, and the copy refused at its end.
      {"name length 0", good + Entry("", 2), -1, nrRefused, 1},
      {"dot-dot component", good + Entry("?1\\..\\x", 4), -1, nrRefused, 1},
      {"NUL inside a name", Entry(std::string("\\a\0b", 4), 2) + good, -1, nrRefused, 1},
      {"empty component", Entry("\\a\\\\b", 4), -1, nrRefused, 0},
      {"file named like a folder", Entry("\\a\\", 2), -1, nrRefused, 0},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.name);
    NewSet();
    WriteRawCopy(r.entries);
    ASSERT_EQ(SeekVolumeSet(0, false, Start), 0);
    int32_t result;
    // A row's -1 stands for the full length of its entries.
    const auto read = ReadCopy(r.entryBytes >= 0 ? r.entryBytes : static_cast<int64_t>(r.entries.size()), result);
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(read.size(), r.delivered);
    if (!read.empty()) {
      EXPECT_EQ(read[0].Name, "/a/b.txt");
    }
    CloseVolumeFile(0);
  }

  // A changed tag fails the MAC; a copy cut short fails to read. A name that
  // could lead elsewhere is then noise of the damage, not a refusal.
  const std::string hostile = good + Entry("\\..\\x", 2);
  // With cut set, the last 30 bytes are dropped. Otherwise the last byte of the tag is flipped.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    const std::string base = NewSet();
    WriteRawCopy(hostile);
    CloseVolumeFile(0);
    std::string bytes = TTempFolder::Read(base);
    if (cut)
      bytes.resize(bytes.size() - 30);
    else
      bytes.back() ^= 1;
    TTempFolder::Write(base, bytes);
    // The rewritten file is attached to set 0 by hand, reading from volume 0.
    VolumeSets[0].File = OpenFile(base, ofRead);
    VolumeSets[0].OpenVolume = 0;
    ASSERT_EQ(SeekVolumeSet(0, false, Start), 0);
    int32_t result;
    ReadCopy(static_cast<int64_t>(hostile.size()), result);
    // A short read gives nrRead and a bad tag gives nrDamaged. Neither reports nrRefused, despite
    // the ".." name.
    EXPECT_EQ(result, cut ? nrRead : nrDamaged);
    CloseVolumeFile(0);
  }
}

TEST_F(ArchiveFormatTest, EntryBytesFollowFromTheArchiveSize) {
  // Two copies, each 36 bytes besides its entries. 132 + 72 leaves 0 entry bytes, and 132 + 2 *
  // (36 + 23) gives 23. One stray byte more is ignored and still gives 23. Fewer than 72 bytes
  // past the start, a size before the start, or a start of -1 all give -1.
  const std::vector<std::tuple<int64_t, int64_t, int64_t>> rows = {
      {132 + 72, 132, 0}, {132 + 2 * (36 + 23), 132, 23}, {132 + 2 * (36 + 23) + 1, 132, 23},
      {132 + 71, 132, -1}, {100, 132, -1},                {500, -1, -1},
  };
  for (const auto& [size, pos, e] : rows) EXPECT_EQ(NameBlockEntryBytes(size, pos), e) << size << " " << pos;
  // CommentLength is the space between start and end, less 36 bytes of framing, and 0 when the
  // space is smaller than that. So 100 bytes give 64, and 20 bytes give 0.
  EXPECT_EQ(CommentLength(500, 500), 0);
  EXPECT_EQ(CommentLength(500, 480), 0);
  EXPECT_EQ(CommentLength(500, 400), 64);
}

TEST_F(ArchiveFormatTest, CommentBlockRoundTripsAndReportsDamage) {
  const std::string comment = "First line\r\nSecond line \xC3\xA9";
  const std::string base = NewSet();
  ASSERT_EQ(WriteCommentBlock(0, ""), 0);
  EXPECT_EQ(VolumeSetPosition(0), Start);  // an empty comment writes nothing
  const std::string salt(reinterpret_cast<const char*>(IvBuffer), IvLength);
  // Writing uses the current IvBuffer as salt, which lands at Start in the file, and leaves a new
  // IvBuffer behind.
  ASSERT_EQ(WriteCommentBlock(0, comment), 0);
  const int64_t end = VolumeSetPosition(0);
  EXPECT_EQ(CommentLength(end, Start), static_cast<int64_t>(comment.size()));
  EXPECT_NE(std::string(reinterpret_cast<const char*>(IvBuffer), IvLength), salt);
  CloseVolumeFile(0);
  const std::string bytes = TTempFolder::Read(base);
  EXPECT_EQ(bytes.substr(Start, IvLength), salt);

  struct TRow {
    const char* name;
    size_t flip;  // 0: none
    bool cut;
    int32_t result;
  };
  // Result 0 means intact, 2 means a MAC failure (text or tag changed), and 1 means a short read.
  const std::vector<TRow> rows = {
      {"intact", 0, false, 0}, {"text changed", Start + 20, false, 2}, {"tag changed", bytes.size() - 1, false, 2},
      {"cut short", 0, true, 1}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.name);
    std::string damaged = bytes;
    if (r.flip) damaged[r.flip] ^= 4;
    if (r.cut) damaged.resize(damaged.size() - 1);
    TTempFolder::Write(base, damaged);
    VolumeSets[0].File = OpenFile(base, ofRead);
    VolumeSets[0].OpenVolume = 0;
    ASSERT_EQ(SeekVolumeSet(0, false, Start), 0);
    std::string text;
    EXPECT_EQ(ReadCommentBlock(0, CommentLength(end, Start), text), r.result);
    if (r.result == 0) {
      EXPECT_EQ(text, comment);
    }
    if (r.result == 2) {
      EXPECT_EQ(text.size(), comment.size());  // delivered anyway
    }
    CloseVolumeFile(0);
  }
}

TEST_F(ArchiveFormatTest, ItemStampsComeFromDiskAndUnknownIsNeverApplied) {
  const std::string folder = dir / "sub/";
  ASSERT_TRUE(CreateFolder(folder));
  TakeItemStamp(folder);
  // A folder's stamp carries the archive and directory bits and a known date.
  EXPECT_EQ(ItemAttr, faArchive | faDirectory);
  EXPECT_NE(ItemDate, UnknownDosDateTime);
  TakeItemStamp(dir / "missing");
  // A missing item sets both the attributes and the date to -1.
  EXPECT_EQ(ItemAttr, -1);
  EXPECT_EQ(ItemDate, -1);

  const std::string file = dir / "f.txt";
  TTempFolder::Write(file, "x");
  // -1 means unknown. Applying it succeeds and changes nothing, so the file keeps only faArchive.
  EXPECT_TRUE(ApplyItemDate(file, -1));
  EXPECT_TRUE(ApplyItemAttributes(file, -1));
  EXPECT_EQ(GetFileAttributes(file), faArchive);
  // A real date cannot be applied to a missing file.
  EXPECT_FALSE(ApplyItemDate(dir / "missing", DosDateTimeFromTime(1700000000)));
}

}  // namespace
