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
  ListWrite,     // its access control list lets another user write in it
  DefaultList,   // its default access control list gives another user what is made in it
  Unexamined,    // it cannot be looked at (a link loop on the way, a name too long, no access,
                 // an access control list that cannot be read)
};

// What a doubt says of the folder (or file) it stands against, to follow its
// name in a message: "belongs to another user"; empty for None.
std::string DoubtReason(TFolderDoubt doubt);

struct TFolderFacts {
  bool Exists = false;
  bool Link = false;
  uid_t Owner = 0;
  // Permission bits; after ReadListFacts, the group's write bit is what the
  // owning group has through the mask of an access control list.
  mode_t Mode = 0;
  bool GroupUserAlone = false;  // the folder's group has no member but the user
  // An entry of its access control list for a named user (not the user nor
  // root) or a named group (not the user's alone) with write permission that
  // the list's mask lets through.
  bool ListWrite = false;
  // Its default access control list, which everything made in it inherits
  // whatever the umask, has an entry with any permission for such a named
  // user or group (read for proposed folders only).
  bool DefaultList = false;
};

// The rule, on facts gathered beforehand.
TFolderDoubt FolderDoubtOf(const TFolderFacts& facts, uid_t user);

// The facts of path as it stands now (not following a link at its end), its
// access control lists included (the default one when it is a folder);
// false when it cannot be looked at for another reason than its absence.
bool ReadFolderFacts(const std::string& path, uid_t user, TFolderFacts& facts);
// The facts of what st describes, without its access control lists; without
// group, GroupUserAlone is not looked up (left false).
TFolderFacts FolderFactsOf(const struct stat& st, uid_t user, bool group = true);
// Adds to facts what the access control list of the open file fd (any
// descriptor, O_PATH too) says, and with defaults what its default list
// says; without group, a named group with write permission is not looked up
// and counts as ListWrite. A file system without access control lists has
// no entries; false when one that keeps them cannot give them.
bool ReadListFacts(int fd, uid_t user, bool defaults, bool group, TFolderFacts& facts);

// FolderDoubtOf for the open file fd (a key file, the settings file) and the
// running user: whether another user owns it or may write it, its access
// control list included, and so could have put there what is read from it
// (Unexamined when it cannot be looked at).
TFolderDoubt OpenFileDoubt(int fd);

// The rule for a folder on the way to an output, where the user did not
// choose the folder itself: FolderDoubtOf, except that a folder others may
// write in (by its mode or its access control list) is passed when it is
// sticky and the user's or root's (as /tmp): there nobody else can rename or
// remove what the user puts in it.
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

// The doubt about path, a folder proposed for decrypted files, for the
// running user, its default access control list included (a folder that
// cannot be looked at is Unexamined, never taken as missing).
TFolderDoubt FolderDoubt(const std::string& path);

// Opens folder (proposed for decrypted files) without following a link at
// its end and looks at the open folder itself, its default access control
// list included, so that the folder looked at is the one written into
// afterwards, whatever its name leads to by then. The open folder when
// nothing stands against it; else null, with doubt saying what stands
// against it (Link also for a link at its end; Unexamined for a link loop on
// the way), or None and errno when it cannot be opened (missing included).
std::shared_ptr<TPinnedFolder> OpenOwnFolder(const std::string& folder, TFolderDoubt& doubt);

// What stands against handing the file folder + "/" + parts to another
// program by its name (the desktop opening a document beside the program),
// where whoever could write on its way could choose what is opened: folder
// and the folders and links on the way to it from "/" are held to the way
// rule (WayFolderDoubtOf, WayLinkDoubtOf), each folder below it and the file
// itself to FolderDoubtOf, each looked at as it is opened.
struct THandedFileCheck {
  TFolderDoubt Doubt = TFolderDoubt::None;
  std::string At;        // the path the doubt stands against
  bool Missing = false;  // a part is not there, or the file is no regular file
};
THandedFileCheck CheckFileHandedByName(const std::string& folder, const std::vector<std::string>& parts);
