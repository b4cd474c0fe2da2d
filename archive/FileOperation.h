// Pieces that the file operations on the main file list share: separate
// encryption and decryption, wiping and checksums. They walk the selected
// files of the list in order, move data in blocks through one buffer, and ask
// the user through dialogs/UserInterface.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mainwindow/FileList.h"

constexpr uint32_t OperationBlockSize = 0x400000;  // largest block moved at once

// The block buffer of one operation; zero-filled when the operation ends.
class TOperationBuffer {
public:
  TOperationBuffer();
  ~TOperationBuffer();
  TOperationBuffer(const TOperationBuffer&) = delete;
  TOperationBuffer& operator=(const TOperationBuffer&) = delete;
  uint8_t* Data() const { return data_.get(); }

private:
  std::unique_ptr<uint8_t[]> data_;
};

// A file an operation works on: Kind 2 or 4 with Selection 3 or 4.
bool IsSelectedFile(const TFileListEntry& e);

// When the user pressed the progress window's Cancel, asks question (No,
// Cancel, Break). True on Break, with LastButton = -1; otherwise the request
// is cleared and the work goes on.
bool BreakConfirmed(const char* question);
inline constexpr const char* BreakOperationQuestion = "Are you sure to break operation?";
inline constexpr const char* AbortOperationQuestion = "Abort operation?";

// A failure that can be skipped, retried or broken off (Yes, Retry, Yes to
// all, Break; Error). After Yes to all, silenced is set and later calls
// answer Yes without asking. Returns mbRetry, mbBreak or mbYes.
int32_t AskSkipRetry(const std::string& text, bool& silenced);

// Walks the chosen folders not yet walked under the progress heading
// "Analysing folder structure" (or the given one); returns expandDone,
// expandNoMemory or expandCancelled.
int AnalyseChosenFolders(const char* heading = "Analysing folder structure");

// The length of the parent folder (with its '/') of the first chosen item
// (Kind 1 or 2) that is path or a folder above it: path.substr(length) is
// the path as seen from where the user chose it. 0 when no chosen item holds it.
size_t ChosenParentLength(const std::string& path);

// Creates folder and every missing folder above it; true when it exists.
bool CreateFolderTree(const std::string& folder);

// a * b, held at the largest value instead of wrapping.
int64_t SaturatingProduct(int64_t a, int64_t b);

// Number and total size of the selected files (IsSelectedFile) of the list.
struct TSelectedFiles {
  int64_t Count = 0;
  int64_t Bytes = 0;
};
TSelectedFiles CountSelectedFiles();
