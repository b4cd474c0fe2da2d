/*
 * Checks the volume-set layer, which spreads one logical byte stream over numbered files (base,
 * base1, base2 …), each at most VolumeSize bytes. The fixture edits the global VolumeSets table
 * directly: StartSet opens a tiny set, and MakeClosedSet lays down a closed one. ResetVolumeSets
 * runs before and after every test. Writes, reads and seeks are compared with Stream, whose bytes
 * depend only on their position, so a byte in the wrong volume or offset shows against Chunks.
 * Later tests cover creation with header room, truncation, renaming, deletion and the name forms.
 */
#include "engine/VolumeSet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <numeric>
#include <vector>

#include "platform/Attributes.h"
#include "platform/ProgramPath.h"
#include "tests/platform/TempFolder.h"

namespace {

// Byte i of the logical stream used by these tests.
std::string Stream(size_t from, size_t n) {
  // There are 62 characters, so byte i is abc[i % 62]: Stream(8, 5) gives "89ABC" and Stream(20,
  // 10) gives "KLMNOPQRST".
  static const std::string abc = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (size_t i = from; i < from + n; ++i) s += abc[i % abc.size()];
  return s;
}

// The stream cut into volumes of size bytes; one empty volume for no bytes.
std::vector<std::string> Chunks(const std::string& s, size_t size) {
  std::vector<std::string> v;
  for (size_t i = 0; i < s.size(); i += size) v.push_back(s.substr(i, size));
  // Zero bytes still give one empty volume, because the first file of a set exists even when
  // nothing was written to it.
  if (v.empty()) v.push_back("");
  return v;
}

class VolumeSetTest : public ::testing::Test {
protected:
  TTempFolder dir;
  std::string base = dir / "data.zlka";

  // VolumeSets is shared global state, so resetting on both sides keeps one test's open files and
  // names out of the next.
  void SetUp() override { ResetVolumeSets(); }
  void TearDown() override { ResetVolumeSets(); }

