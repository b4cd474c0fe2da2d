#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"

namespace {

// The file under path as the user agreed to replace it; nothing when there
// is none.
TReplaceable Agreed(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? TReplaceable::FileOf(st) : TReplaceable::Nothing();
}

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
    bool replace;  // the existing file was agreed to
    bool placed;
    mode_t given;  // the mode it gets
  };
  const std::vector<Row> rows = {
      {0644, false, true, true, 0644},  {0400, false, false, true, 0400}, {0640, true, true, true, 0640},
      {0644, true, false, false, 0644},  // a name that is taken stays as it is
      // Never setuid, setgid or sticky, whatever the caller asks.
      {04755, false, false, true, 0755}, {07750, true, true, true, 0750},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::oct << r.mode << " existing " << r.existing << " replace " << r.replace);
    const std::string target = dir / "out.txt";
    if (r.existing) TTempFolder::Write(target, "old");
    TOutputFile out;
    Begin(out, "new content");
    const TReplaceable replace = r.replace ? Agreed(target) : TReplaceable::Nothing();
    if (r.placed) {
      ASSERT_TRUE(out.Commit("out.txt", r.mode, replace));
    } else {
      EXPECT_FALSE(out.Commit("out.txt", r.mode, replace));
      EXPECT_EQ(errno, EEXIST);
      ASSERT_NE(out.Found(), nullptr);
      EXPECT_EQ(out.Found()->st_size, 3);
    }
    EXPECT_EQ(out.Placed(), r.placed);
    EXPECT_TRUE(out.Discard());
    EXPECT_EQ(TTempFolder::Read(target), r.placed ? "new content" : "old");
    if (r.placed) {
      EXPECT_EQ(ModeOf(target), int(r.given));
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
    EXPECT_FALSE(out.Commit("out.txt", 0644, TReplaceable::Nothing()));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(out.Placed(), r.placed);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(out.Discard());
    EXPECT_EQ(NamesIn(dir.Path()), r.placed ? std::vector<std::string>{"out.txt"} : std::vector<std::string>{});
    DeleteFile(dir / "out.txt");
  }
}

// Between the look at a target and the commit another process may put a
// file under its name, or swap the file the user agreed to replace for
// another: the commit then replaces nothing, names what stands there
// (EEXIST, Found), and the output leaves nothing behind when dropped. The
// fault seam runs the other process's step at the chosen call.
TEST_P(OutputFileTest, ANameTakenAfterTheLookIsNeverReplaced) {
  struct Row {
    const char* what;
    bool existing;     // "old" stood there when the user was asked
    bool agreed;       // and the user agreed to replace it
    TFileCall at;      // where the other process acts
    bool swap;         // it puts a new file in place of the existing one
    bool placed;
  };
  const TFileCall naming = Unnamed() ? TFileCall::Link : TFileCall::Rename;
  const std::vector<Row> rows = {
      {"appears before the name is taken", false, false, naming, false, false},
      {"appears while the mode is set", false, false, TFileCall::Chmod, false, false},
      {"the agreed file is swapped", true, true, TFileCall::Chmod, true, false},
      {"the agreed file is swapped at the rename", true, true, TFileCall::Rename, true, false},
      {"the agreed file is still there", true, true, TFileCall::Chmod, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string target = dir / "out.txt";
    if (r.existing) TTempFolder::Write(target, "old");
    const TReplaceable replace = r.agreed ? Agreed(target) : TReplaceable::Nothing();
    bool acted = false;
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      if (call == r.at && !acted) {
        acted = true;
        if (r.swap) {
          TTempFolder::Write(dir / "theirs", "theirs");
          RenameFile(dir / "theirs", target);
        } else if (!r.existing) {
          TTempFolder::Write(target, "theirs");
        }
      }
      return 0;
    });
    TOutputFile out;
    Begin(out, "new content");
    struct stat theirs {};
    const bool committed = out.Commit("out.txt", 0644, replace);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(acted);
    EXPECT_EQ(committed, r.placed);
    if (!r.placed) {
      EXPECT_EQ(errno, EEXIST);
      ASSERT_EQ(::lstat(target.c_str(), &theirs), 0);
      ASSERT_NE(out.Found(), nullptr);
      EXPECT_EQ(out.Found()->st_ino, theirs.st_ino);
    }
    EXPECT_TRUE(out.Discard());
    EXPECT_EQ(TTempFolder::Read(target), r.placed ? "new content" : r.existing && !r.swap ? "old" : "theirs");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"out.txt"}) << "nothing left behind";
    DeleteFile(target);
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

// Writes content as name into folder and commits it into batch.
void PutBatched(TSyncBatch& batch, const std::string& folder, const std::string& name, const std::string& content) {
  TOutputFile out;
  ASSERT_TRUE(out.Create(folder));
  ASSERT_TRUE(WriteExactly(out.File, content.data(), content.size()));
  ASSERT_TRUE(out.Commit(name, 0644, Agreed(folder + "/" + name), batch));
  EXPECT_TRUE(out.Discard());
}

