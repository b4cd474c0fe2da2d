/*
 * Tests the rules start-up applies before any window exists. ClassifyCommandLine turns the
 * parameters into a numbered switch with its file, command-line mode or an unusable line.
 * NormalizeFolderSettings falls back from the saved folders to the program's, the current or the
 * home folder. CheckProgramFile finds a stub block appended to a program file through a trailer of
 * a fixed tag and an eight-byte little-endian offset, and tells a damaged block from a missing
 * one.
 */
#include "app/StartupRules.h"

#include <gtest/gtest.h>

#include "app/StubPack.h"
#include "platform/Files.h"
#include "tests/platform/FreedBlocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The first parameter may be a key: recognising the start switches makes no
// upper-cased copy of it.
TEST(StartupRules, ClassificationCopiesNoKey) {
  const std::vector<std::string> params = {"/k=long-secret-key-text", "/src=/x"};
  // The count returned when watching stops must be zero: no freed block held the upper-cased key
  // text while the line was classified.
  WatchFreedBlocks([] { return std::string_view("/K=LONG-SECRET-KEY-TEXT"); });
  const TStartupCommandLine c = ClassifyCommandLine(params);
  EXPECT_EQ(StopWatchingFreedBlocks(), 0);
  EXPECT_TRUE(c.CommandLineMode);
}

TEST(StartupRules, CommandLineClassification) {
  struct TRow {
    std::vector<std::string> Params;
    int Switch;
    bool CommandLine;
    bool Unusable;
  };
  // Switches are numbered 1 to 4 for /OPENA, /OPENB, /OPENC and /OPENS in any case; a switch with
  // a suffix or an extra parameter falls back to command-line mode, and a single plain parameter
  // or eight parameters make the line unusable.
  const std::vector<TRow> rows = {
      {{}, -1, false, false},
      {{"/OPENA", "/x/a b.zlka"}, 1, false, false},
      {{"/opena", "/x/a.zlka"}, 1, false, false},
      {{"/OpenB", "/x/b.zlkb"}, 2, false, false},
      {{"/OPENC", "/x/c.zlkc"}, 3, false, false},
      {{"/OPENS", "/x/r.txt.zlks"}, 4, false, false},
      {{"/OPENS", "r.txt.zlks"}, 4, false, false},
      {{"/openc", "sub/c.zlkc"}, 3, false, false},
      {{"/OPENA:", "/x/a.zlka"}, -1, true, false},
      {{"/OPENAX", "/x/a.zlka"}, -1, true, false},
      {{"/OPENA", "/x/a.zlka", "more"}, -1, true, false},
      {{"/x/file"}, -1, false, true},
      {{"1", "2", "3", "4", "5", "6", "7"}, -1, true, false},
      {{"1", "2", "3", "4", "5", "6", "7", "8"}, -1, false, true},
  };
  const std::string current = std::filesystem::current_path().string();
  for (const TRow& row : rows) {
    const TStartupCommandLine c = ClassifyCommandLine(row.Params);
    EXPECT_EQ(c.Switch, row.Switch) << row.Params.size();
    EXPECT_EQ(c.CommandLineMode, row.CommandLine) << row.Params.size();
    EXPECT_EQ(c.Unusable, row.Unusable) << row.Params.size();
    if (row.Switch > 0) {
      // Full paths are taken unchanged, relative ones from the current folder.
      const std::string& given = row.Params[1];
      EXPECT_EQ(c.File, given[0] == '/' ? given : current + "/" + given);
    }
  }
  // The report name without its .zlks ending; a name that is only the ending gives an empty
  // string.
  EXPECT_EQ(ChecksumReportTarget("/data/report.txt.zlks"), "/data/report.txt");
  EXPECT_EQ(ChecksumReportTarget(".zlks"), "");
}

struct FolderTest : ::testing::Test {
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("qv-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "prog");
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "cwd");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string P(const char* name) const { return (root / name).string(); }
  std::filesystem::path root;
};

