/*
 * Computes one checksum over the selected files. It walks the chosen folders, runs each file's
 * content through the MAC under the fixed key and salt, and adds each tag into a 20-byte sum.
 * AddFile handles one file with its skip, retry and break questions. ComputeChecksum drives the
 * list and the progress, and builds the report texts. For a single file it also compares the
 * result with an existing report. The sum and the cipher state are wiped at the end.
 */
#include "archive/Checksum.h"

#include <algorithm>

#include "archive/FileOperation.h"
#include "dialogs/InfoReport.h"
#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"

namespace {

// Starts with the two line breaks that TChecksumReport's Description must begin with.
constexpr const char* DescriptionStart = "\r\n\r\nThis is the Qelm-MAC checksum computed for ";

// Adds the tag of one file into sum. False when the file did not take part
// (skipped, or not readable and continued); broken is set on Break.
bool AddFile(TListedItems& listed, TFileListEntry& e, uint8_t* block, uint8_t* sum, bool& skipUnopenable,
             bool& skipNoSize, bool& broken) {
  const std::string& path = e.Path;
  const int64_t start = ProgressPos;
  for (;;) {
    // The schedule is rebuilt on every try, so each file, and each retry after a partial read,
    // starts a fresh MAC.
    KeyScheduleKeySalt(ChecksumKey.data(), ChecksumSalt.data(), ChecksumKey.size(), ChecksumSalt.size());
    TFile file = listed.OpenForReading(e);
    int32_t answer = mbRetry;
    if (!file.IsOpen()) {
      answer = AskSkipRetry("No access in opening file " + path + ReasonText(errno) + ". Skip this file?",
                            skipUnopenable);
    } else if ((e.Size = FileSize(file)) < 0) {
      answer = AskSkipRetry("Error in determining size of file " + path + ". Skip this file?", skipNoSize);
    } else {
      const int pumped = PumpBlocks(file, nullptr, e.Size, block, EncryptWithMac);
      if (pumped == pumpDone) {
        FinishMac();
        // Each byte wraps modulo 256: 0xF0 plus 0x20 gives 0x10. Addition has no order, so the
        // file order cannot change the sum.
        for (int i = 0; i < ChecksumLength; ++i) sum[i] = static_cast<uint8_t>(sum[i] + LiveState.MacAcc[i]);
        return true;
      }
      answer = pumped == pumpBreak
                   ? mbBreak
                   : ShowMessageDialog("Error in reading from file " + path, mbRetry | mbBreak | mbContinue, mkError);
      // A retry after a read error rewinds the progress to where this file began.
      if (answer == mbRetry) UpdateProgress(start);
    }
    if (answer == mbRetry) continue;
    // Skip and Continue return false with the sum untouched; only Break stops the whole walk.
    broken = answer == mbBreak;
    return false;
  }
}

}  // namespace

std::string ChecksumText(const uint8_t* sum) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < ChecksumLength; ++i) {
    if (i > 0) text += ' ';
    // Upper nibble first: 0x5E gives "5E".
    text += Hex[sum[i] >> 4];
    text += Hex[sum[i] & 15];
  }
  return text;
}

int ComputeChecksum(TChecksumReport& report) {
  report = {};
  TOperationBuffer buffer;
  // Without the operation buffer, the walk is treated as out of memory.
  const int walk = buffer.Data() ? AnalyseChosenFolders() : expandNoMemory;
  if (walk != expandDone) {
    CloseProgress();
    if (walk == expandCancelled) return csWalkCancelled;
    ShowMessageDialog("Memory allocation error. Operation aborted", mbOK, mkError);
    return csNoMemory;
  }
  const TSelectedFiles files = CountSelectedFiles();
  ShowProgress(files.Count == 1 ? "Evaluating the checksum of the file" : "Evaluating the checksum of the files",
               files.Bytes);

  uint8_t sum[ChecksumLength] = {};
  // Wiped however the function returns.
  TWipeOnExit sumGuard(sum);
  bool skipUnopenable = false, skipNoSize = false, broken = false;
  std::string names, firstPath;
  TListedItems listed;
  for (TFileListEntry* e = FileList.Head; e && !broken; e = e->Next) {
    if (!IsSelectedFile(*e)) continue;
    SetProgressCaption(e->Path);
    const int64_t start = ProgressPos;
    if (AddFile(listed, *e, buffer.Data(), sum, skipUnopenable, skipNoSize, broken)) {
      // Names are shown relative to their chosen parent. The first counted file's parent becomes
      // the report folder.
      const size_t parent = ChosenParentLength(e->Path);
      if (report.Count == 0) {
        firstPath = e->Path;
        report.ReportFolder = e->Path.substr(0, parent);
      }
      // One line per name, which cannot break it or turn it round.
      names += (report.Count ? "\r\n" : "") + VisibleText(e->Path.substr(parent));
      ++report.Count;
    }
    // Progress moves past every selected file, skipped or not; an unknown negative size counts as
    // zero.
    UpdateProgress(start + std::max<int64_t>(e->Size, 0));
  }
  // Wiped before the break check, so both endings clear the MAC state.
  WipeCipherState();
  if (broken) {
    CloseProgress();
    // Emptied so that a broken run leaves no partial report.
    report = {};
    return csBroken;
  }

  report.Checksum = ChecksumText(sum);
  // For exactly one file, the report is named after the file. If a report by that name has a
  // readable first line, it is compared at once. Zero or several files get the folder-wide name.
  if (report.Count == 1) {
    report.ReportName = firstPath + ReportExtension;
    report.Description = std::string(DescriptionStart) + "file:\r\n\r\n" + VisibleText(NameOfPath(firstPath));
    std::string firstLine;
    if (ReadReportFirstLine(report.ReportName, report.Checksum.size(), firstLine)) {
      report.ComparedName = report.ReportName;
      report.Comparison = ComparisonBlock(ReportLineMatches(firstLine, report.Checksum), report.ReportName);
    }
  } else {
    report.ReportName = report.ReportFolder + SeveralFilesReportName;
    report.Description = std::string(DescriptionStart) + " " + std::to_string(report.Count) + "  files:\r\n\r\n" + names;
  }
  CloseProgress();
  return csDone;
}
