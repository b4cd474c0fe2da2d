#include "archive/FileOperation.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dialogs/UserInterface.h"
#include "engine/SecretWipe.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"

TOperationBuffer::TOperationBuffer() : owned_(!WorkBuffer && AllocateWorkBuffer()) {}

TOperationBuffer::~TOperationBuffer() {
  if (owned_) FreeWorkBuffer();  // zero-fills
  else if (WorkBuffer) WipeBytes(WorkBuffer, WorkBufferSize);
}

bool IsSelectedFile(const TFileListEntry& e) {
  return (e.Kind == kindChosenFile || e.Kind == kindFoundFile) &&
         (e.Selection == selOverwrite || e.Selection == selQualified);
}

int PumpBlocks(TFile& source, TFile* output, int64_t length, uint8_t* block, void (*cipher)(uint8_t*, uint32_t)) {
  while (length > 0) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(length, BlockSize));
    if (!ReadExactly(source, block, n)) return pumpRead;
    cipher(block, n);
    if (output && !WriteExactly(*output, block, n)) return pumpWrite;
    length -= n;
    StepProgress(n);
    if (BreakConfirmed()) return pumpBreak;
  }
  return pumpDone;
}

int PumpUnitBlocks(TUnitWork& work, TFile& source, TFile& output, int64_t length, uint8_t* block,
                   void (*cipher)(TCipherState&, uint8_t*, uint32_t)) {
  while (length > 0) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(length, work.BufferSize()));
    if (!ReadExactly(source, block, n)) return pumpRead;
    cipher(work.State, block, n);
    if (!WriteExactly(output, block, n)) return pumpWrite;
    length -= n;
    if (!work.Hand(block, static_cast<int32_t>(n), n)) return pumpBreak;
  }
  return pumpDone;
}

int32_t AskSkipRetry(const std::string& text, bool& silenced) {
  if (silenced) return mbYes;
  const int32_t answer = ShowMessageDialog(text, mbYes | mbRetry | mbYesToAll | mbBreak, mkError);
  if (answer == mbRetry || answer == mbBreak) return answer;
  if (answer == mbYesToAll) silenced = true;
  return mbYes;
}

int AnalyseChosenFolders(const char* heading) {
  ShowProgress(heading, 0);
  return ExpandChosenFolders();
}

size_t ChosenParentLength(const std::string& path) {
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Kind != kindChosenFolder && e->Kind != kindChosenFile) continue;
    const int nesting = ComparePathNesting(e->Path, path);
    if (nesting != 0 && nesting != 1) continue;
    std::string_view bare = e->Path;
    if (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    const size_t slash = bare.rfind('/');
    // The root folder "/" has no parent: what lies in it is seen from "/".
    return slash == std::string_view::npos ? std::min<size_t>(1, e->Path.size()) : slash + 1;
  }
  return path.rfind('/') + 1;  // npos + 1 == 0: a bare name
}

bool CreateFolderTree(const std::string& folder, std::vector<std::string>* created, unsigned lastMode) {
  if (folder.empty() || FolderExists(folder)) return true;
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  const size_t slash = bare.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateFolderTree(bare.substr(0, slash), created)) return false;
  if (CreateFolder(bare, lastMode)) {
    if (created) created->push_back(bare);
    return true;
  }
  const int error = errno;  // the reason, not that of the check below
  if (FolderExists(bare)) return true;
  errno = error;
  return false;
}

void ReportLeftovers(const std::vector<std::string>& leftovers, std::set<std::string>& reported) {
  for (const std::string& leftover : leftovers)
    if (reported.insert(leftover).second)
      ShowMessageDialog("Temporary file " + leftover +
                            " was left behind by an earlier run that did not end. It can hold decrypted data: wipe "
                            "or delete it",
                        mbOK, mkCaution);
}

std::string LeftBehindText(const TOutputFile& output) {
  return ". The temporary file " + output.LeftBehind() + " could not be removed";
}

std::string ReasonText(int error) {
  if (error == 0) return {};
  char buffer[256];
  return std::string(" (") + ::strerror_r(error, buffer, sizeof buffer) + ")";
}

TSelectedFiles CountSelectedFiles() {
  TSelectedFiles files;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (!IsSelectedFile(*e)) continue;
    ++files.Count;
    files.Bytes = SaturatingSum(files.Bytes, e->Size);
  }
  return files;
}
