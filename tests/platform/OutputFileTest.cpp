#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// What stands under path (links not followed).
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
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
    EXPECT_EQ(out.Placed().Allowed, r.placed);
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
    // Placed: the output as it stands, which a try made again may replace.
    EXPECT_EQ(out.Placed().Allowed, r.placed);
    SetFileFaultHook(nullptr);
    if (r.placed) {
      EXPECT_TRUE(out.Placed().Is(StatOf(dir / "out.txt")));
      // Committed once: a second commit does nothing.
      EXPECT_FALSE(out.Commit("out.txt", 0644, TReplaceable::Nothing()));
    }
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

// What may stand under an output's name.
enum class TStanding { Nothing, File, EmptyFolder, Folder, Link, Fifo };

void MakeStanding(TStanding what, const std::string& path, const std::string& content = "old") {
  switch (what) {
    case TStanding::Nothing: break;
    case TStanding::File:
      TTempFolder::Write(path + ".new", content);
      ASSERT_TRUE(RenameFile(path + ".new", path));
      break;
    case TStanding::EmptyFolder: ASSERT_TRUE(CreateFolder(path)); break;
    case TStanding::Folder:
      ASSERT_TRUE(CreateFolder(path));
      TTempFolder::Write(path + "/keep.txt", "keep");
      break;
    case TStanding::Link: ASSERT_EQ(::symlink("aim", path.c_str()), 0); break;
    case TStanding::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
  }
}

// What stands under path, to compare: its kind and inode, and what a file,
// folder or link holds.
std::string Standing(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  std::string s = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_ino);
  if (S_ISREG(st.st_mode)) s += " " + TTempFolder::Read(path);
  if (S_ISDIR(st.st_mode))
    for (const std::string& name : NamesIn(path)) s += " " + name + "=" + TTempFolder::Read(path + "/" + name);
  if (S_ISLNK(st.st_mode)) s += " " + std::filesystem::read_symlink(path).string();
  return s;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Only the one regular file the user agreed to replace is ever replaced,
// with names swapped in one step or, where they cannot be, renamed: a
// folder, a link or a FIFO under the name stays where it is, and a hidden
// name never holds anything but the output (or the agreed file on its way
// out). Whether the output is placed is what the disk shows.
TEST_P(OutputFileTest, OnlyTheAgreedRegularFileIsEverReplaced) {
  struct Row {
    const char* what;
    TStanding standing;
    bool agreed;   // the user agreed to replace what stood there
    bool swapped;  // another file took its place after that
  };
  const std::vector<Row> rows = {
      {"nothing", TStanding::Nothing, false, false},
      {"the agreed file", TStanding::File, true, false},
      {"a file not agreed to", TStanding::File, false, false},
      {"another file in place of the agreed one", TStanding::File, true, true},
      {"an empty folder", TStanding::EmptyFolder, false, false},
      {"an empty folder, agreed", TStanding::EmptyFolder, true, false},
      {"a folder", TStanding::Folder, false, false},
      {"a folder, agreed", TStanding::Folder, true, false},
      {"a link", TStanding::Link, false, false},
      {"a link, agreed", TStanding::Link, true, false},
      {"a FIFO", TStanding::Fifo, false, false},
      {"a FIFO, agreed", TStanding::Fifo, true, false},
  };
  const std::string target = dir / "out.txt";
  for (const bool swapping : {true, false}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.what << (swapping ? "" : ", without swapping names"));
      MakeStanding(r.standing, target);
      const TReplaceable replace = r.agreed ? Agreed(target) : TReplaceable::Nothing();
      if (r.swapped) MakeStanding(TStanding::File, target, "theirs");
      const std::string before = Standing(target);
      const bool placed = r.standing == TStanding::Nothing || (r.standing == TStanding::File && r.agreed && !r.swapped);
      TOutputFile out;
      Begin(out, "new content");
      struct stat mine {};
      ASSERT_EQ(::fstat(out.File.Fd(), &mine), 0);
      // At every step: hidden names hold the output, or the agreed file on
      // its way out, and nothing else.
      std::vector<std::string> strays;
      SetFileFaultHook([&](TFileCall call, const std::string&) {
        for (const std::string& name : NamesIn(dir.Path())) {
          struct stat st {};
          if (name.starts_with(".quorvane-") &&
              !(::lstat((dir / name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                (st.st_ino == mine.st_ino || (replace.Allowed && st.st_ino == replace.Inode))))
            strays.push_back(name);
        }
        return call == TFileCall::Exchange && !swapping ? EINVAL : 0;
      });
      const bool committed = out.Commit("out.txt", 0644, replace);
      const int error = errno;
      SetFileFaultHook(nullptr);
      EXPECT_EQ(committed, placed);
      EXPECT_EQ(out.Placed().Allowed, InodeOf(target) == mine.st_ino) << "placed as the disk shows";
      if (placed) {
        EXPECT_EQ(TTempFolder::Read(target), "new content");
      } else {
        EXPECT_EQ(error, EEXIST);
        ASSERT_NE(out.Found(), nullptr);
        EXPECT_EQ(out.Found()->st_ino, InodeOf(target));
        EXPECT_EQ(Standing(target), before);
      }
      EXPECT_TRUE(out.Discard());
      EXPECT_TRUE(strays.empty()) << testing::PrintToString(strays);
      EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"out.txt"});
      std::filesystem::remove_all(target);
    }
  }
}