TEST_F(FolderTest, FolderSettingsFallBackToWhatExists) {
  const std::string prog = P("prog") + "/";
  // No settings file: everything at the program's folder.
  TFolderSettings s = NormalizeFolderSettings({"/x/", "/y", "/z"}, false, prog, P("cwd"), P("home"));
  EXPECT_EQ(s.DefaultFolder, prog);
  EXPECT_EQ(s.ChooserFolder, P("prog"));
  EXPECT_EQ(s.DecryptionFolder, prog + "Decrypted");
  // Empty folders: the home folder; missing ones: the current folder, then home.
  s = NormalizeFolderSettings({"", "", ""}, true, prog, P("cwd"), P("home"));
  EXPECT_EQ(s.DefaultFolder, P("home") + "/");
  EXPECT_EQ(s.ChooserFolder, P("home"));
  EXPECT_EQ(s.DecryptionFolder, P("home") + "/Decrypted");
  // The decryption folder is kept as given even though it does not exist.
  s = NormalizeFolderSettings({P("gone"), P("gone") + "/", "/kept/as/is"}, true, prog, P("cwd"), P("home"));
  EXPECT_EQ(s.DefaultFolder, P("cwd") + "/");
  EXPECT_EQ(s.ChooserFolder, P("cwd"));
  EXPECT_EQ(s.DecryptionFolder, "/kept/as/is");
  // When the current folder is missing as well, the home folder is used.
  s = NormalizeFolderSettings({P("gone"), P("gone"), ""}, true, prog, P("gone2"), P("home"));
  EXPECT_EQ(s.DefaultFolder, P("home") + "/");
  // The root keeps its only slash.
  EXPECT_EQ(FolderWithoutSlash("/"), "/");
  EXPECT_EQ(FolderWithoutSlash(""), "");
}

TEST_F(FolderTest, StubBlockIsFoundOnlyWithAMatchingTrailerAndTag) {
  const std::string bare = P("bare");
  std::ofstream(bare, std::ios::binary) << std::string(100, 'x');
  EXPECT_FALSE(CheckProgramFile(bare).Found);
  EXPECT_FALSE(CheckProgramFile(P("missing")).Found);

  std::vector<uint8_t> block;
  ASSERT_EQ(MakeStubBlock(std::vector<uint8_t>(5000, 0x7F), block), spDone);
  // The trailer spelled out byte by byte, apart from the code that writes it.
  auto withTrailer = [&](const char* name, int64_t offset, int64_t image, size_t flip = SIZE_MAX) {
    std::string bytes(image, 'p');
    bytes.append(block.begin(), block.end());
    if (flip != SIZE_MAX) bytes[image + flip] ^= 1;
    // The offset follows the tag, lowest byte first.
    bytes += std::string(StubTrailerMagic, 8);
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((offset >> (8 * i)) & 0xFF);
    std::ofstream(P(name), std::ios::binary) << bytes;
    return P(name);
  };
  const TProgramStubCheck good = CheckProgramFile(withTrailer("good", 300, 300));
  EXPECT_TRUE(good.Found);
  EXPECT_FALSE(good.Damaged);
  EXPECT_EQ(good.Offset, 300);
  // 300 is 0x012C, so the offset bytes are 2C 01 and six zeros.
  EXPECT_EQ(StubTrailer(300), std::string(StubTrailerMagic, 8) + std::string("\x2C\x01\0\0\0\0\0\0", 8));
  // An offset one byte early, a negative one or one past any file length finds no block.
  EXPECT_FALSE(CheckProgramFile(withTrailer("wrong", 299, 300)).Found);
  EXPECT_FALSE(CheckProgramFile(withTrailer("negative", -1, 300)).Found);
  EXPECT_FALSE(CheckProgramFile(withTrailer("huge", INT64_MAX, 300)).Found);
  // A changed byte in the stub program, in the padding or in the tag: the
  // block is there but damaged, and start-up says so.
  for (size_t flip : {size_t{10}, size_t{700000}, size_t{745010}}) {
    const TProgramStubCheck damaged = CheckProgramFile(withTrailer("damaged", 300, 300, flip));
    EXPECT_FALSE(damaged.Found) << flip;
    EXPECT_TRUE(damaged.Damaged) << flip;
    EXPECT_NE(damaged.Notice.find("damaged"), std::string::npos);
  }
}

// The check reads the block in pieces: when no block of the stub's size can
// be had, start-up still checks it, and says what it found.
TEST_F(FolderTest, StubCheckNeedsNoBlockOfTheStubsSize) {
  std::vector<uint8_t> block;
  ASSERT_EQ(MakeStubBlock(std::vector<uint8_t>(5000, 0x7F), block), spDone);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    std::string bytes(300, 'p');
    bytes.append(block.begin(), block.end());
    if (damaged) bytes[300 + 600000] ^= 1;
    bytes += StubTrailer(300);
    std::ofstream(P("program"), std::ios::binary) << bytes;
    // Blocks of a quarter of the stub's length or more are refused, and the limit is lifted before
    // the asserts so a failure cannot leave it in place.
    RefuseBlocksFrom(StubBlockLength / 4);
    TProgramStubCheck check;
    EXPECT_NO_THROW(check = CheckProgramFile(P("program")));
    RefuseBlocksFrom(0);
    EXPECT_EQ(check.Found, !damaged);
    EXPECT_EQ(check.Damaged, damaged);
    // The offset is reported even for a damaged block.
    EXPECT_EQ(check.Offset, 300);
  }
}

}  // namespace