  // A set of tiny volumes, without the header room that CreateVolumeSet puts
  // at the start (it needs bigger volumes), so every boundary can be reached.
  void StartSet(int32_t set, const std::string& name, int64_t size) {
    // Fills the entry by hand and opens volume 0 itself, so the set starts at position 0 with no
    // header room. With size 10, a 10-byte write already reaches the first boundary.
    TVolumeSet& vs = VolumeSets[set];
    vs.BaseName = name;
    vs.File = OpenFile(name, ofCreate);
    ASSERT_TRUE(vs.File.IsOpen());
    vs.VolumeSize = size;
    vs.VolumeCount = 1;
    vs.OpenVolume = 0;
  }
  // A closed set of count volumes holding the given contents.
  void MakeClosedSet(int32_t set, const std::string& name, const std::vector<std::string>& volumes) {
    for (size_t k = 0; k < volumes.size(); ++k)
      TTempFolder::Write(VolumeName(name, static_cast<int32_t>(k)), volumes[k]);
    VolumeSets[set].BaseName = name;
    // VolumeSize is 10 whatever the contents, so an over-long volume holds more bytes than the set
    // allows. File is left unopened.
    VolumeSets[set].VolumeSize = 10;
    VolumeSets[set].VolumeCount = static_cast<int32_t>(volumes.size());
  }
  static int32_t Write(int32_t set, const std::string& s, int32_t mode = wmAppend) {
    return WriteVolumes(set, s.data(), static_cast<int32_t>(s.size()), mode);
  }
  static std::string Read(int32_t set, size_t n) {
    std::string s(n, '\0');
    // ReadVolumes gives 0 on success. Any other result comes back as "<failed>", which contains
    // '<' and so differs from every Stream slice.
    return ReadVolumes(set, s.data(), static_cast<int32_t>(n)) == 0 ? s : "<failed>";
  }
  // Contents of base, base1, base2 ... up to the first missing one.
  static std::vector<std::string> Volumes(const std::string& name) {
    std::vector<std::string> v;
    // Stops at the first missing number, so a file after a gap is not listed. An equal comparison
    // therefore also shows that no extra volume follows the last one.
    for (int32_t k = 0; IsRegularFile(VolumeName(name, k)); ++k) v.push_back(TTempFolder::Read(VolumeName(name, k)));
    return v;
  }
};

TEST_F(VolumeSetTest, WritesFillEachVolumeExactlyAndReadBack) {
  // Each row is a sequence of appended writes into volumes of 10 bytes.
  const std::vector<std::vector<size_t>> rows = {
      {}, {6, 4}, {6, 10}, {10, 10}, {25}, {3, 0, 30}, {1, 1, 1, 9, 8, 20}, {40, 1},
  };
  // Example: {6, 10} writes 16 bytes, giving "0123456789" and "ABCDEF" with VolumeCount 2. {6, 4}
  // ends at exactly 10 and stays one volume.
  for (const auto& writes : rows) {
    SCOPED_TRACE(::testing::PrintToString(writes));
    StartSet(0, base, 10);
    size_t total = 0;
    for (size_t n : writes) {
      ASSERT_EQ(Write(0, Stream(total, n)), 0);
      total += n;
      EXPECT_EQ(VolumeSetPosition(0), static_cast<int64_t>(total));
    }
    const auto expected = Chunks(Stream(0, total), 10);
    // A write that ends on a boundary does not start the next volume.
    EXPECT_EQ(Volumes(base), expected);
    EXPECT_EQ(VolumeSets[0].VolumeCount, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(VolumeSetSize(0), static_cast<int64_t>(total));

    ASSERT_EQ(SeekVolumeSet(0, false, 0), 0);
    size_t done = 0;
    for (size_t n : writes) {
      EXPECT_EQ(Read(0, n), Stream(done, n));
      done += n;
    }
    // Reading past the last volume fails, and the set stays where it was.
    char c;
    EXPECT_EQ(ReadVolumes(0, &c, 1), 1);
    EXPECT_EQ(VolumeSetPosition(0), static_cast<int64_t>(total));
    // Depending on the row, total / 2 lands mid-volume or on a boundary: for {40, 1}, 41 / 2 = 20
    // is the first byte of volume 2.
    ASSERT_EQ(SeekVolumeSet(0, false, total / 2), 0);
    EXPECT_EQ(Read(0, total - total / 2), Stream(total / 2, total - total / 2));
    EXPECT_EQ(CloseVolumeFile(0), 0);
    EXPECT_EQ(VolumeSets[0].OpenVolume, -1);
    DeleteVolumeSet(0);
  }
}

TEST_F(VolumeSetTest, InPlaceKeepsLaterBytesAppendStartsTheNextVolumeEmpty) {
  StartSet(0, base, 10);
  ASSERT_EQ(Write(0, Stream(0, 30)), 0);
  ASSERT_EQ(SeekVolumeSet(0, true, 8), 0);
  ASSERT_EQ(Write(0, "#####", wmInPlace), 0);
  // Five bytes at 8 cover bytes 8 to 12: the last two of volume 0 and the first three of volume 1.
  // Its "ABC" is replaced, while "DEFGHIJ" and volume 2 stay.
  EXPECT_EQ(Volumes(base), (std::vector<std::string>{"01234567##", "###DEFGHIJ", Stream(20, 10)}));
  EXPECT_EQ(VolumeSets[0].VolumeCount, 3);

  ASSERT_EQ(SeekVolumeSet(0, true, 8), 0);
  ASSERT_EQ(Write(0, "*****", wmAppend), 0);
  // An append ends the volume it stops in, so volume 1 is cut to the three bytes written. Volume 2
  // is untouched and still counted.
  EXPECT_EQ(Volumes(base), (std::vector<std::string>{"01234567**", "***", Stream(20, 10)}));
  EXPECT_EQ(VolumeSets[0].VolumeCount, 3);
}

TEST_F(VolumeSetTest, SeekTable) {
  StartSet(0, base, 10);
  ASSERT_EQ(Write(0, Stream(0, 25)), 0);
  struct Row {
    int64_t target;
    int32_t result;
    int32_t volume;  // open afterwards
  };
  // With 25 bytes, target 10 opens volume 1 rather than staying at the end of volume 0, and 25 is
  // the end of volume 2. The last target needs a volume number beyond int32_t. The volume column
  // is read only for rows that succeed.
  const std::vector<Row> rows = {
      {0, 0, 0}, {9, 0, 0}, {10, 0, 1}, {24, 0, 2}, {25, 0, 2},
      {30, -1, 2},  // volume 3 does not exist and the last one is not full
      {31, -1, 0}, {-1, -1, 0}, {int64_t{10} * INT32_MAX + 10, -1, 0},
  };
  // Every row starts from position 3, so a failed seek can be told from a move.
  ASSERT_EQ(SeekVolumeSet(0, false, 3), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target);
    const int64_t before = VolumeSetPosition(0);
    ASSERT_EQ(SeekVolumeSet(0, false, r.target), r.result);
    if (r.result == 0) {
      EXPECT_EQ(VolumeSets[0].OpenVolume, r.volume);
      EXPECT_EQ(VolumeSetPosition(0), r.target);
      if (r.target < 25) {
        EXPECT_EQ(Read(0, 1), Stream(r.target, 1));
      }
    } else {
      // A failed seek leaves the set open where it was.
      EXPECT_EQ(VolumeSetPosition(0), before);
    }
    ASSERT_EQ(SeekVolumeSet(0, false, 3), 0);
  }
}

TEST_F(VolumeSetTest, SeekToTheCurrentPositionTouchesNoFile) {
  StartSet(0, base, 10);
  ASSERT_EQ(Write(0, Stream(0, 25)), 0);
  ASSERT_EQ(SeekVolumeSet(0, false, 15), 0);
  const int fd = VolumeSets[0].File.Fd();
  ASSERT_TRUE(DeleteFile(VolumeName(base, 1)));  // a reopen would fail now
  // On POSIX the still-open descriptor keeps the unlinked volume readable. This seek for writing
  // at the same position keeps that descriptor, and the read goes through it.
  EXPECT_EQ(SeekVolumeSet(0, true, 15), 0);
  EXPECT_EQ(VolumeSets[0].File.Fd(), fd);
  EXPECT_EQ(Read(0, 2), Stream(15, 2));
}

TEST_F(VolumeSetTest, EndOfAFullLastVolumeIsReachableAndWritable) {
  StartSet(0, base, 10);
  ASSERT_EQ(Write(0, Stream(0, 30)), 0);
  ASSERT_EQ(SeekVolumeSet(0, false, 0), 0);
  // A target at the end of a full last volume stays in that volume instead of opening a volume 3
  // that does not exist. Only the later write creates volume 3.
  ASSERT_EQ(SeekVolumeSet(0, true, 30), 0);
  EXPECT_EQ(VolumeSets[0].OpenVolume, 2);
  EXPECT_EQ(VolumeSetPosition(0), 30);
  char c;
  EXPECT_EQ(ReadVolumes(0, &c, 1), 1);
  ASSERT_EQ(Write(0, Stream(30, 4)), 0);
  EXPECT_EQ(Volumes(base), Chunks(Stream(0, 34), 10));
  EXPECT_EQ(VolumeSets[0].VolumeCount, 4);
}

TEST_F(VolumeSetTest, UnitWithAHeadFilledInAfterwardsOnBoundaries) {
  // The pattern of a compressed unit: leave room for a head, write the body,
  // go back to fill the head in place, return to the end and carry on.
  struct Row {
    size_t before, body;
  };
  // Rows place the eight-byte head across each kind of boundary. {10, 12} starts it on volume 1,
  // and {8, 14} and {5, 5} split it between volumes 0 and 1. {3, 19} ends the body exactly at 30,
  // so the last four bytes open volume 3.
  const std::vector<Row> rows = {{3, 19}, {10, 12}, {10, 2}, {0, 22}, {8, 14}, {5, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.before << "+" << r.body);
    StartSet(0, base, 10);
    ASSERT_EQ(Write(0, Stream(0, r.before)), 0);
    const int64_t p0 = VolumeSetPosition(0);
    ASSERT_EQ(Write(0, std::string(8, '.') + Stream(r.before + 8, r.body)), 0);
    const int64_t p1 = VolumeSetPosition(0);
    ASSERT_EQ(SeekVolumeSet(0, true, p0), 0);
    // The dots are overwritten in place. An append here would cut the volume the head ends in.
    ASSERT_EQ(Write(0, Stream(r.before, 8), wmInPlace), 0);
    ASSERT_EQ(SeekVolumeSet(0, true, p1), 0);
    ASSERT_EQ(Write(0, Stream(p1, 4)), 0);
    // The filled head equals Stream(before, 8), so the result must be one unbroken stream of p1 +
    // 4 bytes.
    EXPECT_EQ(Volumes(base), Chunks(Stream(0, p1 + 4), 10));
    DeleteVolumeSet(0);
  }
}

TEST_F(VolumeSetTest, AVolumeThatCannotBeOpenedLeavesTheSetUsable) {
  StartSet(0, base, 10);
  ASSERT_TRUE(CreateFolder(VolumeName(base, 1)));
  // Volume 1 is a folder, so the first 10 bytes land in volume 0 and the write returns 1 when the
  // next volume cannot be opened.
  EXPECT_EQ(Write(0, Stream(0, 14)), 1);
  EXPECT_EQ(VolumeSets[0].OpenVolume, 0);
  EXPECT_EQ(VolumeSets[0].VolumeCount, 1);
  EXPECT_EQ(VolumeSetPosition(0), 10);
  ASSERT_TRUE(RemoveFolder(VolumeName(base, 1)));
  ASSERT_EQ(Write(0, Stream(10, 4)), 0);  // the retry goes on from there
  EXPECT_EQ(Volumes(base), Chunks(Stream(0, 14), 10));
}

TEST_F(VolumeSetTest, SizeReadsTheLastVolumeWhenAnotherIsOpen) {
  StartSet(0, base, 10);
  ASSERT_EQ(Write(0, Stream(0, 25)), 0);
  for (int64_t pos : {0, 15, 25}) {
    ASSERT_EQ(SeekVolumeSet(0, false, pos), 0);
    EXPECT_EQ(VolumeSetSize(0), 25);
  }
  ASSERT_EQ(SeekVolumeSet(0, false, 0), 0);
  ASSERT_TRUE(DeleteFile(VolumeName(base, 2)));
  // With volume 2 gone the size cannot be read while volume 0 is open, which gives -1.
  EXPECT_EQ(VolumeSetSize(0), -1);
}

// The bytes on disk count every volume file of the set up to VolumeSize,
// whatever the header claims, and nothing else that lies beside them.
TEST_F(VolumeSetTest, BytesOnDiskCountOnlyTheSetsVolumeFiles) {
  struct Row {
    const char* what;
    std::vector<std::string> volumes;
    int32_t claimedCount;
    int64_t bytes;
  };
  // Each file counts at most VolumeSize bytes, so the 16-byte volume gives 10. Files past
  // VolumeCount are left out (20, not 24). A count of two billion gives 4, from the files that
  // exist.
  const std::vector<Row> rows = {
      {"one volume", {"0123"}, 1, 4},
      {"full volumes and a last one", {"0123456789", "0123456789", "01"}, 3, 22},
      {"claimed count far beyond the files", {"0123", ""}, 2000000000, 4},
      {"volumes past the claimed count", {"0123456789", "0123456789", "0123"}, 2, 20},
      {"an over-long volume", {"0123456789ABCDEF"}, 1, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string name = dir / "set.zlka";
    MakeClosedSet(0, name, r.volumes);
    VolumeSets[0].VolumeCount = r.claimedCount;
    // These names only look like volumes (a leading zero, a non-numeric tail, another extension),
    // and they must add nothing.
    TTempFolder::Write(dir / "set.zlka01", "leading zero");
    TTempFolder::Write(dir / "set.zlka2x", "not a number");
    TTempFolder::Write(dir / "set.zlkb", "another file");
    EXPECT_EQ(VolumeSetBytesOnDisk(0), r.bytes);
    for (size_t k = 0; k < r.volumes.size(); ++k) DeleteFile(VolumeName(name, static_cast<int32_t>(k)));
  }
  VolumeSets[0].BaseName = dir / "gone/set.zlka";
  EXPECT_EQ(VolumeSetBytesOnDisk(0), -1);
}

TEST_F(VolumeSetTest, TruncateCutsHereAndDeletesLaterVolumes) {
  struct Row {
    int64_t at;
    int32_t count;
  };
  // 12 cuts inside volume 1. 20 sits on a boundary and leaves volume 2 empty. 35 changes nothing,
  // 0 leaves one empty volume, and 40, the end of a full last volume, keeps four volumes and
  // starts no fifth.
  const std::vector<Row> rows = {{12, 2}, {20, 3}, {35, 4}, {0, 1}, {40, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at);
    StartSet(0, base, 10);
    ASSERT_EQ(Write(0, Stream(0, r.at == 40 ? 40 : 35)), 0);
    ASSERT_EQ(SeekVolumeSet(0, true, r.at), 0);
    ASSERT_EQ(TruncateVolumeSet(0), 0);
    EXPECT_EQ(VolumeSets[0].VolumeCount, r.count);
    auto expected = Chunks(Stream(0, r.at), 10);
    if (static_cast<int32_t>(expected.size()) < r.count) expected.push_back("");  // emptied volume stays
    EXPECT_EQ(Volumes(base), expected);
    EXPECT_EQ(VolumeSetSize(0), r.at);
    DeleteVolumeSet(0);
  }

  StartSet(0, base, 10);
  ASSERT_EQ(Write(0, Stream(0, 35)), 0);
  ASSERT_TRUE(DeleteFile(VolumeName(base, 2)));
  ASSERT_TRUE(CreateFolder(VolumeName(base, 2)));
  TTempFolder::Write(VolumeName(base, 2) + "/x", "");  // a folder that cannot be deleted as a file
  ASSERT_EQ(SeekVolumeSet(0, true, 15), 0);
  // Volume 2 is a non-empty folder, so deleting it fails: the result is 2 and VolumeCount stays 4.
  EXPECT_EQ(TruncateVolumeSet(0), 2);
  EXPECT_EQ(VolumeSets[0].VolumeCount, 4);
  ASSERT_EQ(SeekVolumeSet(0, false, 4), 0);  // volume 0 opened read-only
  // Truncating while the open volume is only readable gives -1.
  EXPECT_EQ(TruncateVolumeSet(0), -1);
}

TEST_F(VolumeSetTest, CreateReplacesAnOldArchiveAndItsStaleVolumes) {
  TTempFolder::Write(base, "old archive");
  // The read-only flag on the old file must not block the replacement; afterwards only faArchive
  // is left.
  ASSERT_TRUE(SetFileAttributes(base, faArchive | faReadOnly));
  for (int k : {1, 2, 4}) TTempFolder::Write(VolumeName(base, k), "old");
  // Stale volumes are removed from number 1 upwards until a number is missing.
  ASSERT_EQ(CreateVolumeSet(0, base, 140), 0);
  EXPECT_EQ(VolumeSetPosition(0), HeaderReserveSize);
  EXPECT_EQ(VolumeSets[0].VolumeCount, 1);
  EXPECT_EQ(GetFileAttributes(base), faArchive);
  EXPECT_FALSE(FileExists(VolumeName(base, 1)));
  EXPECT_FALSE(FileExists(VolumeName(base, 2)));
  EXPECT_TRUE(FileExists(VolumeName(base, 4)));  // beyond the first gap
  ASSERT_EQ(Write(0, Stream(0, 10)), 0);
  EXPECT_EQ(CloseVolumeFile(0), 0);
  // The header room is zero-filled and the position starts after it. In 140-byte volumes, 8 of the
  // 10 bytes fit in volume 0 and 2 spill into volume 1.
  EXPECT_EQ(Volumes(base), (std::vector<std::string>{std::string(132, '\0') + Stream(0, 8), Stream(8, 2)}));

  // Volumes too small for the header room, or a folder that does not exist.
  EXPECT_EQ(CreateVolumeSet(1, dir / "small.zlka", HeaderReserveSize - 1), 1);
  EXPECT_FALSE(FileExists(dir / "small.zlka"));
  EXPECT_EQ(CreateVolumeSet(1, dir / "no/such.zlka", 1000), 1);
  EXPECT_EQ(VolumeSets[1].OpenVolume, -1);
}

TEST_F(VolumeSetTest, CreateSelfDecryptingCopiesTheStubBlockFirst) {
  WriteSelfDecrypting = true;
  const std::string exe = dir / "a.exe";
  // With self-decrypting output, the stub block of the running program is copied to the start of
  // volume 0, so its offset and length must be known first.
  EXPECT_EQ(CreateVolumeSet(0, exe, 1000000), 1);  // stub position unknown
  StubOffset = 100;
  StubLength = 1000;
  // Volume 0 must hold the stub and the header room together, and one byte less fails.
  EXPECT_EQ(CreateVolumeSet(0, exe, StubLength + HeaderReserveSize - 1), 1);
  ASSERT_EQ(CreateVolumeSet(0, exe, 10000), 0);
  EXPECT_EQ(VolumeSetPosition(0), StubLength + HeaderReserveSize);
  ASSERT_EQ(CloseVolumeFile(0), 0);
  const std::string program = TTempFolder::Read(ProgramFilePath());
  // The file is 1000 program bytes from offset 100, then the zero-filled header room.
  EXPECT_EQ(TTempFolder::Read(exe), program.substr(100, 1000) + std::string(132, '\0'));
}

TEST_F(VolumeSetTest, RenameMovesEveryVolumeAndDropsStaleOnes) {
  const std::vector<std::string> content = {"v0", "v1", "v2", "v3"};
  const std::string target = dir / "new.zlka";
  MakeClosedSet(0, base, content);
  // Target volume 0 gets overwritten. Volumes 4 and 5 lie past the four moved ones and must
  // vanish, which the equal Volumes list and the explicit check show.
  for (int k : {0, 4, 5}) TTempFolder::Write(VolumeName(target, k), "stale");
  VolumeSets[1].BaseName = target;
  ASSERT_EQ(RenameVolumeSet(0, 1), 0);
  EXPECT_EQ(Volumes(target), content);
  EXPECT_FALSE(FileExists(VolumeName(target, 5)));
  EXPECT_TRUE(Volumes(base).empty());
  EXPECT_EQ(VolumeSets[0].BaseName, target);
  // Moved volumes end up read-only as well as carrying the archive flag.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(GetFileAttributes(VolumeName(target, k)), faArchive | faReadOnly);

  // Into the temporary form, and onto itself, which must not lose anything.
  ASSERT_EQ(RenameVolumeSet(0, -1), 0);
  // Target -1 means the temporary form, with '~' before the file name.
  EXPECT_EQ(VolumeSets[0].BaseName, dir / "~new.zlka");
  EXPECT_EQ(Volumes(dir / "~new.zlka"), content);
  EXPECT_TRUE(FileExists(dir / "~new.zlka3"));
  VolumeSets[1].BaseName = VolumeSets[0].BaseName;
  ASSERT_EQ(RenameVolumeSet(0, 1), 0);
  EXPECT_EQ(Volumes(dir / "~new.zlka"), content);
}

TEST_F(VolumeSetTest, FailedRenameRollsBack) {
  const std::vector<std::string> content = {"v0", "v1", "v2", "v3"};
  const std::string target = dir / "new.zlka";
  MakeClosedSet(0, base, content);
  // A non-empty folder at target volume 2 makes the third move fail.
  ASSERT_TRUE(CreateFolder(VolumeName(target, 2)));
  TTempFolder::Write(VolumeName(target, 2) + "/keep", "");
  VolumeSets[1].BaseName = target;
  // The result is 1 and already moved volumes go back, so the base set is whole and the target
  // names hold none of them.
  EXPECT_EQ(RenameVolumeSet(0, 1), 1);
  EXPECT_EQ(Volumes(base), content);
  EXPECT_FALSE(FileExists(target));
  EXPECT_FALSE(FileExists(VolumeName(target, 1)));
  EXPECT_EQ(VolumeSets[0].BaseName, base);
}

TEST_F(VolumeSetTest, DeleteGoesOnPastAVolumeThatStays) {
  MakeClosedSet(0, base, {"a", "b", "c"});
  ASSERT_TRUE(DeleteFile(VolumeName(base, 1)));
  ASSERT_TRUE(CreateFolder(VolumeName(base, 1)));
  // Deleting reports 1 for the folder at volume 1 but still removes volumes 0 and 2.
  EXPECT_EQ(DeleteVolumeSet(0), 1);
  EXPECT_FALSE(FileExists(base));
  EXPECT_FALSE(FileExists(VolumeName(base, 2)));
  ASSERT_TRUE(RemoveFolder(VolumeName(base, 1)));

  for (int k : {1, 2}) TTempFolder::Write(TemporaryName(VolumeName(base, k)), "t");
  // With these arguments the temporary forms of volumes 1 and 2 are removed.
  DeleteSpareVolumes(0, 1, true);
  EXPECT_FALSE(FileExists(dir / "~data.zlka1"));
  EXPECT_FALSE(FileExists(dir / "~data.zlka2"));
}

TEST(VolumeNames, NumberedAndTemporaryForms) {
  // Volume 0 is the base name itself, and later volumes append their decimal number. The temporary
  // form puts '~' before the file name and keeps any folder.
  EXPECT_EQ(VolumeName("/a/data.zlka", 0), "/a/data.zlka");
  EXPECT_EQ(VolumeName("/a/data.zlka", 12), "/a/data.zlka12");
  EXPECT_EQ(TemporaryName("/a/data.zlka1"), "/a/~data.zlka1");
  EXPECT_EQ(TemporaryName("data.zlka"), "~data.zlka");
}

}  // namespace
