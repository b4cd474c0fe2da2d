/*
 * Tests the text-mode rules: the option presets of each sub-mode, how clicks on option boxes clear
 * others in their group, the proposed save name, counting rows among non-empty lines, and reading
 * and writing text files with CR LF line ends. The program defines its own fsync and rename, which
 * fail with a chosen errno while FailSyncWith or FailRenameWith is non-zero and otherwise call the
 * kernel directly. The tests set those values only around the writes and put them back to zero
 * afterwards. The save tests check that a failed write leaves the old file and no stray temporary
 * file, and that a link is replaced rather than written through.
 */
#include "text/TextModeRules.h"

#include "platform/Files.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Failures on request for the file writer's sync and rename: these take the
// C library's place in this test program and pass through while unset.
namespace {
// Zero lets the call pass through; any other value is stored in errno and the call returns -1.
int FailSyncWith = 0;
int FailRenameWith = 0;
}  // namespace

// Goes through syscall rather than calling fsync by name, since that name now refers to this
// function and would recurse.
extern "C" int fsync(int fd) {
  if (FailSyncWith) {
    errno = FailSyncWith;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// AT_FDCWD on both sides resolves relative paths from the current directory, just as rename does.
extern "C" int rename(const char* from, const char* to) {
  if (FailRenameWith) {
    errno = FailRenameWith;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

// Byte-for-byte conversions between std::string and TSecretText, so rows can be written as plain
// string literals.
TSecretText Secret(const std::string& s) { return TSecretText(s.begin(), s.end()); }
std::string Plain(const TSecretText& t) { return std::string(t.begin(), t.end()); }

TEST(TextModeRulesTest, EachSubModePresetsItsOptionsKeyAndReport) {
  struct TRow {
    int SubMode;
    TTextOptions Options;
    bool RemembersKey;
    bool Reports;
  };
  const std::vector<TRow> rows = {
      {tsmChat, {.Copy = true, .Paste = true}, true, false},
      {tsmFile, {.Save = true, .Load = true}, true, false},
      {tsmEmail, {.Send = true, .Paste = true}, false, true},
      {tsmText, {}, false, true},
      {9, {}, false, true},  // a value no sub-mode has is Text
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.SubMode);
    // Row 9 shows that an unknown number falls back to the Text preset rather than failing.
    const TTextSubMode m = TextSubModeOf(r.SubMode);
    EXPECT_EQ(m.Options, r.Options);
    EXPECT_EQ(m.RemembersKey, r.RemembersKey);
    EXPECT_EQ(m.Reports, r.Reports);
  }
}

// The rows show two groups: Copy, Send and Save exclude each other, and so do Paste and Load. A
// click only touches the clicked option's group. Clicking Copy with all five set leaves Copy,
// Paste and Load, and Paste and Load both stay even though they conflict.
TEST(TextModeRulesTest, CheckingAnOptionClearsTheOthersOfItsGroupOnly) {
  const TTextOptions all{true, true, true, true, true};
  struct TRow {
    const char* Name;
    TTextOptions After;  // the boxes right after the click
    TTextOption Clicked;
    TTextOptions Expected;
  };
  // An unchecked box in After means the click cleared it, and then nothing else changes.
  const std::vector<TRow> rows = {
      {"copy checked", all, toCopy, {.Copy = true, .Paste = true, .Load = true}},
      {"send checked", all, toSend, {.Send = true, .Paste = true, .Load = true}},
      {"save checked", all, toSave, {.Save = true, .Paste = true, .Load = true}},
      {"paste checked", all, toPaste, {true, true, true, true, false}},
      {"open checked", all, toLoad, {true, true, true, false, true}},
      {"copy unchecked", {.Send = true, .Paste = true}, toCopy, {.Send = true, .Paste = true}},
      {"open unchecked", {.Copy = true, .Paste = true}, toLoad, {.Copy = true, .Paste = true}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TTextOptions o = r.After;
    ApplyOptionClick(o, r.Clicked);
    EXPECT_EQ(o, r.Expected);
  }
}

// The proposal is the earlier name's folder plus "text" and the first number from 1 to 99 whose
// file is not taken, returned without extension. Filter 1 checks the name with ".txt", and filter
// 2 checks the bare name. Only the folder of the earlier name counts, so "/d/notes.txt" behaves
// like "/d/a".
TEST(TextModeRulesTest, SaveProposalTakesTheFirstFreeNumberInTheEarlierFolder) {
  struct TRow {
    const char* Name;
    std::string Earlier;
    int FilterIndex;
    std::set<std::string> Taken;
    std::string Expected;
  };
  std::set<std::string> all;
  // Every candidate from 1 to 99 is taken, so the proposal falls back to the bare "text" in that
  // folder.
  for (int n = 1; n <= 99; ++n) all.insert("/d/text" + std::to_string(n) + ".txt");
  const std::vector<TRow> rows = {
      {"no earlier name", "", 1, {}, "text"},
      {"text1 and text2 exist", "/d/a", 1, {"/d/text1.txt", "/d/text2.txt"}, "/d/text3"},
      {"a folder counts as taken", "/d/notes.txt", 1, {"/d/text1.txt"}, "/d/text2"},
      {"all files: no extension", "/d/a", 2, {"/d/text1.txt"}, "/d/text1"},
      {"all files: bare name taken", "/d/a", 2, {"/d/text1"}, "/d/text2"},
      {"all 99 taken", "/d/a", 1, all, "/d/text"},
      {"name without folder", "a", 1, {"text1.txt"}, "text2"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(ProposeTextFileName(r.Earlier, r.FilterIndex, [&](const std::string& p) { return r.Taken.count(p) > 0; }),
              r.Expected);
  }

  // On disk: files and a folder of those names.
  TTempFolder dir;
  TTempFolder::Write(dir / "text1.txt", "x");
  std::filesystem::create_directory(dir / "text2.txt");
  // With the real FileExists, both a file and a directory under a candidate name block it:
  // text1.txt and the folder text2.txt leave text3.
  EXPECT_EQ(ProposeTextFileName(dir / "a", 1, FileExists), dir / "text3");
}

// NonEmptyLineIndex returns the index of the n-th line, counting from 1, among lines of non-zero
// length, or -1. For {0,0,5,0,2,3} and n=3, the non-empty lines are at 2, 4 and 5, so the result
// is 5. An n of 0, an empty list or no such line gives -1.
TEST(TextModeRulesTest, RowsAreCountedAmongTheNonEmptyLines) {
  struct TRow {
    std::vector<int> Lengths;
    int N;
    int Expected;
  };
  const std::vector<TRow> rows = {
      {{1, 0, 1}, 1, 0}, {{1, 0, 1}, 2, 2}, {{1, 0, 1}, 3, -1}, {{0, 0, 5, 0, 2, 3}, 3, 5},
      {{}, 1, -1},       {{0}, 1, -1},      {{4}, 0, -1},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.Lengths) + " n=" + std::to_string(r.N));
    EXPECT_EQ(NonEmptyLineIndex(r.Lengths, r.N), r.Expected);
  }
}

TEST(TextModeRulesTest, TextFilesHaveCrLfOnDiskAndBareLineFeedsInTheEditor) {
  TTempFolder dir;
  const std::string path = dir / "note.txt";
  const std::string utf8 = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84";
  // Writing turns each bare LF into CR LF and ends a non-empty last line with CR LF. An empty text
  // writes an empty file.
  ASSERT_TRUE(WriteTextFile(path, Secret("first\n" + utf8 + "\n\nlast")));
  EXPECT_EQ(TTempFolder::Read(path), "first\r\n" + utf8 + "\r\n\r\nlast\r\n");
  ASSERT_TRUE(WriteTextFile(path, Secret("")));
  EXPECT_EQ(TTempFolder::Read(path), "");

  // A line end at the end of the file ends the last line.
  struct TRow {
    std::string Disk;
    std::string Editor;
    bool SavedAlike;  // saving the editor's text gives the same bytes
  };
  // Reading turns CR LF, a lone CR and a lone LF each into one LF, then drops one final line end.
  // So "a\r\n\r\n" keeps one LF, and in "a\rb\r\r\nc\r" the CR before CR LF adds an empty line.
  // SavedAlike is false wherever the disk form lacked the CR or the final line end that writing
  // adds.
  const std::vector<TRow> rows = {
      {"a\r\nb\r\n", "a\nb", true},    {"a\r\nb", "a\nb", false},        {"a\r\n\r\n", "a\n", true},
      {"\r\n\r\n", "\n", true},       {"a\nb\n", "a\nb", false},         {"a\rb\r\r\nc\r", "a\nb\n\nc", false},
      {"", "", true},                {utf8 + "\r\n", utf8, true},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Disk);
    TTempFolder::Write(path, r.Disk);
    // Starting from "old" proves reading replaces the target rather than appending to it.
    TSecretText text = Secret("old");
    ASSERT_TRUE(ReadTextFile(path, text));
    EXPECT_EQ(Plain(text), r.Editor);
    ASSERT_TRUE(WriteTextFile(path, text));
    if (r.SavedAlike) {
      EXPECT_EQ(TTempFolder::Read(path), r.Disk);
    }
    // Opened again, the text is the same: no line is ever added.
    TSecretText again;
    // Reading again after the save checks that a write-then-read round trip is stable.
    ASSERT_TRUE(ReadTextFile(path, again));
    EXPECT_EQ(Plain(again), r.Editor);
  }
}

TEST(TextModeRulesTest, OnlyRegularFilesAreRead) {
  TTempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.txt");
  // A FIFO, a directory and a missing path must each fail, and each must leave the target text
  // empty.
  for (const std::string& path : {dir / "pipe.txt", dir / "folder.txt", dir / "missing.txt"}) {
    SCOPED_TRACE(path);
    TSecretText text = Secret("old");
    EXPECT_FALSE(ReadTextFile(path, text));  // a FIFO must not block the window
    EXPECT_TRUE(text.empty());
  }
}

// Sorted so comparisons do not depend on directory order. A listing with only the expected names
// shows no temporary file was left behind.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TextModeRulesTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TTempFolder dir;
  const std::string path = dir / "keep.txt";
  TTempFolder::Write(path, "old content");

  // A write that runs into the file-size limit fails part-way.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action for SIGXFSZ ends the process. Ignoring it makes the oversized write fail
  // with an error instead, so WriteTextFile can report false.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  // A 4-byte limit lets the write begin and then stop part-way through the 4096 bytes.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteTextFile(path, Secret(std::string(4096, 'n')));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(TTempFolder::Read(path), "old content");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep.txt"});

  // The folder is gone: nothing can be created.
  EXPECT_FALSE(WriteTextFile(dir / "none/new.txt", Secret("x")));
  // A folder of that name is not replaced.
  std::filesystem::create_directories(dir / "taken.txt/inside");
  // The target is an existing directory with content, so the save must fail and must not delete or
  // replace it.
  EXPECT_FALSE(WriteTextFile(dir / "taken.txt", Secret("x")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.txt/inside"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"keep.txt", "taken.txt"}));
}

// Each row injects one errno into either fsync or rename. Both overwriting keep.txt and creating
// new.txt must fail, with no temporary file left.
TEST(TextModeRulesTest, FailedSyncOrRenameLeavesTheOldFileAndNoTemporaryFile) {
  struct TRow {
    const char* Name;
    int SyncError;
    int RenameError;
  };
  const std::vector<TRow> rows = {
      {"sync: no space", ENOSPC, 0}, {"sync: input/output", EIO, 0}, {"rename: no space", 0, ENOSPC},
      {"rename: read-only", 0, EROFS}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TTempFolder dir;
    const std::string path = dir / "keep.txt";
    TTempFolder::Write(path, "old content");
    FailSyncWith = r.SyncError;
    FailRenameWith = r.RenameError;
    const bool written = WriteTextFile(path, Secret("new\ncontent"));
    // Creating a file that did not exist must also fail, so new.txt must not appear in the
    // listing.
    const bool created = WriteTextFile(dir / "new.txt", Secret("x"));
    // Reset right after the writes so the checks that follow, and later tests, use the real calls.
    FailSyncWith = FailRenameWith = 0;
    EXPECT_FALSE(written);
    EXPECT_FALSE(created);
    EXPECT_EQ(TTempFolder::Read(path), "old content");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep.txt"});
  }
  // Unset, both pass through.
  TTempFolder dir;
  ASSERT_TRUE(WriteTextFile(dir / "keep.txt", Secret("new\ncontent")));
  // With nothing injected, the save succeeds and adds CR LF line ends, including the final one.
  EXPECT_EQ(TTempFolder::Read(dir / "keep.txt"), "new\r\ncontent\r\n");
}

// The link is swapped for a regular file holding the new text, and the file it pointed to keeps
// its old bytes.
TEST(TextModeRulesTest, SaveReplacesALinkInsteadOfWritingThroughIt) {
  TTempFolder dir;
  TTempFolder::Write(dir / "elsewhere.txt", "not mine");
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "link.txt");
  ASSERT_TRUE(WriteTextFile(dir / "link.txt", Secret("mine")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(TTempFolder::Read(dir / "link.txt"), "mine\r\n");
  EXPECT_EQ(TTempFolder::Read(dir / "elsewhere.txt"), "not mine");
}

}  // namespace
