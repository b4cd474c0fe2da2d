// Whether a folder that already exists is the user's own: a folder the
// program proposes for decrypted files must not be one that another local
// user prepared, through which that user could read or replace what is
// written there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

class TPinnedFolder;

// What stands against a folder, in the order the rule looks.
enum class TFolderDoubt {
  None,          // missing, or the user's own
  Link,          // a symbolic link (to anything)
  OtherOwner,    // owned by another user than the user or root
  OthersWrite,   // anybody may write in it
  GroupWrite,    // its group may write in it, and the group is not the user's alone
};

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
// The facts of what st describes.
TFolderFacts FolderFactsOf(const struct stat& st, uid_t user);

// True when no other user than user has group as primary group or is named
// among its members.
bool GroupOfUserAlone(gid_t group, uid_t user);

// The doubt about path for the running user (a folder that cannot be looked
// at counts as another user's).
TFolderDoubt FolderDoubt(const std::string& path);

// Opens folder without following a link at its end and looks at the open
// folder itself, so that the folder looked at is the one written into
// afterwards, whatever its name leads to by then. The open folder when
// nothing stands against it; else null, with doubt saying what stands
// against it, or None and errno when it cannot be opened (missing included).
std::shared_ptr<TPinnedFolder> OpenOwnFolder(const std::string& folder, TFolderDoubt& doubt);
