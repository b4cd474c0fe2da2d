#include "platform/PrivateFolder.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/Files.h"
#include "platform/PinnedEntry.h"

TFolderDoubt FolderDoubtOf(const TFolderFacts& facts, uid_t user) {
  if (!facts.Exists) return TFolderDoubt::None;
  if (facts.Link) return TFolderDoubt::Link;
  if (facts.Owner != user && facts.Owner != 0) return TFolderDoubt::OtherOwner;
  if (facts.Mode & S_IWOTH) return TFolderDoubt::OthersWrite;
  if ((facts.Mode & S_IWGRP) && !facts.GroupUserAlone) return TFolderDoubt::GroupWrite;
  if (facts.ListWrite) return TFolderDoubt::ListWrite;
  if (facts.DefaultList) return TFolderDoubt::DefaultList;
  return TFolderDoubt::None;
}

std::string DoubtReason(TFolderDoubt doubt) {
  switch (doubt) {
    case TFolderDoubt::None: break;
    case TFolderDoubt::Link: return "is a symbolic link";
    case TFolderDoubt::OtherOwner: return "belongs to another user";
    case TFolderDoubt::OthersWrite: return "can be written by other users";
    case TFolderDoubt::GroupWrite: return "can be written by other members of its group";
    case TFolderDoubt::ListWrite: return "can be written by other users through its access control list";
    case TFolderDoubt::DefaultList:
      return "has a default access control list that gives other users access to what is made in it";
    case TFolderDoubt::Unexamined: return "cannot be examined";
  }
  return {};
}

TFolderDoubt WayFolderDoubtOf(const TFolderFacts& facts, uid_t user) {
  const TFolderDoubt doubt = FolderDoubtOf(facts, user);
  // Owned by the user or root by now: the rule looked at the owner first.
  const bool shared = doubt == TFolderDoubt::OthersWrite || doubt == TFolderDoubt::GroupWrite ||
                      doubt == TFolderDoubt::ListWrite;
  return shared && (facts.Mode & S_ISVTX) ? TFolderDoubt::None : doubt;
}

TFolderDoubt WayLinkDoubtOf(const struct stat& st, uid_t user) {
  return st.st_uid == user || st.st_uid == 0 ? TFolderDoubt::None : TFolderDoubt::Link;
}

TFolderDoubt OpenFileDoubt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return TFolderDoubt::Unexamined;
  const uid_t user = ::geteuid();
  TFolderFacts facts = FolderFactsOf(st, user);
  if (!ReadListFacts(fd, user, false, true, facts)) return TFolderDoubt::Unexamined;
  return FolderDoubtOf(facts, user);
}

TFolderDoubt WayFolderDoubt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return TFolderDoubt::Unexamined;
  const uid_t user = ::geteuid();
  // A sticky folder's groups are passed whatever they are: not looked up
  // (the account lists) for every way through /tmp.
  const bool group = !(st.st_mode & S_ISVTX);
  TFolderFacts facts = FolderFactsOf(st, user, group);
  if (!ReadListFacts(fd, user, false, group, facts)) return TFolderDoubt::Unexamined;
  return WayFolderDoubtOf(facts, user);
}

