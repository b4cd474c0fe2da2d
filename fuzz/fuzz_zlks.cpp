// The .zlks report comparison: the checksum command for one file compares
// its sum with the report beside it, which holds the input.
#include "archive/Checksum.h"
#include "archive/Wipe.h"
#include "dialogs/InfoReport.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  const std::string file = folder.In() + "/a";
  WriteWholeFile(file, "abc", 3);
  WriteWholeFile(file + ReportExtension, data, size);

  std::string line;
  if (ReadReportFirstLine(file + ReportExtension, 59, line) && line.size() > size)
    FuzzFail("first line longer than the report");

  ResetFileListUnit();
  ResetFolderWalk();
  AppendEntry(kindChosenFile, file, 2, stSettled, 0, 3);
  TChecksumReport report;
  if (ComputeChecksum(report) == csDone) {
    if (report.Checksum.size() != 59) FuzzFail("checksum text of the wrong length");
    if (report.ComparedName.empty() || report.Comparison.empty()) FuzzFail("the report was not compared");
  }
  ResetFileListUnit();
  ResetFolderWalk();
  folder.Clear();
  return 0;
}