// Something else may take the name between the look at the agreed file and
// the swap: it gets its name back. Where the names cannot be swapped, the
// rename leaves a folder where it is. When giving the name back fails, the
// output stands under the name, counts as placed, and what came out is told as
// what it is: another program's file, moved out of the program's names where
// it can be ("out.txt.displaced"), and never offered to a later output of
// this process as a leftover where it cannot.
TEST_P(OutputFileTest, WhatTakesTheNameAtTheSwapGoesBack) {
  struct Row {
    const char* what;
    TStanding comes;  // takes the agreed file's place just before the swap
    int swapFails;    // the error of the swap (EINVAL: names cannot be swapped here)
    int backFails;    // the error of the swap back
    bool moveFails;   // and of moving it out of the program's names
  };
  const std::vector<Row> rows = {
      {"a file", TStanding::File, 0, 0, false},
      {"a folder", TStanding::Folder, 0, 0, false},
      {"a link", TStanding::Link, 0, 0, false},
      {"a FIFO", TStanding::Fifo, 0, 0, false},
      {"a folder, without swapping names", TStanding::Folder, EINVAL, 0, false},
      {"a file, and the swap back fails", TStanding::File, 0, EIO, false},
      {"a file, and the swap back and the move fail", TStanding::File, 0, EIO, true},
  };
  const std::string target = dir / "out.txt";
  const std::string hidden = dir / ".quorvane-0.tmp";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TTempFolder::Write(target, "old");
    const TReplaceable replace = Agreed(target);
    TOutputFile out;
    Begin(out, "new content");
    int exchanges = 0;
    std::string came;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Rename && name.ends_with(".displaced")) return r.moveFails ? EIO : 0;
      if (call != TFileCall::Exchange) return 0;
      if (++exchanges > 1) return r.backFails;
      std::filesystem::remove(target);
      MakeStanding(r.comes, target, "theirs");
      came = Standing(target);
      return r.swapFails;
    });
    const bool committed = out.Commit("out.txt", 0644, replace);
    const int error = errno;
    SetFileFaultHook(nullptr);
    EXPECT_FALSE(committed);
    ASSERT_FALSE(came.empty()) << "the swap was never tried";
    if (!r.backFails) {
      EXPECT_EQ(error, r.swapFails ? EISDIR : EEXIST);
      EXPECT_FALSE(out.Placed().Allowed);
      EXPECT_EQ(Standing(target), came);
      EXPECT_TRUE(out.Discard());
      EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"out.txt"});
    } else {
      EXPECT_EQ(error, r.backFails);
      EXPECT_TRUE(out.Placed().Is(StatOf(target)));
      EXPECT_EQ(TTempFolder::Read(target), "new content");
      EXPECT_EQ(StatOf(target).st_nlink, 1u) << "the output got a second name";
      EXPECT_FALSE(out.Discard());
      const std::string now = r.moveFails ? hidden : target + ".displaced";
      EXPECT_EQ(out.LeftBehind(), now);
      EXPECT_EQ(out.DisplacedFrom(), target);
      EXPECT_EQ(TTempFolder::Read(now), "theirs");
      std::vector<std::string> names = {NameOfPath(now), "out.txt"};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(NamesIn(dir.Path()), names);
      TOutputFile later;
      ASSERT_TRUE(later.Create(dir.Path()));
      EXPECT_TRUE(later.Leftovers.empty()) << "another program's file offered as a leftover";
      EXPECT_TRUE(later.Discard());
      std::filesystem::remove(now);
    }
    std::filesystem::remove_all(target);
  }
}

