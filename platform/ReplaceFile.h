// Replacing a file with new content without ever leaving it half written: the
// content goes to a temporary file in the same folder, is synced, and is then
// renamed over the target. On any failure the old file is untouched and the
// temporary file is removed.
#pragma once

#include "platform/Files.h"

#include <string>
#include <string_view>

// The same rule for content written piece by piece (too large for memory).
// Begin creates the temporary file; File() takes the content; Commit syncs,
// closes and renames it over the target. A replacement that is not committed
// removes its temporary file when it ends.
class TReplacement {
public:
  TReplacement() = default;
  ~TReplacement() { Abandon(); }
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;

  // Creates the temporary file beside target: under tempPath when given (it
  // must not exist; a link there is never followed), else under a fresh
  // name. mode, less the umask, is used when target does not exist yet (an
  // existing target keeps its permission bits, without set-user-id,
  // set-group-id and sticky). False when it cannot be created.
  bool Begin(const std::string& target, const std::string& tempPath = "", unsigned mode = 0666);
  TFile& File() { return file_; }
  const std::string& TempPath() const { return temp_; }
  // True once the content is in place under the target's name.
  bool Commit();
  // Drops the temporary file (nothing when there is none).
  void Abandon();

private:
  TFile file_;
  std::string target_;
  std::string temp_;
};

// Writes content to path through a temporary file; mode, less the umask, is
// used for a new file (an existing file keeps its permission bits). Returns
// true on success.
bool ReplaceFileContent(const std::string& path, std::string_view content, unsigned mode = 0666);
