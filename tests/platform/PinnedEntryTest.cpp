// This program opens files through its own openat below, so a test can act
// between a check by name and the open that follows it; no fortified inline
// openat may stand in its way.
#undef _FORTIFY_SOURCE
#include "platform/PinnedEntry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"

namespace {
// Run once, just before the next open of an entry named BeforeOpenName.
// Plain pointers: openat may be called before any constructor has run.
const char* BeforeOpenName = nullptr;
std::function<void()>* BeforeOpen = nullptr;
}  // namespace

extern "C" int openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (BeforeOpen && BeforeOpenName && std::strcmp(name, BeforeOpenName) == 0) {
    std::function<void()>* run = BeforeOpen;
    BeforeOpen = nullptr;
    (*run)();
  }
  return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

namespace {

// Only a single name that stays in its folder is taken as a step below it.
TEST(PinnedEntry, ASoundNameStaysInItsFolder) {
  const struct {
    std::string name;
    bool sound;
  } cases[] = {{"a", true},     {"...", true},  {".a", true},   {"", false},
               {".", false},    {"..", false},  {"a/b", false}, {std::string("a\0b", 3), false}};
  for (const auto& c : cases) EXPECT_EQ(SoundName(c.name), c.sound) << c.name;
}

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

// Another file put under the name after the look by name, before the open:
// the file opened is compared with the one pinned and refused.
TEST(PinnedEntry, AFileSwappedInBetweenTheLookAndTheOpenIsRefused) {
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "for writing" : "for reading");
    TTempFolder dir;
    const std::string path = dir / "pinned";
    TTempFolder::Write(path, "pinned");
    TPinnedEntry pinned;
    ASSERT_TRUE(pinned.Open(path));
    TTempFolder::Write(dir / "victim", "keep me");
    std::function<void()> swap = [&] { ASSERT_EQ(::rename((dir / "victim").c_str(), path.c_str()), 0); };
    BeforeOpenName = "pinned";
    BeforeOpen = &swap;
    errno = 0;
    TFile file = writing ? pinned.OpenForWriting(0) : pinned.OpenForReading();
    const bool reached = BeforeOpen == nullptr;
    BeforeOpen = nullptr;
    ASSERT_TRUE(reached);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(TTempFolder::Read(path), "keep me");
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

TEST(PinnedEntry, BeneathTheBaseNoComponentIsFollowed) {
  // base/a/b/c, with a link to an outside folder put in place of each
  // component in turn; the base itself may be reached through a link.
  struct Row {
    const char* linked;  // the component that is a link, or "" for none
    bool opens;          // base/a/b/c
    bool opensAb;        // base/a/b
  };
  for (const Row& r : {Row{"", true, true}, Row{"a", false, false}, Row{"a/b", false, false}, Row{"a/b/c", false, true}}) {
    SCOPED_TRACE(r.linked);
    TTempFolder dir;
    for (const char* d : {"real", "real/a", "real/a/b", "real/a/b/c", "outside", "outside/c"}) ::mkdir((dir / d).c_str(), 0700);
    ASSERT_EQ(::symlink("real", (dir / "base").c_str()), 0);
    if (*r.linked) {
      const std::string part = dir / "real/" + r.linked;
      ASSERT_EQ(::rename(part.c_str(), (part + ".orig").c_str()), 0);
      ASSERT_EQ(::symlink((dir / "outside").c_str(), part.c_str()), 0);
    }
    for (const bool create : {false, true}) {
      std::vector<std::string> created;
      errno = 0;
      const int fd = OpenFolderBeneath(dir / "base", {"a", "b", "c", "new"}, 3 + create, create, &created);
      EXPECT_EQ(fd >= 0, r.opens);
      if (fd >= 0) ::close(fd);
      else EXPECT_EQ(errno, ELOOP);
      EXPECT_EQ(created, r.opens && create ? std::vector<std::string>{dir / "base/a/b/c/new"} : std::vector<std::string>{});
    }
    EXPECT_EQ(NamesIn(dir / "outside"), std::vector<std::string>{"c"});
    EXPECT_EQ(TPinnedFolder::Open(dir / "base", {"a", "b"}) != nullptr, r.opensAb);
  }
  // A part is one name that stays in its folder.
  for (const std::string part : {"", ".", "..", "a/b"}) {
    TTempFolder dir;
    errno = 0;
    EXPECT_LT(OpenFolderBeneath(dir.Path(), {part}, 1, true, nullptr), 0) << part;
    EXPECT_EQ(errno, EINVAL) << part;
  }
}

// From "/" the way to a base follows the links its Follow agrees to, and
// tells its check every folder it did not make; a loop of links ends.
TEST(PinnedEntry, AWayFromTheRootFollowsOnlyTheLinksItIsAllowedTo) {
  TTempFolder dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("real/../real", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir / "loop2").c_str()), 0);
  std::vector<std::string> links, checked, created;
  TBeneathWay way;
  way.Create = true;
  way.Created = &created;
  bool follow = true;
  way.Follow = [&](const struct stat& st, const std::string& path) {
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
    links.push_back(path);
    return follow;
  };
  way.Check = [&](int, const std::string& path) {
    checked.push_back(path);
    return path != dir / "real/refused";
  };
  const int fd = OpenFolderBeneath(dir / "link/made", {"below"}, 1, way);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "real/made/below"));
  EXPECT_EQ(links, std::vector<std::string>{dir / "link"});
  // Made folders need no check; on the way to the base they are named as reached.
  EXPECT_EQ(checked.back(), dir / "real");
  EXPECT_EQ(created, (std::vector<std::string>{dir / "real/made", dir / "link/made/below"}));
  struct Row {
    std::string base;
    bool follow;
    int error;
  };
  const Row rows[] = {{dir / "link", false, EPERM}, {dir / "loop1", true, ELOOP}, {dir / "refused", true, EPERM},
                      {dir / "link/refused", true, EPERM}, {"relative", true, EINVAL}};
  ASSERT_EQ(::mkdir((dir / "real/refused").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("real/refused", (dir / "refused").c_str()), 0);
  for (const Row& r : rows) {
    follow = r.follow;
    errno = 0;
    EXPECT_LT(OpenFolderBeneath(r.base, {}, 0, way), 0) << r.base;
    EXPECT_EQ(errno, r.error) << r.base;
  }
}

TEST(PinnedEntry, AnEntryThatIsNoLongerTheOneSeenIsNotPinned) {
  TTempFolder dir;
  TTempFolder::Write(dir / "f", "seen");
  struct stat seen {};
  ASSERT_EQ(::lstat((dir / "f").c_str(), &seen), 0);
  const auto folder = TPinnedFolder::Open(dir.Path());
  ASSERT_NE(folder, nullptr);
  TPinnedEntry pinned;
  ASSERT_TRUE(pinned.Open(folder, "f", seen.st_dev, seen.st_ino));
  pinned.Close();
  // Swapped for another file with the same name since it was seen.
  TTempFolder::Write(dir / "other", "another file");
  ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "f").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(pinned.Open(folder, "f", seen.st_dev, seen.st_ino));
  EXPECT_EQ(errno, ESTALE);
  EXPECT_TRUE(pinned.Open(folder, "f"));  // without an identity, whatever is there
}

}  // namespace
