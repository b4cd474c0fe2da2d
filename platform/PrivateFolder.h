// Whether a folder that already exists is the user's own: a folder the
// program proposes for decrypted files must not be one that another local
// user prepared, through which that user could read or replace what is
// written there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPinnedFolder;

// What stands against a folder, in the order the rule looks.
enum class TFolderDoubt {
  None,          // missing, or the user's own
  Link,          // a symbolic link (to anything)
  OtherOwner,    // owned by another user than the user or root
  OthersWrite,   // anybody may write in it
  GroupWrite,    // its group may write in it, and the group is not the user's alone
  Unexamined,    // it cannot be looked at (a link loop on the way, a name too long, no access)
};

// What a doubt says of the folder (or file) it stands against, to follow its
// name in a message: "belongs to another user"; empty for None.
std::string DoubtReason(TFolderDoubt doubt);

struct TFolderFacts {
  bool Exists = false;
  bool Link = false;
  uid_t Owner = 0;
  mode_t Mode = 0;              // permission bits
  bool GroupUserAlone = false;  // the folder's group has no member but the user
};

// The rule, on facts gathered beforehand.
TFolderDoubt FolderDoubtOf(const TFolderFacts& facts, uid_t user);

// The facts of path as it stands now (not following a link at its end);
// false when it cannot be looked at for another reason than its absence.
bool ReadFolderFacts(const std::string& path, uid_t user, TFolderFacts& facts);
// The facts of what st describes; without group, GroupUserAlone is not
// looked up (left false).
TFolderFacts FolderFactsOf(const struct stat& st, uid_t user, bool group = true);

// FolderDoubtOf for the open file fd (a key file, the settings file) and the
// running user: whether another user owns it or may write it, and so could
// have put there what is read from it (Unexamined when it cannot be looked
// at).
TFolderDoubt OpenFileDoubt(int fd);

// The rule for a folder on the way to an output, where the user did not
// choose the folder itself: FolderDoubtOf, except that a folder others may
// write in is passed when it is sticky and the user's or root's (as /tmp):
// there nobody else can rename or remove what the user puts in it.
TFolderDoubt WayFolderDoubtOf(const TFolderFacts& facts, uid_t user);
// The rule for a symbolic link on such a way: followed only when it is the
// user's or root's, never another user's (st: the link itself).
TFolderDoubt WayLinkDoubtOf(const struct stat& st, uid_t user);
// WayFolderDoubtOf for the open folder fd and the running user
// (Unexamined when it cannot be looked at).
TFolderDoubt WayFolderDoubt(int fd);

// True when no other user than user has group as primary group or is named
// among its members.
bool GroupOfUserAlone(gid_t group, uid_t user);

// What the system lists of its accounts for GroupOfUserAlone: the group's
// member list (names) and every account with its name, id and primary group.
struct TAccount {
  std::string Name;
  uid_t Id = 0;
  gid_t Group = 0;
};
struct TGroupListing {
  std::vector<std::string> Members;
  std::vector<TAccount> Accounts;
};
// Fills listing for group; false when the system cannot say (a group it
// cannot name, an account list it cannot read).
using TGroupLister = std::function<bool(gid_t group, TGroupListing& listing)>;
// Replaces the system's lists (tests); null puts them back. Returns the one before.
TGroupLister SetGroupLister(TGroupLister lister);

// The doubt about path for the running user (a folder that cannot be looked
// at is Unexamined, never taken as missing).
TFolderDoubt FolderDoubt(const std::string& path);

// Opens folder without following a link at its end and looks at the open
// folder itself, so that the folder looked at is the one written into
// afterwards, whatever its name leads to by then. The open folder when
// nothing stands against it; else null, with doubt saying what stands
// against it (Link also for a link at its end; Unexamined for a link loop on
// the way), or None and errno when it cannot be opened (missing included).
std::shared_ptr<TPinnedFolder> OpenOwnFolder(const std::string& folder, TFolderDoubt& doubt);
