// Where a decrypted archive item goes, and how it gets there without leaving
// the folder it belongs in. A target is a trusted base folder (the folder the
// user chose, or the item's original parent folder) and the components below
// it that come from the archive's names. The base may be reached through
// links; nothing below it is: every component is opened with O_NOFOLLOW from
// the folder above it, and files are created and renamed inside that folder.
// A chosen folder is held open by the run from the time it was made or
// looked at, and every target below it is reached from that descriptor.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "platform/PinnedEntry.h"
#include "platform/PrivateFolder.h"

struct TItemTarget {
  std::string Base;                // full path of the trusted folder, no trailing '/' (except "/")
  std::vector<std::string> Parts;  // sound components below Base; empty: Base itself
  // The folder whose tree the folders made below Base copy their permission
  // bits from, part for part (TBeneathWay::Like); empty: 0777 less the umask.
  std::string Like;
  std::string Path() const;        // Base and Parts joined, for messages and drive checks
  std::string FolderPath() const;  // the folder that holds the last part
};

// The target of an archive entry. Original locations (toFolder false): the
// entry's full path, based at the parent folder of its top-level entry.
// Chosen folder: with full paths the part below the top-level entry's parent
// folder; with numbered names the part after the entry's cut (Status 6 keeps
// it in StoredPath) or else after its "?n/". False when the name gives no
// sound target (a component that is empty, "." or "..", a file with no name,
// a foreign full path to an original location).
bool ItemTargetOf(const TFileListEntry& entry, bool fullPaths, bool toFolder, const std::string& folder,
                  TItemTarget& target);

// The target that the local relative path rest names below folder (a
// trailing '/' is dropped); empty and "." components are passed over. False
// when rest names nothing or leads up (".."). like: the folder the source of
// rest lies in, whose folders those made for the target copy (Like).
bool ItemTargetBelow(const std::string& folder, std::string_view rest, TItemTarget& target,
                     const std::string& like = {});

// A name that can be restored to its original location here: a full path
// beginning with a single '/'.
bool IsLocalFullPath(const std::string& path);

// Results of TTargetFolder::Open.
constexpr int32_t tfOpened = 0;
constexpr int32_t tfFailed = 1;   // no access, or a link or a file in the way
constexpr int32_t tfRefused = 2;  // the way goes through a folder another user could have prepared

// An open folder on the way to a target.
class TTargetFolder {
public:
  TTargetFolder() = default;
  ~TTargetFolder();
  TTargetFolder(const TTargetFolder&) = delete;
  TTargetFolder& operator=(const TTargetFolder&) = delete;

  // Opens target.Base (creating it and its parents when create) and then the
  // first count parts of target, creating missing ones when create. Every
  // folder it creates is added to created as its full path. A run that holds
  // target.Base open (held) goes down from there instead: Base is then
  // neither made nor opened by its name, so that a folder put in its place
  // later receives nothing. Without held (original locations, a way
  // the user did not choose) the way is taken from "/" and refused
  // (tfRefused) at a folder another user could have prepared: another
  // user's link, a folder of theirs, or one others may write in that is not
  // sticky and the user's or root's (WayFolderDoubtOf).
  int32_t Open(const TItemTarget& target, size_t count, bool create, std::vector<std::string>* created,
               const TPinnedFolder* held = nullptr);
  int Fd() const { return fd_; }
  void Close();
  // After tfRefused: the folder (or link) refused, and why.
  const std::string& Refused() const { return refused_; }
  TFolderDoubt Doubt() const { return doubt_; }

private:
  bool Accept(TFolderDoubt doubt, const std::string& path);
  int fd_ = -1;
  std::string refused_;
  TFolderDoubt doubt_ = TFolderDoubt::None;
};

// What a run says, once for each folder a refused way stops at: the folder,
// why, and that nothing is decrypted into it or below it. True when it is
// said now, false when it was said already.
class TRefusedWays {
public:
  bool Tell(const TTargetFolder& folder);

private:
  std::set<std::string> told_;
};

// What stands under a name in a folder (links are not followed); Unknown
// when it cannot be looked at (errno tells why: a name too long, no access).
// st gets what was found.
enum class TTargetKind { None, File, Folder, Other, Unknown };
TTargetKind TargetKindAt(const TTargetFolder& folder, const std::string& name, struct stat& st);
// The permission bits of a file found there (st from TargetKindAt).
int32_t PermissionsOf(const struct stat& st);

// The mode of a decrypted file: the replaced file's permission bits
// (permissions >= 0) or those of a new file, less umask (OutputFileMode),
// then the stored attribute word (-1 leaves them): read-only takes every
// write bit away, otherwise the owner may write.
mode_t DecryptedFileMode(int32_t attrs, int32_t permissions, mode_t umask);

// Sets the date of the folder named by target (opened again without
// following links, from held as TTargetFolder::Open); true for -1.
bool SetFolderDate(const TItemTarget& target, int32_t stamp, const TPinnedFolder* held = nullptr);