TEST_P(OutputFileTest, BatchedOutputsAreSyncedTogetherAndAFailedSyncFailsWhatItCovers) {
  struct Row {
    const char* what;
    TFileCall call;      // fails at the batch's sync; Create: nothing fails
    std::string folder;  // "" any
    bool failA, failB;   // the entries of folder A and of folder B fail
    bool withdrawn;      // new names taken back
  };
  const std::string a = dir / "A", b = dir / "B";
  const std::vector<Row> rows = {
      {"clean", TFileCall::Create, "", false, false, false},
      {"content", TFileCall::Sync, "", true, true, true},
      {"folder A", TFileCall::SyncFolder, a, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(CreateFolder(a) && CreateFolder(b));
    TTempFolder::Write(a + "/r", "old");
    int syncs = 0, folderSyncs = 0;
    bool atSync = false;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      syncs += call == TFileCall::Sync;
      folderSyncs += call == TFileCall::SyncFolder;
      return atSync && call == r.call && (r.folder.empty() || name == r.folder) ? EIO : 0;
    });
    TSyncBatch batch;
    PutBatched(batch, a, "a", "new a");
    PutBatched(batch, a, "r", "new r");
    PutBatched(batch, b, "b", "new b");
    // Each stands under its name at once; only the one that replaced a file
    // was synced before it did.
    EXPECT_EQ(batch.Count(), 3u);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(folderSyncs, 0);
    EXPECT_EQ(TTempFolder::Read(a + "/a"), "new a");
    EXPECT_EQ(TTempFolder::Read(a + "/r"), "new r");
    EXPECT_EQ(TTempFolder::Read(b + "/b"), "new b");

    atSync = true;
    std::vector<TSyncBatch::TFailure> failures;
    EXPECT_EQ(batch.Sync(failures), !r.failA && !r.failB);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(syncs, 2) << "one syncfs for the one file system";
    EXPECT_EQ(folderSyncs, r.call == TFileCall::Sync ? 0 : 2);
    std::vector<size_t> failed, withdrawn;
    for (const TSyncBatch::TFailure& f : failures) {
      EXPECT_EQ(f.Error, EIO);
      failed.push_back(f.Entry);
      if (f.Withdrawn) withdrawn.push_back(f.Entry);
    }
    std::vector<size_t> expected;
    if (r.failA) expected = {0, 1};
    if (r.failB) expected.push_back(2);
    EXPECT_EQ(failed, expected);
    // The file that replaced another was on disk before it did: it stays.
    const std::vector<size_t> taken = r.withdrawn ? std::vector<size_t>{0, 2} : std::vector<size_t>{};
    EXPECT_EQ(withdrawn, taken);
    EXPECT_EQ(FileExists(a + "/a"), !r.withdrawn);
    EXPECT_EQ(FileExists(b + "/b"), !r.withdrawn);
    EXPECT_EQ(TTempFolder::Read(a + "/r"), "new r");
    EXPECT_EQ(batch.Count(), 0u);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
  }
}

TEST_P(OutputFileTest, ABatchedNewNameIsNeverTakenFromAnotherFile) {
  TSyncBatch batch;
  PutBatched(batch, dir.Path(), "a", "mine");
  // Something else took the name before the sync failed: it is left alone.
  TTempFolder::Write(dir / "other", "theirs");
  ASSERT_TRUE(RenameFile(dir / "other", dir / "a"));
  SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::Sync ? EIO : 0; });
  std::vector<TSyncBatch::TFailure> failures;
  EXPECT_FALSE(batch.Sync(failures));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(failures[0].Withdrawn);
  EXPECT_EQ(TTempFolder::Read(dir / "a"), "theirs");
}

TEST_P(OutputFileTest, ABatchedFileReplacesNothingWhenItsOwnSyncFails) {
  TTempFolder::Write(dir / "r", "old");
  SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::Sync ? EIO : 0; });
  TSyncBatch batch;
  TOutputFile out;
  ASSERT_TRUE(out.Create(dir.Path()));
  ASSERT_TRUE(WriteExactly(out.File, "new", 3));
  EXPECT_FALSE(out.Commit("r", 0644, Agreed(dir / "r"), batch));
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(out.Placed());
  EXPECT_EQ(batch.Count(), 0u);
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(out.Discard());
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"r"});
  EXPECT_EQ(TTempFolder::Read(dir / "r"), "old");
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenName"; });

TEST(OutputFile, HiddenFilesOfAnEarlierRunAreReportedAndKept) {
  TTempFolder dir;
  SetUnnamedOutputAllowed(false);
  TTempFolder::Write(dir / ".quorvane-0.tmp", "left by a killed run");
  // Further up the numbers, past the first free name, and names that only
  // look like them.
  TTempFolder::Write(dir / ".quorvane-7.tmp", "left as well");
  TTempFolder::Write(dir / ".quorvane-x.tmp", "not ours");
  TTempFolder::Write(dir / ".quorvane-7.tmp~", "not ours");
  TOutputFile out;
  ASSERT_TRUE(out.Create(dir.Path()));
  EXPECT_EQ(out.Leftovers, (std::vector<std::string>{dir / ".quorvane-0.tmp", dir / ".quorvane-7.tmp"}));
  // A second output in the same folder finds only what is in its way.
  TOutputFile second;
  ASSERT_TRUE(second.Create(dir.Path()));
  EXPECT_EQ(second.Leftovers, std::vector<std::string>{dir / ".quorvane-0.tmp"});
  ASSERT_TRUE(out.Commit("a", 0600, TReplaceable::Nothing()));
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-0.tmp"), "left by a killed run");
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-7.tmp"), "left as well");
  SetUnnamedOutputAllowed(true);
}

TEST(OutputFile, NewFileModeFollowsTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    TUmaskScope scope(mask);
    EXPECT_EQ(NewFileMode(), 0666 & ~mask) << std::oct << mask;
  }
}

}  // namespace
