/*
 * Tests how settings are read from, judged and written to a four-line file kept in a folder given
 * to InitSettingsFileName. LoadSettingsFile fills the shared DefaultFolder, ChooserFolder,
 * DecryptionFolder and OptionFlags, or leaves the defaults and returns a reason when the file
 * could have been written by someone else. SaveSettingsFile writes through a temporary file put in
 * place, and only while SettingsFileName is set, which loading clears for missing or refused
 * files. A last test checks how WipeRoundsFromFlags reads two flag characters.
 */
#include "app/SettingsFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "tests/platform/OtherUser.h"

namespace fs = std::filesystem;

namespace {

struct SettingsTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    ResetSettingsState();
    // The folder name carries the process id and the test name, so parallel runs and separate
    // tests never share a folder; leftovers from an earlier run are removed first.
    dir = fs::temp_directory_path() / ("quorvane-settings-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ResetSettingsState();
    fs::remove_all(dir);
  }
  fs::path File() const { return dir / SettingsFileBaseName; }
  void Write(const std::string& content) const { std::ofstream(File(), std::ios::binary) << content; }
  std::string Read() const {
    std::ostringstream s;
    s << std::ifstream(File(), std::ios::binary).rdbuf();
    return s.str();
  }
};

TEST_F(SettingsTest, ReadsFourLinesWithAnyLineEnd) {
  struct Row {
    std::string content, folder1, folder2, folder3, flags;
  };
  // The rows show that a lone CR ends a line too, that a flags line must be exactly 17 characters
  // (18 or 4 give the defaults while the folders are still read), that spaces in a line are kept
  // and that lines after the fourth are ignored.
  const Row rows[] = {
      {"/a\r\n/b\r\n/c\r\n11111111111111111\r\n", "/a", "/b", "/c", "11111111111111111"},
      {"/a\n/b\n/c\n00000000000000000\n", "/a", "/b", "/c", "00000000000000000"},
      {"/a\r/b\r/c\r00000000000000000", "/a", "/b", "/c", "00000000000000000"},
      {"/only/one", "/only/one", "", "", DefaultOptionFlags},
      {"/a\r\n/b\r\n/c\r\n111111111111111111\r\n", "/a", "/b", "/c", DefaultOptionFlags},  // 18 flags
      {"/a\r\n/b\r\n/c\r\n1111\r\n", "/a", "/b", "/c", DefaultOptionFlags},
      {" /sp \r\n\r\n\r\n11111111111111111\r\nextra\r\n", " /sp ", "", "", "11111111111111111"},
      {"", "", "", "", DefaultOptionFlags},
  };
  for (const Row& r : rows) {
    Write(r.content);
    // Set again for each row, since every row rewrites the file and loads it afresh.
    InitSettingsFileName(dir.string());
    LoadSettingsFile();
    EXPECT_EQ(DefaultFolder, r.folder1) << r.content;
    EXPECT_EQ(ChooserFolder, r.folder2) << r.content;
    EXPECT_EQ(DecryptionFolder, r.folder3) << r.content;
    EXPECT_EQ(OptionFlags, r.flags) << r.content;
  }
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndIsNeverCreated) {
  // The stale value shows that loading a missing file resets the folder to empty rather than
  // keeping what was there.
  DefaultFolder = "/stale";
  InitSettingsFileName(dir.string());
  LoadSettingsFile();
  EXPECT_EQ(SettingsFileName, "");
  EXPECT_EQ(DefaultFolder, "");
  EXPECT_EQ(OptionFlags, DefaultOptionFlags);
  SaveSettingsFile();
  EXPECT_FALSE(fs::exists(File()));
}

