/*
 * Checks how a stub program is packed into a block of fixed size and how that block is added to a
 * program file. MakeStubBlock builds the block in memory, and WriteStubBlockFile builds it from
 * one file into another. AppendStubBlock puts a block and a trailer after a program's image, and
 * CheckProgramFile later finds the block there. The tests trace the block's layout byte by byte.
 * They check that stubs too large to fit, and files that cannot be read, are refused. They check
 * that packing twice, or packing over a damaged block, replaces the old block rather than adding a
 * second one.
 */
#include "app/StubPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/StartupRules.h"
#include "platform/Files.h"
#include "sfx/StubTag.h"
#include "tests/platform/TempFolder.h"

namespace {

// The raw bytes of a string, so that short text can serve as a stub program.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(StubPack, BlockHoldsTheProgramZeroPaddingAndTheTag) {
  struct TRow {
    size_t Size;
    int32_t Result;
  };
  // 745000 bytes is the largest stub that fits. One byte more is refused with spTooLarge, and the
  // layout checks below are skipped for that row.
  for (const TRow& row : std::vector<TRow>{{0, spDone}, {1234, spDone}, {745000, spDone}, {745001, spTooLarge}}) {
    std::vector<uint8_t> program(row.Size);
    // A varying pattern, so that a shifted or cut copy of the program would not match.
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> block;
    ASSERT_EQ(MakeStubBlock(program, block), row.Result) << row.Size;
    if (row.Result != spDone) continue;
    // Every accepted size gives a block of the same size: a 745000-byte program area followed by
    // the tag, 745020 bytes in all. For example, the 1234-byte program is followed by 743766 zero
    // bytes.
    ASSERT_EQ(block.size(), size_t{745020});
    EXPECT_TRUE(std::equal(program.begin(), program.end(), block.begin()));
    EXPECT_TRUE(std::all_of(block.begin() + row.Size, block.begin() + 745000, [](uint8_t b) { return b == 0; }));
    uint8_t tag[StubTagLength];
    // The tag is worked out over the whole padded area, zeros included, and must equal the block's
    // last StubTagLength bytes.
    StubSelfCheckTag(block.data(), 745000, tag);
    EXPECT_TRUE(std::equal(tag, tag + StubTagLength, block.begin() + 745000));
  }
}

TEST(StubPack, TooLargeStubLeavesNoBlockFile) {
  TTempFolder dir;
  TTempFolder::Write(dir / "stub", std::string(745001, 's'));
  // An oversized stub fails before any block file appears.
  EXPECT_EQ(WriteStubBlockFile(dir / "stub", dir / "block"), spTooLarge);
  EXPECT_FALSE(FileExists(dir / "block"));
  EXPECT_EQ(WriteStubBlockFile(dir / "missing", dir / "block"), spCannotRead);
  // A stub of exactly the limit is accepted.
  TTempFolder::Write(dir / "stub", std::string(745000, 's'));
  ASSERT_EQ(WriteStubBlockFile(dir / "stub", dir / "block"), spDone);
  EXPECT_EQ(FileSizeOf(dir / "block"), 745020);
  // No block.tmp is left behind once the block is written.
  EXPECT_FALSE(FileExists(dir / "block.tmp"));
}

// The program gets block and trailer once, however often it is packed, and
// start-up then finds the block where it was appended.
TEST(StubPack, AppendedBlockIsFoundAndPackingAgainReplacesIt) {
  TTempFolder dir;
  const std::string image(4321, 'i');
  TTempFolder::Write(dir / "program", image);
  TTempFolder::Write(dir / "stub", "first stub");
  ASSERT_EQ(WriteStubBlockFile(dir / "stub", dir / "block"), spDone);
  ASSERT_EQ(AppendStubBlock(dir / "program", dir / "block"), spDone);
  // The block starts right after the 4321-byte image, so the offset found equals the image size.
  TProgramStubCheck check = CheckProgramFile(dir / "program");
  ASSERT_TRUE(check.Found);
  EXPECT_EQ(check.Offset, 4321);
  std::string packed = TTempFolder::Read(dir / "program");
  EXPECT_EQ(packed.substr(0, 4321), image);
  EXPECT_EQ(packed.substr(4321, 745020), TTempFolder::Read(dir / "block"));
  // The trailer comes last and is built from that offset.
  EXPECT_EQ(packed.substr(4321 + 745020), StubTrailer(4321));

  TTempFolder::Write(dir / "stub", "second stub");
  ASSERT_EQ(WriteStubBlockFile(dir / "stub", dir / "block"), spDone);
  ASSERT_EQ(AppendStubBlock(dir / "program", dir / "block"), spDone);
  packed = TTempFolder::Read(dir / "program");
  // Packing again keeps the same length: the old block and the 16-byte trailer are replaced, not
  // followed by new ones.
  EXPECT_EQ(packed.size(), size_t{4321 + 745020 + 16});
  EXPECT_EQ(packed.substr(4321, 11), "second stub");
  EXPECT_TRUE(CheckProgramFile(dir / "program").Found);

  // A block damaged in place is replaced as well.
  packed[4321 + 5] ^= 1;
  TTempFolder::Write(dir / "program", packed);
  // A byte changed inside the block is reported as Damaged. Appending over it still writes the new
  // block at the same offset and keeps the file's length.
  ASSERT_TRUE(CheckProgramFile(dir / "program").Damaged);
  ASSERT_EQ(AppendStubBlock(dir / "program", dir / "block"), spDone);
  EXPECT_EQ(FileSizeOf(dir / "program"), 4321 + 745020 + 16);
  check = CheckProgramFile(dir / "program");
  EXPECT_TRUE(check.Found);
  EXPECT_EQ(check.Offset, 4321);
}

TEST(StubPack, OnlyASoundBlockIsAppended) {
  TTempFolder dir;
  TTempFolder::Write(dir / "program", "image");
  std::vector<uint8_t> block;
  ASSERT_EQ(MakeStubBlock(Bytes("stub"), block), spDone);
  std::string damaged(block.begin(), block.end());
  // A byte flipped inside the stub area breaks the match with the tag.
  damaged[100] ^= 1;
  // Three blocks are refused, each with spBadBlock: a damaged one, one that is a byte short, and
  // an empty one. The program keeps its five-byte image every time.
  for (const std::string& bad : {damaged, std::string(block.begin(), block.end() - 1), std::string()}) {
    TTempFolder::Write(dir / "block", bad);
    EXPECT_EQ(AppendStubBlock(dir / "program", dir / "block"), spBadBlock);
    EXPECT_EQ(TTempFolder::Read(dir / "program"), "image");
  }
  // A missing block file counts as a read failure, not as a bad block.
  EXPECT_EQ(AppendStubBlock(dir / "program", dir / "nothing"), spCannotRead);
}

}  // namespace
