// Key files: one key text kept on disk three times (so that a damaged sector
// can be survived) plus a block with a searchable marker, 4096 bytes in all.
//
//   0     key block, copy 1      key text, "<", dashes up to 1024 bytes
//   1024  key block, copy 2
//   2048  key block, copy 3
//   3072  marker block           marker text, dashes up to 1024 bytes
#pragma once

#include "platform/Files.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

constexpr size_t KeyFileSize = 4096;
constexpr size_t KeyBlockSize = 1024;
// What the reader takes of each copy: the longest key and its "<".
constexpr size_t KeyCopyReadSize = 156;

constexpr std::string_view KeyFileMarkerTitle = "Quorvane:To Find The Key On a Damaged Disk Search For:";
constexpr std::string_view KeyFileMarkerWord = "uvdrakbcrhytckbsvsqeysnzzvampahwkhnmxkeawapswjdbtexwnaswe";

constexpr std::array<char, KeyBlockSize> MakeMarkerBlock() {
  std::array<char, KeyBlockSize> b{};
  size_t i = 0;
  for (char c : KeyFileMarkerTitle) b[i++] = c;
  for (char c : KeyFileMarkerWord) b[i++] = c;
  while (i < KeyBlockSize) b[i++] = '-';
  return b;
}
inline constexpr std::array<char, KeyBlockSize> KeyFileMarkerBlock = MakeMarkerBlock();

// Result of the writer.
constexpr int32_t KeyFileNotSaved = -1;       // refused or declined before writing
constexpr int32_t KeyFileWritten = 0;
constexpr int32_t KeyFileWriteFailed = 1;     // create, write, sync or close failed
constexpr int32_t KeyFileReadOnlyFailed = 2;  // written, but could not be made read-only
constexpr int32_t KeyFileReadBackFailed = 3;
constexpr int32_t KeyFileVerifyFailed = 4;    // read back different

// KeyFileLoadResult of the reader.
constexpr int32_t KeyFileNotChosen = 0;
constexpr int32_t KeyFileLoadError = 1;
constexpr int32_t KeyFileLoaded = 2;
extern int32_t KeyFileLoadResult;

// How the writer and the reader ask and tell: the message dialog's contract
// (text, button set, kind) -> pressed button. ShowMessageDialog by default.
using TKeyFileAsk = std::function<int32_t(const std::string& Text, int32_t Buttons, int32_t Kind)>;

// Fills Block with the key block for Key (1 to 155 bytes).
void BuildKeyBlock(std::string_view Key, char (&Block)[KeyBlockSize]);

// Creates Name (owner-only, write-through, synced), writes the three key
// blocks and the marker, makes the file read-only and reads it back. Returns
// KeyFileWritten .. KeyFileVerifyFailed; a file left by a failed write stays.
int32_t WriteKeyFile(const std::string& Name, std::string_view Key);

// The whole save of a chosen name: refuses an empty name or a folder, asks
// twice before replacing an existing file, writes, and reports the result
// (success only when ReportSuccess). Returns KeyFileNotSaved or the writer's
// result.
int32_t SaveKeyFile(const std::string& Name, std::string_view Key, bool ReportSuccess,
                    const TKeyFileAsk& Ask = {});

// Reads the key of file Name into CurrentKeyText. Open and read failures are
// offered for Retry; when the copies that could be read differ, Ask chooses
// one. Sets and returns KeyFileLoadResult (KeyFileLoaded or KeyFileLoadError;
// CurrentKeyText is empty after an error).
int32_t ReadKeyFile(const std::string& Name, const TKeyFileAsk& Ask = {});

// Reads one copy: Count bytes at Position. Replaceable so that tests can fail
// a single copy; nullptr restores ReadExactlyAt.
using TKeyCopyReader = bool (*)(TFile& File, void* Buffer, size_t Count, int64_t Position);
void SetKeyCopyReader(TKeyCopyReader Reader);

// Restores the unit's start-up values (tests).
void ResetKeyFileUnit();
