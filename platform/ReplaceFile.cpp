#include "platform/ReplaceFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

bool TReplacement::Begin(const std::string& target, const std::string& tempPath, unsigned mode) {
  Abandon();
  // A new file gets what open() would give it; a replaced one its old
  // permission bits, never set-user-id, set-group-id or sticky.
  struct stat old {};
  mode = ::stat(target.c_str(), &old) == 0 ? old.st_mode & 0777 : mode & 0777 & ~CurrentUmask();

  std::string temp = tempPath.empty() ? target + ".XXXXXX" : tempPath;
  TFile file;
  if (!tempPath.empty()) file = OpenFile(temp, ofCreateNew | ofNoFollow);
  else if (!FileFault(TFileCall::Create, temp)) file = TFile(::mkostemp(temp.data(), O_CLOEXEC));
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