// Settings that another user could have written (the program's folder may be
// one that others can write in) are not used, and nothing is saved into
// them; the user is told why.
TEST_F(SettingsTest, SettingsOthersCouldHaveWrittenAreNotUsed) {
  const std::string content = "/planted\r\n/planted\r\n/planted\r\n00000000000000000\r\n";
  struct Row {
    const char* what;
    std::function<void()> prepare;
    const char* reason;  // empty: used
  };
  const fs::path planted = dir / "planted.txt";
  const std::vector<Row> rows = {
      {"the user's own", [&] { Write(content); }, ""},
      {"read-only for the group", [&] { Write(content); fs::permissions(File(), fs::perms(0640)); }, ""},
      {"others may write", [&] { Write(content); fs::permissions(File(), fs::perms(0646)); },
       "can be written by other users"},
      {"another user's", [&] { Write(content); ASSERT_EQ(::chown(File().c_str(), 4242, static_cast<gid_t>(-1)), 0); },
       "belongs to another user"},
      {"another user may write by its access control list",
       [&] {
         Write(content);
         SetAccessList(File(), "u::rw-,u:4242:rw-,g::r--,m::rw-,o::r--");
       },
       "can be written by other users through its access control list"},
      {"another user may read by its access control list",
       [&] {
         Write(content);
         SetAccessList(File(), "u::rw-,u:4242:r--,g::r--,m::r--,o::r--");
       },
       ""},
      {"a link", [&] { std::ofstream(planted) << content; fs::create_symlink(planted, File()); },
       "is a symbolic link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ResetSettingsState();
    fs::remove(File());
    row.prepare();
    InitSettingsFileName(dir.string());
    const std::string refused = LoadSettingsFile();
    // A non-empty reason means the file must be refused; the message is the file path, the reason
    // and a fixed tail.
    if (*row.reason) {
      EXPECT_EQ(refused, "Settings file " + File().string() + " " + row.reason +
                             ". Settings that another user could have written are not used: the defaults apply, "
                             "and nothing is saved");
      EXPECT_EQ(DefaultFolder, "");
      EXPECT_EQ(OptionFlags, DefaultOptionFlags);
      EXPECT_EQ(SettingsFileName, "");
      DefaultFolder = "/mine";
      SaveSettingsFile();
      // Through a link the file is not read, since reading it would follow the link; both sides
      // are then empty, and the check after the loop covers the planted target.
      EXPECT_EQ(fs::is_symlink(File()) ? "" : Read(), fs::is_symlink(File()) ? "" : content);
    } else {
      EXPECT_EQ(refused, "");
      EXPECT_EQ(DefaultFolder, "/planted");
      EXPECT_EQ(OptionFlags, "00000000000000000");
    }
  }
  EXPECT_EQ(Read(), content);  // through the link, the planted file is unchanged
}

TEST_F(SettingsTest, SaveWritesCrLfLinesAndReadsBack) {
  // The file must exist before saving: as the missing-file test shows, loading a missing file
  // clears the name and saving then writes nothing.
  Write("x\r\n");
  InitSettingsFileName(dir.string());
  DefaultFolder = "/home/u";
  ChooserFolder = "/home/u/Documents";
  DecryptionFolder = "/home/u/Decrypted";
  OptionFlags = "00000000000000001";
  SaveSettingsFile();
  EXPECT_EQ(Read(), "/home/u\r\n/home/u/Documents\r\n/home/u/Decrypted\r\n00000000000000001\r\n");
  LoadSettingsFile();
  EXPECT_EQ(ChooserFolder, "/home/u/Documents");
  EXPECT_EQ(OptionFlags, "00000000000000001");
  // Only the settings file is left in the folder: no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
  Write("/old\r\n");
  InitSettingsFileName(dir.string());
  DefaultFolder = "/new";
  // Whichever step fails (the temporary file cannot be made, written, synced
  // or put in place), the old file stays and nothing else is left.
  for (TFileCall failing : {TFileCall::Create, TFileCall::Write, TFileCall::Sync, TFileCall::Rename}) {
    SCOPED_TRACE(static_cast<int>(failing));
    // The hook returns ENOSPC only for the one call under test, and 0 for the others.
    SetFileFaultHook([failing](TFileCall call, const std::string&) { return call == failing ? ENOSPC : 0; });
    SaveSettingsFile();
    // Cleared straight after the save, so the next round and the later saves run unhindered.
    SetFileFaultHook(nullptr);
    EXPECT_EQ(Read(), "/old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
  SaveSettingsFile();
  // Only the first line is compared; the other three lines hold whatever the shared state has at
  // this point.
  EXPECT_EQ(Read().substr(0, 6), "/new\r\n");
  // A read-only settings file is left alone.
  Write("/old\r\n");
  fs::permissions(File(), fs::perms::owner_read);
  SaveSettingsFile();
  EXPECT_EQ(Read(), "/old\r\n");
}

TEST(WipeRoundsFlagsTest, TwoDigitsOrOne) {
  struct Row {
    const char* flags1112;
    int rounds;
  };
  const Row rows[] = {{"01", 1}, {"07", 7}, {"99", 99}, {"00", 0}, {"10", 10},
                      {"ab", 1}, {"0a", 1}, {"1a", 1}, {"-5", 99}, {"0 ", 1}};
  for (const Row& r : rows) {
    std::string flags = DefaultOptionFlags;
    // Characters 11 and 12 of the flags, counted from one. In the rows, non-digit pairs give 1,
    // while "-5" gives 99.
    flags.replace(10, 2, r.flags1112);
    EXPECT_EQ(WipeRoundsFromFlags(flags), r.rounds) << r.flags1112;
  }
}

}  // namespace
