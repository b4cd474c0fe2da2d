#include "platform/PrivateFolder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/PinnedEntry.h"

TFolderDoubt FolderDoubtOf(const TFolderFacts& facts, uid_t user) {
  if (!facts.Exists) return TFolderDoubt::None;
  if (facts.Link) return TFolderDoubt::Link;
  if (facts.Owner != user && facts.Owner != 0) return TFolderDoubt::OtherOwner;
  if (facts.Mode & S_IWOTH) return TFolderDoubt::OthersWrite;
  if ((facts.Mode & S_IWGRP) && !facts.GroupUserAlone) return TFolderDoubt::GroupWrite;
  return TFolderDoubt::None;
}

std::string DoubtReason(TFolderDoubt doubt) {
  switch (doubt) {
    case TFolderDoubt::None: break;
    case TFolderDoubt::Link: return "is a symbolic link";
    case TFolderDoubt::OtherOwner: return "belongs to another user";
    case TFolderDoubt::OthersWrite: return "can be written by other users";
    case TFolderDoubt::GroupWrite: return "can be written by other members of its group";
    case TFolderDoubt::Unexamined: return "cannot be examined";
  }
  return {};
}

TFolderDoubt WayFolderDoubtOf(const TFolderFacts& facts, uid_t user) {
  const TFolderDoubt doubt = FolderDoubtOf(facts, user);
  // Owned by the user or root by now: the rule looked at the owner first.
  const bool shared = doubt == TFolderDoubt::OthersWrite || doubt == TFolderDoubt::GroupWrite;
  return shared && (facts.Mode & S_ISVTX) ? TFolderDoubt::None : doubt;
}

TFolderDoubt WayLinkDoubtOf(const struct stat& st, uid_t user) {
  return st.st_uid == user || st.st_uid == 0 ? TFolderDoubt::None : TFolderDoubt::Link;
}

TFolderDoubt OpenFileDoubt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return TFolderDoubt::Unexamined;
  const uid_t user = ::geteuid();
  return FolderDoubtOf(FolderFactsOf(st, user), user);
}

TFolderDoubt WayFolderDoubt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return TFolderDoubt::Unexamined;
  const uid_t user = ::geteuid();
  // A sticky folder's group is passed whatever it is: not looked up (the
  // account lists) for every way through /tmp.
  return WayFolderDoubtOf(FolderFactsOf(st, user, !(st.st_mode & S_ISVTX)), user);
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

bool ReadFolderFacts(const std::string& path, uid_t user, TFolderFacts& facts) {
  facts = {};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  facts = FolderFactsOf(st, user);
  return true;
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
  doubt = FolderDoubtOf(FolderFactsOf(st, user), user);
  return doubt == TFolderDoubt::None ? opened : nullptr;
}
