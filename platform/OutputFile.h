// Output files that appear under their name only when they are complete.
// The content is written to a file that only the owner can read: an unnamed
// file (O_TMPFILE) where the file system allows it, which nothing can see and
// which vanishes with the process, elsewhere a hidden ".quorvane-N.tmp" in
// the same folder. Commit gives it its final mode on the open descriptor,
// syncs it, puts it under its name (linkat, or renameat over an existing
// file), and syncs the folder. Every failure leaves errno telling why.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/Files.h"

// The prefix of the hidden temporary files ("." + prefix + number + ".tmp").
inline constexpr const char* OutputTempPrefix = ".quorvane-";

class TOutputFile {
public:
  TOutputFile() = default;
  ~TOutputFile() { Discard(); }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates the file in the folder open as folderFd (the descriptor is
  // duplicated); folder is that folder's path, for messages. Hidden
  // temporary files of an earlier run found on the way go to Leftovers.
  bool Create(int folderFd, const std::string& folder);
  // The same for a folder given by its path (links in it are followed).
  bool Create(const std::string& folder);
  // Empties it for another try.
  bool Restart();

  // Gives the file mode (fchmod), syncs it and puts it in place as name in
  // its folder: replace lets it take the place of a file standing there,
  // otherwise a taken name fails with EEXIST. Then syncs the folder. False
  // on any failure; Placed() tells whether the file already stood under name
  // when a later step (closing, the folder sync) failed.
  bool Commit(const std::string& name, mode_t mode, bool replace);
  bool Placed() const { return placed_; }

  // Drops the file unless it was placed. False when a hidden temporary file
  // could not be removed; LeftBehind() then names it.
  bool Discard();
  const std::string& LeftBehind() const { return leftBehind_; }

  TFile File;
  // Hidden temporary files found in the folder when this one was created
  // (full paths).
  std::vector<std::string> Leftovers;

private:
  int dirFd_ = -1;
  std::string folder_;
  std::string tempName_;  // the hidden name, empty for an unnamed file
  std::string leftBehind_;
  bool placed_ = false;
};

// The mode a new file gets: 0666 less the user's umask.
mode_t NewFileMode();

// Test seam: false makes Create use hidden temporary files, as on a file
// system without unnamed files.
void SetUnnamedOutputAllowed(bool allowed);