namespace {

bool SystemGroupListing(gid_t group, TGroupListing& listing) {
  std::vector<char> groupBuffer(65536);
  struct group gr {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
  for (char** member = found->gr_mem; member && *member; ++member) listing.Members.emplace_back(*member);

  std::vector<char> buffer(16384);
  struct passwd pw {};
  bool read = true;
  ::setpwent();
  for (;;) {
    struct passwd* account = nullptr;
    const int r = ::getpwent_r(&pw, buffer.data(), buffer.size(), &account);
    // The end of the list; any other failure leaves it unknown.
    if (r == ENOENT || (r == 0 && !account)) break;
    if (r != 0) {
      read = false;
      break;
    }
    listing.Accounts.push_back({account->pw_name, account->pw_uid, account->pw_gid});
  }
  ::endpwent();
  return read;
}

TGroupLister& GroupLister() {
  static TGroupLister lister = SystemGroupListing;
  return lister;
}

}  // namespace

TGroupLister SetGroupLister(TGroupLister lister) {
  TGroupLister previous = std::move(GroupLister());
  GroupLister() = lister ? std::move(lister) : TGroupLister(SystemGroupListing);
  return previous;
}

bool GroupOfUserAlone(gid_t group, uid_t user) {
  TGroupListing listing;
  // A group the system cannot name cannot be shown to be the user's alone.
  if (!GroupLister()(group, listing)) return false;
  const auto self = std::find_if(listing.Accounts.begin(), listing.Accounts.end(),
                                 [user](const TAccount& a) { return a.Id == user; });
  if (self == listing.Accounts.end()) return false;
  for (const std::string& member : listing.Members)
    if (member != self->Name) return false;
  // Nor may another account have it as its primary group.
  for (const TAccount& account : listing.Accounts)
    if (account.Group == group && account.Id != user) return false;
  return true;
}

namespace {

// An access control list as the library gives it, freed on every path.
class TAccessList {
public:
  explicit TAccessList(acl_t acl) : acl_(acl) {}
  ~TAccessList() {
    if (acl_) ::acl_free(acl_);
  }
  TAccessList(const TAccessList&) = delete;
  TAccessList& operator=(const TAccessList&) = delete;
  acl_t Get() const { return acl_; }

private:
  acl_t acl_;
};

// The list of kind type of the open file fd; null with errno when it cannot
// be had. A descriptor that cannot give it itself (O_PATH), and any default
// list, is read through its /proc link, which reaches the open file whatever
// its name leads to by now.
acl_t ReadList(int fd, acl_type_t type) {
  if (FileFault(TFileCall::ReadAccessList)) return nullptr;
  if (type == ACL_TYPE_ACCESS) {
    if (acl_t acl = ::acl_get_fd(fd)) return acl;
    if (errno != EBADF) return nullptr;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::acl_get_file(self.c_str(), type);
}

// The entry's permissions (ACL_READ | ACL_WRITE | ACL_EXECUTE); -1 when
// they cannot be read.
int Permissions(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  if (::acl_get_permset(entry, &set) != 0) return -1;
  int permissions = 0;
  for (const acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
    const int has = ::acl_get_perm(set, perm);
    if (has < 0) return -1;
    if (has) permissions |= static_cast<int>(perm);
  }
  return permissions;
}

// A named entry of the list (ACL_USER, ACL_GROUP) with what it allows.
struct TNamedEntry {
  acl_tag_t Tag;
  id_t Id;
  int Permissions;
};

// The entries of acl: the named ones, the mask's permissions (-1: no mask)
// and the owning group's; false when the list cannot be read through.
bool ReadEntries(acl_t acl, std::vector<TNamedEntry>& named, int& mask, int& owningGroup) {
  mask = -1;
  owningGroup = -1;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
    const int got = ::acl_get_entry(acl, which, &entry);
    if (got == 0) return true;
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    const int permissions = got < 0 ? -1 : Permissions(entry);
    if (permissions < 0 || ::acl_get_tag_type(entry, &tag) != 0) return false;
    if (tag == ACL_MASK) mask = permissions;
    if (tag == ACL_GROUP_OBJ) owningGroup = permissions;
    if (tag != ACL_USER && tag != ACL_GROUP) continue;
    void* qualifier = ::acl_get_qualifier(entry);
    if (!qualifier) return false;
    const id_t id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
    ::acl_free(qualifier);
    named.push_back({tag, id, permissions});
  }
}

// Whether a named entry is for someone other than the user: another user
// than the user and root, or a group not the user's alone (without group:
// any group, not looked up).
bool ForOthers(const TNamedEntry& entry, uid_t user, bool group) {
  if (entry.Tag == ACL_USER) return entry.Id != user && entry.Id != 0;
  return !group || !GroupOfUserAlone(entry.Id, user);
}

}  // namespace

bool ReadListFacts(int fd, uid_t user, bool defaults, bool group, TFolderFacts& facts) {
  // Without lists on its file system, a file has the rights of its mode alone.
  const auto noLists = [] { return errno == ENOTSUP || errno == EOPNOTSUPP; };
  std::vector<TNamedEntry> named;
  int mask = -1, owningGroup = -1;
  {
    const TAccessList access(ReadList(fd, ACL_TYPE_ACCESS));
    if (!access.Get()) return noLists();
    if (!ReadEntries(access.Get(), named, mask, owningGroup)) return false;
  }
  // With a mask, the mode's group bits are the mask: the owning group has
  // what its entry and the mask both allow.
  if (mask >= 0 && !(owningGroup & mask & ACL_WRITE)) facts.Mode &= ~S_IWGRP;
  for (const TNamedEntry& entry : named)
    if ((entry.Permissions & mask & ACL_WRITE) && ForOthers(entry, user, group)) facts.ListWrite = true;
  if (!defaults) return true;
  // What is made in the folder gets the named entries of its default list
  // whatever its mode; the mode it is given later only narrows them.
  named.clear();
  const TAccessList inherited(ReadList(fd, ACL_TYPE_DEFAULT));
  if (!inherited.Get()) return noLists();
  if (!ReadEntries(inherited.Get(), named, mask, owningGroup)) return false;
  for (const TNamedEntry& entry : named)
    if (entry.Permissions && ForOthers(entry, user, group)) facts.DefaultList = true;
  return true;
}

bool ReadFolderFacts(const std::string& path, uid_t user, TFolderFacts& facts) {
  facts = {};
  // The entry itself, a link too: its lists are those of what was looked at.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st {};
  bool read = ::fstat(fd, &st) == 0;
  if (read) {
    facts = FolderFactsOf(st, user);
    read = facts.Link || ReadListFacts(fd, user, S_ISDIR(st.st_mode), true, facts);
  }
  ::close(fd);
  return read;
}

TFolderFacts FolderFactsOf(const struct stat& st, uid_t user, bool group) {
  TFolderFacts facts;
  facts.Exists = true;
  facts.Link = S_ISLNK(st.st_mode);
  facts.Owner = st.st_uid;
  facts.Mode = st.st_mode & 07777;
  facts.GroupUserAlone = group && (st.st_mode & S_IWGRP) && GroupOfUserAlone(st.st_gid, user);
  return facts;
}

TFolderDoubt FolderDoubt(const std::string& path) {
  const uid_t user = ::geteuid();
  TFolderFacts facts;
  if (!ReadFolderFacts(path, user, facts)) return TFolderDoubt::Unexamined;
  return FolderDoubtOf(facts, user);
}

std::shared_ptr<TPinnedFolder> OpenOwnFolder(const std::string& folder, TFolderDoubt& doubt) {
  doubt = TFolderDoubt::None;
  std::shared_ptr<TPinnedFolder> opened = TPinnedFolder::Open(folder);
  if (!opened) {
    if (errno == ELOOP) {
      // A link at its end, or a loop of links on the way to it.
      struct stat st {};
      const bool link = ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      doubt = link ? TFolderDoubt::Link : TFolderDoubt::Unexamined;
      errno = ELOOP;
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(opened->Fd(), &st) != 0) return nullptr;
  const uid_t user = ::geteuid();
  TFolderFacts facts = FolderFactsOf(st, user);
  doubt = ReadListFacts(opened->Fd(), user, true, true, facts) ? FolderDoubtOf(facts, user)
                                                                : TFolderDoubt::Unexamined;
  return doubt == TFolderDoubt::None ? opened : nullptr;
}

THandedFileCheck CheckFileHandedByName(const std::string& folder, const std::vector<std::string>& parts) {
  THandedFileCheck check;
  const auto stand = [&check](TFolderDoubt doubt, const std::string& path) {
    check.Doubt = doubt;
    check.At = path;
    return doubt == TFolderDoubt::None;
  };
  const uid_t user = ::geteuid();
  TBeneathWay way;
  way.Follow = [&](const struct stat& link, const std::string& path) {
    return stand(WayLinkDoubtOf(link, user), path);
  };
  way.Check = [&](int fd, const std::string& path) { return stand(WayFolderDoubt(fd), path); };
  std::string path = FolderWithoutSlash(folder);
  // Without a full path there is no folder to look in.
  check.Missing = !path.starts_with('/');
  int fd = check.Missing ? -1 : OpenFolderBeneath(path, {}, 0, way);
  if (fd < 0 && !check.Missing && check.Doubt == TFolderDoubt::None) {
    check.Missing = errno == ENOENT || errno == ENOTDIR;
    if (!check.Missing) stand(TFolderDoubt::Unexamined, path);
  }
  for (size_t i = 0; fd >= 0 && i < parts.size() && check.Doubt == TFolderDoubt::None && !check.Missing; ++i) {
    path = JoinPath(path, parts[i]);
    // The part itself, a link too, looked at as it is opened.
    const int next = ::openat(fd, parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    fd = next;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd < 0 && (error == ENOENT || error == ENOTDIR)) check.Missing = true;
      else stand(TFolderDoubt::Unexamined, path);
    } else if (S_ISLNK(st.st_mode)) {
      stand(TFolderDoubt::Link, path);
    } else if (i + 1 == parts.size() ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
      check.Missing = true;
    } else {
      stand(OpenFileDoubt(fd), path);
    }
  }
  if (fd >= 0) ::close(fd);
  if (check.Doubt == TFolderDoubt::None) check.At.clear();
  return check;
}
