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

#include "platform/Files.h"
#include "platform/PinnedEntry.h"
#include "tests/platform/OtherUser.h"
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
      {"own, private, its list lets another write", {true, false, User, 0700, false, true}, User,
       TFolderDoubt::ListWrite},
      {"own, private, its default list names another", {true, false, User, 0700, false, false, true}, User,
       TFolderDoubt::DefaultList},
      {"another user's, its list lets another write", {true, false, Other, 0700, false, true}, User,
       TFolderDoubt::OtherOwner},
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
      {"root's, sticky, its list lets another write", {true, false, 0, 01755, false, true}, TFolderDoubt::None},
      {"own, its list lets another write, not sticky", {true, false, User, 0755, false, true},
       TFolderDoubt::ListWrite},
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

// What the system's access control lists let others do counts as the mode
// does, read through the library from lists set through it: a named user
// (not the user nor root) or a named group with other members that may
// write, as far as the list's mask lets it. A folder proposed for decrypted
// files is held to its default list too, which everything made in it
// inherits whatever the umask; a way or a file is not.
TEST(PrivateFolder, AccessControlListsCountAsTheModeDoes) {
  TTempFolder dir;
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const gid_t sharedGroup = nobody->pw_gid;  // another account's primary group
  const std::string shared = std::to_string(sharedGroup);
  constexpr TFolderDoubt None = TFolderDoubt::None, Write = TFolderDoubt::ListWrite,
                         Inherit = TFolderDoubt::DefaultList, Group = TFolderDoubt::GroupWrite;
  struct Row {
    const char* name;
    mode_t mode;             // before the lists: its special bits stay
    bool sharedOwningGroup;  // the folder's group has other members
    std::string access;      // empty: the mode alone
    std::string inherited;   // its default list; empty: none
    TFolderDoubt proposed;   // FolderDoubt and OpenOwnFolder
    TFolderDoubt way;        // WayFolderDoubt
    TFolderDoubt held;       // OpenFileDoubt (a key file, the settings file)
  };
  const Row rows[] = {
      {"a named user may write", 0700, false, "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x", "", Write, Write, Write},
      {"a named user may read", 0700, false, "u::rwx,u:12345:r-x,g::r-x,m::r-x,o::r-x", "", None, None, None},
      {"the mask keeps a named user from writing", 0700, false, "u::rwx,u:12345:rwx,g::r-x,m::r-x,o::r-x", "", None,
       None, None},
      {"a named group with another member may write", 0700, false, "u::rwx,g::r-x,g:" + shared + ":-w-,m::rwx,o::---",
       "", Write, Write, Write},
      {"sticky, a named user may write", 01700, false, "u::rwx,u:12345:rwx,g::---,m::rwx,o::---", "", Write, None,
       Write},
      {"the mask lets only the user, named, write", 0700, true, "u::rwx,u:0:rwx,g::r-x,m::rwx,o::---", "", None, None,
       None},
      {"the shared owning group may write under the mask", 0700, true, "u::rwx,u:0:rwx,g::rwx,m::rwx,o::---", "", Group,
       Group, Group},
      {"the default list names another user", 0700, false, "", "u::rwx,u:12345:r--,g::---,m::r--,o::---", Inherit,
       None, None},
      {"the default list names a group with another member", 0700, false, "",
       "u::rwx,g::---,g:" + shared + ":r-x,m::r-x,o::---", Inherit, None, None},
      {"the default list names another user for nothing", 0700, false, "", "u::rwx,u:12345:---,g::---,m::---,o::---",
       None, None, None},
      {"the default list opens only the owning group and others", 0700, false, "", "u::rwx,g::rwx,o::rwx", None, None,
       None},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir / r.name;
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), ::geteuid(), r.sharedOwningGroup ? sharedGroup : ::getegid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), r.mode), 0);
    if (!r.access.empty()) SetAccessList(path, r.access);
    if (!r.inherited.empty()) SetAccessList(path, r.inherited, true);
    EXPECT_EQ(FolderDoubt(path), r.proposed);
    TFolderDoubt doubt = TFolderDoubt::Link;
    EXPECT_EQ(OpenOwnFolder(path, doubt) != nullptr, r.proposed == None);
    EXPECT_EQ(doubt, r.proposed);
    const std::shared_ptr<TPinnedFolder> opened = TPinnedFolder::Open(path, {});
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WayFolderDoubt(opened->Fd()), r.way);
    EXPECT_EQ(OpenFileDoubt(opened->Fd()), r.held);
    EXPECT_EQ(DoubtReason(r.proposed),
              r.proposed == Write     ? "can be written by other users through its access control list"
              : r.proposed == Inherit ? "has a default access control list that gives other users access to what is "
                                        "made in it"
              : r.proposed == Group   ? "can be written by other members of its group"
                                      : "");
  }
}