// A file deleted after the user agreed to replace it, and written again
// under its name, can get the freed inode number: its change time tells it
// from the file agreed to, and it is not replaced.
TEST_P(OutputFileTest, AFileWrittenAgainUnderTheAgreedNameIsNotReplaced) {
  struct Row {
    const char* what;
    bool writtenAgain;  // deleted and written again before the commit
    bool reused;        // and it got the agreed file's inode number
  };
  const std::vector<Row> rows = {
      {"the agreed file", false, false},
      {"written again", true, false},
      {"written again with the same inode number", true, true},
  };
  const std::string target = dir / "out.txt";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TTempFolder::Write(target, "old");
    TReplaceable replace = Agreed(target);
    if (r.writtenAgain) {
      ASSERT_TRUE(DeleteFile(target));
      TTempFolder::Write(target, "theirs");
    }
    if (r.reused) {
      // As the file system gives the new file the freed number: the agreed
      // file looked like this one, changed at another time.
      struct stat st {};
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      st.st_ctim.tv_sec -= 1;
      replace = TReplaceable::FileOf(st);
    }
    TOutputFile out;
    Begin(out, "new content");
    EXPECT_EQ(out.Commit("out.txt", 0644, replace), !r.writtenAgain);
    EXPECT_EQ(TTempFolder::Read(target), r.writtenAgain ? "theirs" : "new content");
    EXPECT_TRUE(out.Discard());
    DeleteFile(target);
  }
}

// Hidden files that earlier runs left are named by every output made in
// their folder, whichever way it is written, so that one dropped before its
// turn loses nothing; so are those met later in the way of a hidden name.
// They are kept as they are.
TEST_P(OutputFileTest, HiddenFilesOfAnEarlierRunAreNamedByEveryOutput) {
  TTempFolder::Write(dir / ".quorvane-0.tmp", "left by a killed run");
  // Further up the numbers, past the first free name, and names that only
  // look like them.
  TTempFolder::Write(dir / ".quorvane-7.tmp", "left as well");
  TTempFolder::Write(dir / ".quorvane-x.tmp", "not ours");
  TTempFolder::Write(dir / ".quorvane-7.tmp~", "not ours");
  TTempFolder::Write(dir / "r", "replaced");
  const auto sorted = [](const std::vector<TLeftover>& leftovers) {
    std::vector<std::string> names;
    for (const TLeftover& l : leftovers) names.push_back(l.Path);
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> early = {dir / ".quorvane-0.tmp", dir / ".quorvane-7.tmp"};
  TOutputFile dropped;
  ASSERT_TRUE(dropped.Create(dir.Path()));
  EXPECT_EQ(sorted(dropped.Leftovers), early);
  EXPECT_TRUE(dropped.Discard());
  // One left after the folder was looked through, in the way of the hidden
  // name that the next output takes (as it is made, or, unnamed, as it
  // replaces a file).
  TTempFolder::Write(dir / ".quorvane-1.tmp", "left later");
  TOutputFile out;
  ASSERT_TRUE(out.Create(dir.Path()));
  const std::vector<std::string> met = sorted(out.Leftovers);
  for (const std::string& name : early)
    EXPECT_EQ(std::count(met.begin(), met.end(), name), 1) << name << " lost with the dropped output";
  ASSERT_TRUE(WriteExactly(out.File, "new", 3));
  ASSERT_TRUE(out.Commit("r", 0600, Agreed(dir / "r")));
  std::vector<std::string> all = {dir / ".quorvane-0.tmp", dir / ".quorvane-1.tmp", dir / ".quorvane-7.tmp"};
  EXPECT_EQ(sorted(out.Leftovers), all);
  EXPECT_TRUE(out.Discard());
  TOutputFile later;
  ASSERT_TRUE(later.Create(dir.Path()));
  EXPECT_EQ(sorted(later.Leftovers), all);
  EXPECT_TRUE(later.Discard());
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-0.tmp"), "left by a killed run");
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-1.tmp"), "left later");
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-7.tmp"), "left as well");
  EXPECT_EQ(TTempFolder::Read(dir / "r"), "new");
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
  EXPECT_FALSE(out.Placed().Allowed);
  EXPECT_EQ(batch.Count(), 0u);
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(out.Discard());
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"r"});
  EXPECT_EQ(TTempFolder::Read(dir / "r"), "old");
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenName"; });

}  // namespace
