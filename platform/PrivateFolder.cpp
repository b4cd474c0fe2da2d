#include "platform/PrivateFolder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool GroupOfUserAlone(gid_t group, uid_t user) {
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* self = nullptr;
  if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &self) != 0 || !self) return false;
  const std::string name = self->pw_name;

  std::vector<char> groupBuffer(65536);
  struct group gr {};
  struct group* found = nullptr;
  // A group the system cannot name cannot be shown to be the user's alone.
  if (::getgrgid_r(group, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
  for (char** member = found->gr_mem; member && *member; ++member)
    if (name != *member) return false;

  // Nor may another account have it as its primary group.
  bool alone = true;
  ::setpwent();
  for (;;) {
    struct passwd* other = nullptr;
    const int read = ::getpwent_r(&pw, buffer.data(), buffer.size(), &other);
    // The end of the list; any other failure leaves it unknown.
    if (read == ENOENT || (read == 0 && !other)) break;
    if (read != 0) {
      alone = false;
      break;
    }
    if (other->pw_gid == group && other->pw_uid != user) {
      alone = false;
      break;
    }
  }
  ::endpwent();
  return alone;
}

bool ReadFolderFacts(const std::string& path, uid_t user, TFolderFacts& facts) {
  facts = {};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  facts = FolderFactsOf(st, user);
  return true;
}

TFolderFacts FolderFactsOf(const struct stat& st, uid_t user) {
  TFolderFacts facts;
  facts.Exists = true;
  facts.Link = S_ISLNK(st.st_mode);
  facts.Owner = st.st_uid;
  facts.Mode = st.st_mode & 07777;
  facts.GroupUserAlone = (st.st_mode & S_IWGRP) && GroupOfUserAlone(st.st_gid, user);
  return facts;
}

TFolderDoubt FolderDoubt(const std::string& path) {
  const uid_t user = ::geteuid();
  TFolderFacts facts;
  if (!ReadFolderFacts(path, user, facts)) return TFolderDoubt::OtherOwner;
  return FolderDoubtOf(facts, user);
}

std::shared_ptr<TPinnedFolder> OpenOwnFolder(const std::string& folder, TFolderDoubt& doubt) {
  doubt = TFolderDoubt::None;
  std::shared_ptr<TPinnedFolder> opened = TPinnedFolder::Open(folder);
  if (!opened) {
    if (errno == ELOOP) doubt = TFolderDoubt::Link;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(opened->Fd(), &st) != 0) return nullptr;
  const uid_t user = ::geteuid();
  doubt = FolderDoubtOf(FolderFactsOf(st, user), user);
  return doubt == TFolderDoubt::None ? opened : nullptr;
}
