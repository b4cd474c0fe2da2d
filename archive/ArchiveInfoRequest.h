// What the archive information window (TForm12) shows, and the texts it
// shows, as plain values. The window installs itself as the handler of
// ShowArchiveInfo; tests install a recording one; without a handler (the
// command line) nothing is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TArchiveInfo {
  bool Created = false;            // the archive just written (else the open one)
  bool AboutToBeDeleted = false;   // the delete command's warning line
  std::string Path;
  bool SelfDecrypting = false;
  int VolumeCount = 1;
  int64_t MaxVolumeSize = 9000000000000000000LL;  // this value: not split
  int64_t TotalSize = -1;          // over all volume files; -1 unknown
  bool Compressed = false;
  bool FullPaths = false;
  std::string Comment;
};

// Shows the window modally and returns when it is closed.
void ShowArchiveInfo(const TArchiveInfo& info);
using TArchiveInfoHandler = std::function<void(const TArchiveInfo&)>;
// Installs the window (or a test's recorder); returns the previous handler.
TArchiveInfoHandler SetArchiveInfoHandler(TArchiveInfoHandler handler);

// The window's texts for one archive.
struct TArchiveInfoView {
  std::string Caption;          // " Information about created archive" / "... open archive"
  std::string FileLabel;        // "File of created archive:" / "File of open archive:"
  std::string Type;             // "Self-decrypting" / "Standard"
  std::string RemainingLabel;   // "Remaining files of the archive (*1... *2):"
  bool RemainingEnabled = false;
  std::vector<std::string> RemainingFiles;  // path + "1" ... path + (n - 1)
  std::string VolumeCount;
  std::string MaxVolumeSize;    // "4.20 GB  (4200000000 bytes)" or "------"
  std::string TotalSize;        // the same form, or "--"
  std::string Compression;      // "YES" / "NO"
  std::string FullPaths;        // "YES" / "NO"
};
TArchiveInfoView DescribeArchive(const TArchiveInfo& info);
// "1.54 KB  (1540 bytes)".
std::string SizeWithBytes(int64_t bytes);
