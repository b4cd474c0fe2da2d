#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"

namespace {

// Both ways of writing: unnamed where the file system allows it, hidden
// temporary names elsewhere.
struct OutputFileTest : ::testing::TestWithParam<bool> {
  TTempFolder dir;
  TUmaskScope mask{022};
  void SetUp() override { SetUnnamedOutputAllowed(GetParam()); }
  void TearDown() override {
    SetUnnamedOutputAllowed(true);
    SetFileFaultHook(nullptr);
  }
  bool Unnamed() const { return GetParam(); }
  // Creates an output holding content; checks it is for the owner alone.
  void Begin(TOutputFile& out, const std::string& content) {
    ASSERT_TRUE(out.Create(dir.Path()));
    struct stat st {};
    ASSERT_EQ(::fstat(out.File.Fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "readable by others while written";
    ASSERT_TRUE(WriteExactly(out.File, content.data(), content.size()));
    // Nothing under a name while it is written, or one hidden owner-only name.
    std::vector<std::string> names = NamesIn(dir.Path());
    std::erase(names, "out.txt");
    if (Unnamed()) {
      EXPECT_TRUE(names.empty());
    } else {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(names[0], ".quorvane-0.tmp");
      EXPECT_EQ(ModeOf(dir / names[0]) & 077, 0);
    }
  }
};

TEST_P(OutputFileTest, AppearsUnderItsNameOnlyWhenCommittedWithTheGivenMode) {
  struct Row {
    mode_t mode;
    bool existing;
    bool replace;
    bool placed;
  };
  const std::vector<Row> rows = {
      {0644, false, true, true},  {0400, false, false, true}, {0640, true, true, true},
      {0644, true, false, false},  // a name that is taken stays as it is
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::oct << r.mode << " existing " << r.existing << " replace " << r.replace);
    const std::string target = dir / "out.txt";
    if (r.existing) TTempFolder::Write(target, "old");
    TOutputFile out;
    Begin(out, "new content");
    if (r.placed) {
      ASSERT_TRUE(out.Commit("out.txt", r.mode, r.replace));
    } else {
      EXPECT_FALSE(out.Commit("out.txt", r.mode, r.replace));
      EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(out.Placed(), r.placed);
    EXPECT_TRUE(out.Discard());
    EXPECT_EQ(TTempFolder::Read(target), r.placed ? "new content" : "old");
    if (r.placed) {
      EXPECT_EQ(ModeOf(target), int(r.mode));
    }
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"out.txt"});
    ::chmod(target.c_str(), 0600);
    DeleteFile(target);
  }
}

TEST_P(OutputFileTest, EveryFailingStepFailsTheCommitAndLeavesNothingHalfDone) {
  struct Row {
    TFileCall call;
    bool placed;  // the file already stood under its name
  };
  const std::vector<Row> rows = {
      {TFileCall::Chmod, false},
      {TFileCall::Sync, false},
      {Unnamed() ? TFileCall::Link : TFileCall::Rename, false},
      {TFileCall::SyncFolder, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.call));
    SetFileFaultHook([&](TFileCall call, const std::string&) { return call == r.call ? EIO : 0; });
    TOutputFile out;
    Begin(out, "data");
    EXPECT_FALSE(out.Commit("out.txt", 0644, true));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(out.Placed(), r.placed);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(out.Discard());
    EXPECT_EQ(NamesIn(dir.Path()), r.placed ? std::vector<std::string>{"out.txt"} : std::vector<std::string>{});
    DeleteFile(dir / "out.txt");
  }
}

TEST_P(OutputFileTest, DroppedOutputIsGoneOrNamedWhenItCannotBeRemoved) {
  SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::Delete ? EACCES : 0; });
  TOutputFile out;
  Begin(out, "partial plain text");
  if (Unnamed()) {
    EXPECT_TRUE(out.Discard());  // an unnamed file needs no removal
    EXPECT_TRUE(NamesIn(dir.Path()).empty());
  } else {
    EXPECT_FALSE(out.Discard());
    EXPECT_EQ(out.LeftBehind(), dir / ".quorvane-0.tmp");
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenName"; });

TEST(OutputFile, HiddenFilesOfAnEarlierRunAreReportedAndKept) {
  TTempFolder dir;
  SetUnnamedOutputAllowed(false);
  TTempFolder::Write(dir / ".quorvane-0.tmp", "left by a killed run");
  TOutputFile out;
  ASSERT_TRUE(out.Create(dir.Path()));
  EXPECT_EQ(out.Leftovers, std::vector<std::string>{dir / ".quorvane-0.tmp"});
  ASSERT_TRUE(out.Commit("a", 0600, true));
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-0.tmp"), "left by a killed run");
  SetUnnamedOutputAllowed(true);
}

TEST(OutputFile, NewFileModeFollowsTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    TUmaskScope scope(mask);
    EXPECT_EQ(NewFileMode(), 0666 & ~mask) << std::oct << mask;
  }
}

}  // namespace
