#include "platform/PinnedEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"

namespace {

TEST(PinnedEntry, AStepOnAnEntrySwappedInUnderTheNameIsRefused) {
  struct Row {
    const char* step;
    std::function<bool(TPinnedEntry&)> run;
  };
  const std::vector<Row> rows = {
      {"make writable", [](TPinnedEntry& p) { return p.AddOwnerWrite(); }},
      {"open for writing", [](TPinnedEntry& p) { return p.OpenForWriting(0).IsOpen(); }},
      {"rename", [](TPinnedEntry& p) { return p.Rename("other"); }},
      {"remove", [](TPinnedEntry& p) { return p.Remove(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    TTempFolder dir;
    const std::string path = dir / "wiped";
    TTempFolder::Write(path, "to be wiped");
    ::chmod(path.c_str(), 0444);
    TPinnedEntry pinned;
    ASSERT_TRUE(pinned.Open(path));
    // Someone with write access to the folder puts another file there.
    TTempFolder::Write(dir / "victim", "keep me");
    ::chmod((dir / "victim").c_str(), 0444);
    ASSERT_EQ(::rename((dir / "victim").c_str(), path.c_str()), 0);
    errno = 0;
    EXPECT_FALSE(r.run(pinned));
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(TTempFolder::Read(path), "keep me");
    EXPECT_EQ(ModeOf(path), 0444);
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"wiped"});
  }
}

TEST(PinnedEntry, StepsOnTheEntryItself) {
  TTempFolder dir;
  const std::string path = dir / "f";
  TTempFolder::Write(path, "abc");
  ::chmod(path.c_str(), 0444);
  TPinnedEntry pinned;
  ASSERT_TRUE(pinned.Open(path));
  EXPECT_EQ(pinned.Folder(), dir.Path() + "/");
  ASSERT_TRUE(pinned.AddOwnerWrite());
  EXPECT_EQ(ModeOf(path), 0644);
  TFile file = pinned.OpenForWriting(0);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(WriteExactly(file, "xyz", 3));
  ASSERT_TRUE(file.Close());
  TTempFolder::Write(dir / "taken", "");
  EXPECT_FALSE(pinned.Rename("taken"));  // never replaces
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(pinned.Rename("g"));
  EXPECT_EQ(pinned.Path(), dir / "g");
  EXPECT_EQ(TTempFolder::Read(dir / "g"), "xyz");
  ASSERT_TRUE(pinned.Remove());
  EXPECT_TRUE(pinned.SyncFolder());
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"taken"});
}

TEST(PinnedEntry, LinksAreNeverFollowed) {
  TTempFolder dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
  TTempFolder::Write(dir / "real/f", "content");
  ASSERT_EQ(::symlink("real", (dir / "linked").c_str()), 0);
  ASSERT_EQ(::symlink("real/f", (dir / "filelink").c_str()), 0);
  TPinnedEntry pinned;
  EXPECT_FALSE(pinned.Open(dir / "linked/f"));  // the folder is reached through a link
  ASSERT_TRUE(pinned.Open(dir / "filelink"));   // the link itself is pinned
  EXPECT_FALSE(pinned.OpenForWriting(0).IsOpen());
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(pinned.AddOwnerWrite());
  ASSERT_TRUE(pinned.Remove());  // removing a link leaves its target
  EXPECT_EQ(TTempFolder::Read(dir / "real/f"), "content");
}

TEST(PinnedEntry, EntriesOfOneOpenFolderAreChangedThereAndSyncedTogether) {
  TTempFolder dir;
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
  for (const char* name : {"a", "b"}) TTempFolder::Write(dir / "d/" + name, name);
  ASSERT_EQ(::symlink("d", (dir / "linked").c_str()), 0);
  EXPECT_EQ(TPinnedFolder::Open(dir / "linked"), nullptr);  // never through a link
  const std::shared_ptr<TPinnedFolder> folder = TPinnedFolder::Open(dir / "d/");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Path(), dir / "d/");
  TPinnedEntry a, b;
  ASSERT_TRUE(a.Open(folder, "a"));
  ASSERT_TRUE(b.Open(folder, "b"));
  EXPECT_FALSE(TPinnedEntry().Open(folder, "../d/a"));  // a name, not a path
  // The folder is held by identity: moved away, its entries are still the ones changed.
  ASSERT_EQ(::rename((dir / "d").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
  TTempFolder::Write(dir / "d/a", "another a");
  ASSERT_TRUE(a.Rename("x"));
  ASSERT_TRUE(b.Remove());
  EXPECT_EQ(NamesIn(dir / "moved"), std::vector<std::string>{"x"});
  EXPECT_EQ(TTempFolder::Read(dir / "d/a"), "another a");
  std::vector<std::string> synced;
  SetFileFaultHook([&](TFileCall call, const std::string& name) {
    if (call == TFileCall::SyncFolder) synced.push_back(name);
    return 0;
  });
  EXPECT_TRUE(folder->Sync());
  SetFileFaultHook(nullptr);
  EXPECT_EQ(synced, std::vector<std::string>{dir / "d/"});  // named as it was opened
}

}  // namespace