// Named in a list, the user itself and root are no other users; a group is
// another's unless it is the user's alone.
TEST(PrivateFolder, AListNamingTheUserRootOrTheUsersOwnGroupIsTheUsers) {
  TTempFolder dir;
  const std::string path = dir / "listed";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  SetAccessList(path, "u::rwx,u:0:rwx,u:1000:rwx,g::---,g:4000000001:rwx,m::rwx,o::---");
  const std::shared_ptr<TPinnedFolder> opened = TPinnedFolder::Open(path, {});
  ASSERT_NE(opened, nullptr);
  struct Row {
    const char* what;
    uid_t user;
    std::vector<std::string> members;  // of group 4000000001, the user's primary group
    bool write;
  };
  const Row rows[] = {
      {"named itself, its group its own", 1000, {"me"}, false},
      {"another is named", 2000, {"me"}, true},
      {"its group has another member", 1000, {"me", "you"}, true},
  };
  for (const Row& r : rows) {
    TGroupListScope scope({r.members, {{"me", r.user, 4000000001u}, {"you", 3000, 3000}}});
    TFolderFacts facts;
    ASSERT_TRUE(ReadListFacts(opened->Fd(), r.user, true, true, facts)) << r.what;
    EXPECT_EQ(facts.ListWrite, r.write) << r.what;
    EXPECT_FALSE(facts.DefaultList) << r.what;
  }
  // Groups are not looked up where any group passes (a sticky way).
  TFolderFacts facts;
  ASSERT_TRUE(ReadListFacts(opened->Fd(), 1000, false, false, facts));
  EXPECT_TRUE(facts.ListWrite);
}

// A file system without access control lists has no entries in them; a list
// that cannot be read where they are kept leaves the file unexamined.
TEST(PrivateFolder, AListThatCannotBeReadLeavesTheFileUnexamined) {
  TTempFolder dir;
  const std::string folder = dir / "mine";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  TTempFolder::Write(folder + "/file", "x");
  const std::pair<int, TFolderDoubt> rows[] = {
      {ENOTSUP, TFolderDoubt::None}, {EOPNOTSUPP, TFolderDoubt::None}, {EIO, TFolderDoubt::Unexamined},
      {ENOMEM, TFolderDoubt::Unexamined}, {EACCES, TFolderDoubt::Unexamined}};
  const std::shared_ptr<TPinnedFolder> opened = TPinnedFolder::Open(folder, {});
  ASSERT_NE(opened, nullptr);
  const TFile file = OpenFile(folder + "/file", ofRead);
  for (const auto& [error, want] : rows) {
    SCOPED_TRACE(error);
    SetFileFaultHook(
        [error](TFileCall call, const std::string&) { return call == TFileCall::ReadAccessList ? error : 0; });
    EXPECT_EQ(FolderDoubt(folder), want);
    TFolderDoubt doubt = TFolderDoubt::Link;
    EXPECT_EQ(OpenOwnFolder(folder, doubt) != nullptr, want == TFolderDoubt::None);
    EXPECT_EQ(doubt, want);
    EXPECT_EQ(WayFolderDoubt(opened->Fd()), want);
    EXPECT_EQ(OpenFileDoubt(file.Fd()), want);
    SetFileFaultHook(nullptr);
  }
  // As the process's own folder in /proc, which keeps no lists.
  const std::string proc = "/proc/" + std::to_string(::getpid());
  EXPECT_EQ(FolderDoubt(proc), TFolderDoubt::None);
  TFolderDoubt doubt = TFolderDoubt::Link;
  EXPECT_NE(OpenOwnFolder(proc, doubt), nullptr);
  EXPECT_EQ(doubt, TFolderDoubt::None);
}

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
