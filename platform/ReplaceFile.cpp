#include "platform/ReplaceFile.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

bool ReplaceFileContent(const std::string& path, std::string_view content, unsigned mode) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

  std::string temp = path + ".XXXXXX";
  TFile file(::mkstemp(temp.data()));
  if (!file.IsOpen()) return false;
  bool ok = ::fchmod(file.Fd(), mode) == 0 && WriteExactly(file, content.data(), content.size());
  ok = file.Close() && ok;  // syncs: the content is on disk before the rename
  ok = ok && RenameFile(temp, path);
  if (!ok) {
    DeleteFile(temp);
    return false;
  }
  // Make the rename itself durable.
  SyncFolder(FolderOfPath(path));
  return true;
}
