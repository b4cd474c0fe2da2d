#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/PinnedEntry.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t User = 1000, Other = 1001;

TEST(PrivateFolder, RuleNamesWhatOthersCouldDoThere) {
  struct Row {
    const char* what;
    TFolderFacts facts;
    uid_t user;
    TFolderDoubt want;
  };
  const Row rows[] = {
      {"missing", {false, false, Other, 0777, false}, User, TFolderDoubt::None},
      {"own, private", {true, false, User, 0700, false}, User, TFolderDoubt::None},
      {"own, others read", {true, false, User, 0755, false}, User, TFolderDoubt::None},
      {"root's", {true, false, 0, 0755, false}, User, TFolderDoubt::None},
      {"a link, even to an own folder", {true, true, User, 0777, false}, User, TFolderDoubt::Link},
      {"another user's, private", {true, false, Other, 0700, false}, User, TFolderDoubt::OtherOwner},
      {"another user's, seen by root", {true, false, Other, 0700, false}, 0, TFolderDoubt::OtherOwner},
      {"own, anybody writes", {true, false, User, 0777, false}, User, TFolderDoubt::OthersWrite},
      {"own, sticky, anybody writes", {true, false, User, 01777, true}, User, TFolderDoubt::OthersWrite},
      {"root's, anybody writes", {true, false, 0, 01777, false}, User, TFolderDoubt::OthersWrite},
      {"own, a shared group writes", {true, false, User, 0770, false}, User, TFolderDoubt::GroupWrite},
      {"own, the user's own group writes", {true, false, User, 0770, true}, User, TFolderDoubt::None},
      {"own, shared group, setgid, no write", {true, false, User, 02750, false}, User, TFolderDoubt::None},
  };
  for (const Row& r : rows) EXPECT_EQ(FolderDoubtOf(r.facts, r.user), r.want) << r.what;
}

// The facts of real folders, made as another local user would make them
// (the tests run as root, so another owner is given with chown).
TEST(PrivateFolder, FactsOfRealFolders) {
  TTempFolder dir;
  const uid_t self = ::geteuid();
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const gid_t sharedGroup = nobody->pw_gid;  // another account's primary group
  ASSERT_NE(sharedGroup, ::getegid());
  struct Row {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    TFolderDoubt want;
  };
  const Row rows[] = {
      {"private", 0700, self, ::getegid(), TFolderDoubt::None},
      {"readable", 0755, self, ::getegid(), TFolderDoubt::None},
      {"open", 0777, self, ::getegid(), TFolderDoubt::OthersWrite},
      {"sticky", 01777, self, ::getegid(), TFolderDoubt::OthersWrite},
      {"theirs", 0700, 12345, ::getegid(), TFolderDoubt::OtherOwner},
      {"group", 0770, self, sharedGroup, TFolderDoubt::GroupWrite},
  };
  for (const Row& r : rows) {
    const std::string path = dir / r.name;
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), r.owner, r.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), r.mode), 0);
    EXPECT_EQ(FolderDoubt(path), r.want) << r.name;
    // Opened for use, the same rule on the open folder: held only when
    // nothing stands against it.
    TFolderDoubt doubt = TFolderDoubt::OtherOwner;
    const std::shared_ptr<TPinnedFolder> held = OpenOwnFolder(path, doubt);
    EXPECT_EQ(doubt, r.want) << r.name;
    EXPECT_EQ(held != nullptr, r.want == TFolderDoubt::None) << r.name;
  }
  EXPECT_EQ(FolderDoubt(dir / "missing"), TFolderDoubt::None);
  EXPECT_EQ(FolderDoubt(dir / "missing/deeper"), TFolderDoubt::None);
  fs::create_directory_symlink(dir / "private", dir / "link");
  EXPECT_EQ(FolderDoubt(dir / "link"), TFolderDoubt::Link);
  fs::create_directory_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(FolderDoubt(dir / "dangling"), TFolderDoubt::Link);
  for (const char* name : {"link", "dangling"}) {
    TFolderDoubt doubt = TFolderDoubt::None;
    EXPECT_EQ(OpenOwnFolder(dir / name, doubt), nullptr) << name;
    EXPECT_EQ(doubt, TFolderDoubt::Link) << name;
  }
  TFolderDoubt doubt = TFolderDoubt::Link;
  EXPECT_EQ(OpenOwnFolder(dir / "missing", doubt), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(doubt, TFolderDoubt::None);

  // Root is no other user: its folder is nobody else's to prepare.
  TFolderFacts facts;
  ASSERT_TRUE(ReadFolderFacts(dir / "readable", 12345, facts));
  EXPECT_EQ(facts.Owner, self);
  EXPECT_EQ(FolderDoubtOf(facts, 12345), self == 0 ? TFolderDoubt::None : TFolderDoubt::OtherOwner);
}

TEST(PrivateFolder, GroupIsTheUsersAloneWhenNoOtherAccountBelongsToIt) {
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t nobodyUser = nobody->pw_uid;
  const gid_t nobodyGroup = nobody->pw_gid;
  // Each of root and nobody has the other's primary group as a group of
  // another account.
  EXPECT_FALSE(GroupOfUserAlone(nobodyGroup, 0));
  EXPECT_FALSE(GroupOfUserAlone(0, nobodyUser));
  EXPECT_TRUE(GroupOfUserAlone(0, 0));
  EXPECT_FALSE(GroupOfUserAlone(4000000000u, 0));  // a group the system cannot name
}

}  // namespace
