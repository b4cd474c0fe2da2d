/*
 * Turns an archive's facts into the information window's texts, and passes a request to show them
 * to whichever handler is installed. The handler lives in one function-local static:
 * SetArchiveInfoHandler swaps it and ShowArchiveInfo calls it. DescribeArchive works from the
 * TArchiveInfo fields alone.
 */
#include "archive/ArchiveInfoRequest.h"

#include "mainwindow/FileList.h"

namespace {

// Created on first use, so a handler can be installed from any code that runs before this file's
// other statics exist.
TArchiveInfoHandler& Handler() {
  static TArchiveInfoHandler handler;
  return handler;
}

// The MaxVolumeSize that means "not split", equal to TArchiveInfo's default.
constexpr int64_t NoVolumeLimit = 9000000000000000000LL;

const char* YesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace

void ShowArchiveInfo(const TArchiveInfo& info) {
  // An empty std::function tests false, so with no handler the request is dropped.
  if (Handler()) Handler()(info);
}

TArchiveInfoHandler SetArchiveInfoHandler(TArchiveInfoHandler handler) {
  TArchiveInfoHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

std::string SizeWithBytes(int64_t bytes) { return FormatCount(bytes) + "  (" + std::to_string(bytes) + " bytes)"; }

TArchiveInfoView DescribeArchive(const TArchiveInfo& info) {
  TArchiveInfoView view;
  const char* which = info.Created ? "created" : "open";
  view.Caption = std::string(" Information about ") + which + " archive";
  view.FileLabel = std::string("File of ") + which + " archive:";
  view.Type = info.SelfDecrypting ? "Self-decrypting" : "Standard";
  // A count below 1 is shown as one volume. With VolumeCount 3 and Path "a.qlm", the label ends
  // "(*1... *2):" and the list holds "a.qlm1" and "a.qlm2"; Path itself is not listed.
  const int count = info.VolumeCount < 1 ? 1 : info.VolumeCount;
  if (count == 1) {
    view.RemainingLabel = "Remaining files of the archive:";
  } else {
    view.RemainingLabel = "Remaining files of the archive (*1... *" + std::to_string(count - 1) + "):";
    view.RemainingEnabled = true;
    for (int k = 1; k < count; ++k) view.RemainingFiles.push_back(info.Path + std::to_string(k));
  }
  view.VolumeCount = std::to_string(info.VolumeCount);
  // Any value at or above the limit shows as dashes.
  view.MaxVolumeSize = info.MaxVolumeSize < NoVolumeLimit ? SizeWithBytes(info.MaxVolumeSize) : "------";
  view.TotalSize = info.TotalSize < 0 ? "--" : SizeWithBytes(info.TotalSize);
  view.Compression = YesNo(info.Compressed);
  view.FullPaths = YesNo(info.FullPaths);
  return view;
}
