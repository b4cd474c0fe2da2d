/*
 * Turns archive entry names and local relative paths into targets (a base folder plus checked
 * components below it), and opens the folders on the way to those targets, creating missing ones
 * when asked. ItemTargetOf and ItemTargetBelow fill a TItemTarget, which TTargetFolder::Open walks
 * either from a folder the run holds open or by name with callbacks that refuse doubtful links and
 * folders. A refusal is recorded in the TTargetFolder so that TRefusedWays can report it once per
 * folder. TargetKindAt and SetFolderDate then work through the descriptor that Open produced.
 */
#include "archive/DecryptTarget.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/ArchiveFormat.h"
#include "archive/FileOperation.h"
#include "dialogs/UserInterface.h"
#include "platform/Attributes.h"
#include "platform/DateTime.h"
#include "platform/OutputFile.h"
#include "platform/PinnedEntry.h"

namespace {

// The components of rest, each one sound; leading and trailing '/' ignored.
// A local path (one of ours, not an archive's name) may also hold empty and
// "." components, which are passed over.
bool SoundParts(std::string_view rest, std::vector<std::string>& parts, bool local = false) {
  // parts is cleared first, so after a false return it holds only the components accepted before
  // the unsound one.
  parts.clear();
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  while (!rest.empty()) {
    const size_t cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    // For a local path "a//./b" the empty and "." components are skipped, giving {"a", "b"};
    // without local they go to SoundName like any other component.
    const bool passed = local && (part.empty() || part == ".");
    if (!passed && !SoundName(part)) return false;
    if (!passed) parts.emplace_back(part);
    // npos marks the last component; the break keeps remove_prefix from running past the end.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

// Length of the parent folder part (with its '/') of a path; 0 for "/" and bare names.
size_t ParentLength(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Example: "/home/a/" loses its trailing '/', rfind finds the '/' at 5, and 6 is returned
  // ("/home/"); "/" becomes empty and gives 0.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Where a numbered name's own part begins: the cut the selection recorded
// (at a '/'), else after "?n/".
size_t NumberedCut(const TFileListEntry& entry) {
  const std::string& path = entry.Path;
  if (entry.Status == stRelative) {
    size_t cut = 0;
    const char* end = entry.StoredPath.data() + entry.StoredPath.size();
    // The cut is taken from StoredPath only when the whole string is a decimal number, is
    // positive, lies within Path and follows a '/'. Example: Path "?2/docs/a.txt" with StoredPath
    // "3" gives the part "docs/a.txt".
    const auto [ptr, ec] = std::from_chars(entry.StoredPath.data(), end, cut);
    if (ec == std::errc() && ptr == end && cut > 0 && cut <= path.size() && path[cut - 1] == '/') return cut;
  }
  // Fallback: the part after the first '/', or the whole path when it has none.
  const size_t slash = path.find('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string TItemTarget::Path() const { return JoinBeneath(Base, Parts, Parts.size()); }

// With one part or none this is Base itself.
std::string TItemTarget::FolderPath() const { return JoinBeneath(Base, Parts, Parts.empty() ? 0 : Parts.size() - 1); }

bool ItemTargetBelow(const std::string& folder, std::string_view rest, TItemTarget& target, const std::string& like) {
  target.Base = FolderWithoutSlash(folder);
  target.Like = like;
  // Base must not be empty once its trailing '/' is gone, and rest must leave at least one part,
  // so "" or "./" give false.
  return !target.Base.empty() && SoundParts(rest, target.Parts, true) && !target.Parts.empty();
}

bool IsLocalFullPath(const std::string& path) { return path.starts_with('/') && !path.starts_with("//"); }

bool ItemTargetOf(const TFileListEntry& entry, bool fullPaths, bool toFolder, const std::string& folder,
                  TItemTarget& target) {
  const std::string& path = entry.Path;
  std::string stored;
  // The stored form must convert and be sound for the entry's kind before any target is built.
  if (!StoredNameFromLocal(path, stored) || !StoredNameSound(stored, entry.Kind)) return false;
  size_t cut;
  if (fullPaths) {
    const TFileListEntry* root = FindRootEntry(path);
    // Measured on the top-level entry, so the target keeps the entry's path below that entry's
    // parent. Example: root "/home/u/docs/" gives 8, and "/home/u/docs/a.txt" gets Parts {"docs",
    // "a.txt"}.
    cut = ParentLength(root ? std::string_view(root->Path) : std::string_view(path));
    if (!toFolder) {
      if (!IsLocalFullPath(path)) return false;
      // A cut of 1 means the top-level entry lies in "/"; otherwise Base is the parent without its
      // '/', e.g. "/home/u".
      target.Base = cut <= 1 ? "/" : path.substr(0, cut - 1);
    } else {
      target.Base = folder;
    }
  } else {
    // Numbered names have no original location to go back to.
    if (!toFolder) return false;
    cut = NumberedCut(entry);
    target.Base = folder;
  }
  if (target.Base.empty() || !SoundParts(std::string_view(path).substr(cut), target.Parts)) return false;
  const bool isFolder = entry.Kind == kindChosenFolder || entry.Kind == kindFoundFolder;
  // A file needs at least one part; a folder with none targets Base itself.
  return isFolder || !target.Parts.empty();
}

TTargetFolder::~TTargetFolder() { Close(); }

void TTargetFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  // fd_ goes back to -1, so a second Close, or the destructor after Close, closes nothing.
  fd_ = -1;
}

int32_t TTargetFolder::Open(const TItemTarget& target, size_t count, bool create, std::vector<std::string>* created,
                            const TPinnedFolder* held) {
  Close();
  // Cleared so that Refused and Doubt describe this call only.
  refused_.clear();
  doubt_ = TFolderDoubt::None;
  TBeneathWay way;
  way.Create = create;
  way.Created = created;
  way.Like = target.Like;
  if (held) {
    // No Follow or Check callbacks are set on this way, so doubt_ stays None and a failure here
    // gives tfFailed, never tfRefused.
    fd_ = OpenFolderBeneath(*held, target.Base, target.Parts, count, way);
  } else {
    // Each callback passes its doubt through Accept. A doubt records the folder and its path and
    // returns false, which refuses that step.
    way.Follow = [this](const struct stat& link, const std::string& path) {
      return Accept(WayLinkDoubtOf(link, ::geteuid()), path);
    };
    way.Check = [this](int fd, const std::string& path) { return Accept(WayFolderDoubt(fd), path); };
    fd_ = OpenFolderBeneath(target.Base, target.Parts, count, way);
  }
  if (fd_ >= 0) return tfOpened;
  return doubt_ != TFolderDoubt::None ? tfRefused : tfFailed;  // else no access, or a link or a file in the way
}

bool TTargetFolder::Accept(TFolderDoubt doubt, const std::string& path) {
  if (doubt == TFolderDoubt::None) return true;
  doubt_ = doubt;
  refused_ = path;
  return false;
}

bool TRefusedWays::Tell(const TTargetFolder& folder) {
  // insert reports false for a folder already told, so each refused folder gets one dialog per
  // run.
  if (!told_.insert(folder.Refused()).second) return false;
  // On the way only another user's links are refused.
  const std::string reason = folder.Doubt() == TFolderDoubt::Link ? "is a symbolic link that belongs to another user"
                                                                  : DoubtReason(folder.Doubt());
  ShowMessageDialog("Folder " + folder.Refused() + " " + reason +
                        ". Decrypted files are not saved on a way that another user could have prepared: nothing "
                        "is decrypted into this folder or below it",
                    mbOK, mkError);
  return true;
}

TTargetKind TargetKindAt(const TTargetFolder& folder, const std::string& name, struct stat& st) {
  // Zeroed so that a failed lookup leaves no stale values in st.
  st = {};
  // Only ENOENT means nothing is there; any other failure gives Unknown and leaves errno for the
  // caller.
  if (::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? TTargetKind::None : TTargetKind::Unknown;
  // With AT_SYMLINK_NOFOLLOW a link is reported as Other, never as the File or Folder it points
  // to.
  if (S_ISDIR(st.st_mode)) return TTargetKind::Folder;
  return S_ISREG(st.st_mode) ? TTargetKind::File : TTargetKind::Other;
}

// Keeps the read, write and execute bits for user, group and others; the setuid, setgid and sticky
// bits are dropped.
int32_t PermissionsOf(const struct stat& st) { return static_cast<int32_t>(st.st_mode & 0777); }

mode_t DecryptedFileMode(int32_t attrs, int32_t permissions, mode_t umask) {
  const mode_t mode = OutputFileMode(permissions, umask);
  if (attrs == -1) return mode;
  // Example: a mode of 0644 that is read-only becomes 0444; a mode of 0444 that is not read-only
  // becomes 0644 through S_IWUSR.
  return (attrs & faReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
}

bool SetFolderDate(const TItemTarget& target, int32_t stamp, const TPinnedFolder* held) {
  // An unknown stamp has nothing to set and counts as success.
  if (stamp == UnknownDosDateTime) return true;
  TTargetFolder folder;
  // Opens every part without creating any, so a folder that is missing gives false.
  return folder.Open(target, target.Parts.size(), false, nullptr, held) == tfOpened &&
         SetOpenFileDosDateTime(folder.Fd(), stamp);
}
