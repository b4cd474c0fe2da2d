// Decrypting the chosen items of the open archive to their original locations
// or below a chosen folder: folders first (created, their records read),
// then every chosen file with its MAC checked, its date and attributes, and
// last the dates of the folders created, deepest first, so that writing the
// files inside them does not change them again. A file is written to a
// temporary file beside its target and takes the target's name only after
// its MAC passed, so an existing file is never lost to a damaged archive.
// Files that take a free name are made durable in batches (TSyncBatch), the
// last one before the final message; a file that replaces another is synced
// before it does.
// Runs without windows: the location comes from RunDecryptLocationDialog,
// questions go through dialogs/UserInterface.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/OpenArchive.h"

// Error states of a run.
constexpr int32_t dsNone = 0;
constexpr int32_t dsErrors = 1;       // finished with errors
constexpr int32_t dsSkipped = 2;      // some files not decrypted by the user's choice
constexpr int32_t dsAborted = 3;
constexpr int32_t dsNotOpened = 5;    // the archive could not be opened

struct TDecryptResult {
  bool Ran = false;         // false: the location dialog was cancelled (or no memory)
  int32_t ErrorState = dsNone;
  bool Cancelled = false;   // broken off in the progress window
  std::string OpenFolder;   // the folder to open in the shell afterwards; "" none
};

// Decrypts the entries of the file list with Selection 6 (files) and 6 or 9
// (folders) from archive under key (64 bytes). Shows the final message.
TDecryptResult DecryptArchive(const TOpenArchive& archive, const uint8_t* key);

// What the drive checks need to know about the folder a file goes into.
struct TTargetDrive {
  std::string MountPoint;
  std::string FileSystem;
  bool Removable = false;
  int64_t Limit = -1;  // largest file; -1 none
  int64_t Free = -1;   // bytes free; -1 unknown (no space checks)
};
// The mount, its limit and free space of folder; false when unknown. Tests
// install their own; an empty probe restores the real one.
using TDriveProbe = std::function<bool(const std::string& folder, TTargetDrive& drive)>;
TDriveProbe SetDriveProbe(TDriveProbe probe);
