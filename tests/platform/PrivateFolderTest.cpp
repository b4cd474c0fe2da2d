#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// A folder on the way to an output the user did not choose may be shared, as
// /tmp is, when nobody else can take away what is put in it.
TEST(PrivateFolder, WayRulePassesOnlyStickyFoldersOfTheUserOrRoot) {
  struct Row {
    const char* what;
    TFolderFacts facts;
    TFolderDoubt want;
  };
  const Row rows[] = {
      {"root's, sticky, anybody writes", {true, false, 0, 01777, false}, TFolderDoubt::None},
      {"own, sticky, a shared group writes", {true, false, User, 01770, false}, TFolderDoubt::None},
      {"root's, anybody writes, not sticky", {true, false, 0, 0777, false}, TFolderDoubt::OthersWrite},
      {"own, a shared group writes, not sticky", {true, false, User, 0770, false}, TFolderDoubt::GroupWrite},
      {"another user's, sticky", {true, false, Other, 01777, false}, TFolderDoubt::OtherOwner},
      {"another user's, private", {true, false, Other, 0700, false}, TFolderDoubt::OtherOwner},
      {"own, private", {true, false, User, 0700, false}, TFolderDoubt::None},
  };
  for (const Row& r : rows) EXPECT_EQ(WayFolderDoubtOf(r.facts, User), r.want) << r.what;
  // Links: the user's own and root's are followed, another user's never.
  const std::pair<uid_t, TFolderDoubt> links[] = {
      {User, TFolderDoubt::None}, {0, TFolderDoubt::None}, {Other, TFolderDoubt::Link}};
  for (const auto& [owner, want] : links) {
    struct stat st {};
    st.st_mode = S_IFLNK | 0777;
    st.st_uid = owner;
    EXPECT_EQ(WayLinkDoubtOf(st, User), want) << owner;
  }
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

// The system's lists of accounts stand in for a test, and are put back after it.
class TGroupListScope {
public:
  explicit TGroupListScope(TGroupListing listing)
      : previous_(SetGroupLister([listing](gid_t, TGroupListing& out) {
          out = listing;
          return true;
        })) {}
  ~TGroupListScope() { SetGroupLister(previous_); }

private:
  TGroupLister previous_;
};

TEST(PrivateFolder, AGroupListingAnyOtherAccountIsNotTheUsersAlone) {
  constexpr gid_t Group = 500;
  const std::vector<TAccount> accounts = {{"me", User, Group}, {"you", Other, 600}};
  struct Row {
    const char* what;
    TGroupListing listing;
    bool alone;
  };
  const Row rows[] = {
      {"the user's primary group, nobody listed", {{}, accounts}, true},
      {"the user alone in its member list", {{"me"}, accounts}, true},
      {"another account in its member list", {{"me", "you"}, accounts}, false},
      {"another account alone in its member list", {{"you"}, accounts}, false},
      {"a member the system does not know", {{"ghost"}, accounts}, false},
      {"another account's primary group", {{}, {{"me", User, 700}, {"you", Other, Group}}}, false},
      {"the user unknown to the system", {{}, {{"you", Other, 600}}}, false},
  };
  for (const Row& r : rows) {
    TGroupListScope scope(r.listing);
    EXPECT_EQ(GroupOfUserAlone(Group, User), r.alone) << r.what;
  }
  // A folder its group may write in is the user's only when the group is.
  TTempFolder dir;
  const std::string path = dir / "shared";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0770), 0);
  const std::vector<TAccount> self = {{"me", ::geteuid(), 4000000001u}};
  {
    TGroupListScope scope({{"me"}, self});
    EXPECT_EQ(FolderDoubt(path), TFolderDoubt::None);
  }
  TGroupListScope scope({{"me", "you"}, self});
  EXPECT_EQ(FolderDoubt(path), TFolderDoubt::GroupWrite);
  TFolderDoubt doubt = TFolderDoubt::None;
  EXPECT_EQ(OpenOwnFolder(path, doubt), nullptr);
  EXPECT_EQ(doubt, TFolderDoubt::GroupWrite);
}

// A folder that cannot be looked at is no missing folder: it is refused.
TEST(PrivateFolder, AFolderThatCannotBeExaminedIsRefused) {
  TTempFolder dir;
  fs::create_directory_symlink(dir / "b", dir / "a");
  fs::create_directory_symlink(dir / "a", dir / "b");
  const std::string loop = dir / "a/Decrypt";
  const std::string tooLong = dir / (std::string(300, 'n') + "/Decrypt");
  for (const std::string& path : {loop, tooLong}) EXPECT_EQ(FolderDoubt(path), TFolderDoubt::Unexamined) << path;
  TFolderDoubt doubt = TFolderDoubt::None;
  EXPECT_EQ(OpenOwnFolder(loop, doubt), nullptr);
  EXPECT_EQ(doubt, TFolderDoubt::Unexamined);
  EXPECT_EQ(DoubtReason(doubt), "cannot be examined");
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
