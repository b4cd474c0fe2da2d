#include "platform/ReplaceFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TReplacement::Begin(const std::string& target, const std::string& tempPath, unsigned mode) {
  Abandon();
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;

  std::string temp = tempPath.empty() ? target + ".XXXXXX" : tempPath;
  TFile file = tempPath.empty() ? TFile(::mkostemp(temp.data(), O_CLOEXEC)) : OpenFile(temp, ofCreateNew | ofNoFollow);
  if (!file.IsOpen()) return false;
  target_ = target;
  temp_ = std::move(temp);
  file_ = std::move(file);
  if (::fchmod(file_.Fd(), mode) != 0) {
    Abandon();
    return false;
  }
  file_.MarkWritten();  // Close syncs it, also when nothing was written
  return true;
}

bool TReplacement::Commit() {
  if (temp_.empty()) return false;
  bool ok = file_.Close();  // syncs: the content is on disk before the rename
  ok = ok && RenameFile(temp_, target_);
  if (!ok) {
    Abandon();
    return false;
  }
  temp_.clear();
  // Make the rename itself durable.
  SyncFolder(FolderOfPath(target_));
  return true;
}

void TReplacement::Abandon() {
  if (temp_.empty()) return;
  file_.Close();
  DeleteFile(temp_);
  temp_.clear();
}

bool ReplaceFileContent(const std::string& path, std::string_view content, unsigned mode) {
  TReplacement replacement;
  return replacement.Begin(path, "", mode) &&
         WriteExactly(replacement.File(), content.data(), content.size()) && replacement.Commit();
}
