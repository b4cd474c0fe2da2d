// What tests that write archives share: the units the writer touches, reset
// in one call, and a drive that never stops a run (an ext4 mount with a
// terabyte free, no removable drive behind the target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "archive/DecryptArchive.h"
#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/Wipe.h"
#include "archive/WriteArchive.h"
#include "keys/KeyRequest.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "tests/engine/EngineTestSupport.h"

inline void ResetWriterUnits() {
  ResetEngineUnits();
  ResetFolderWalk();
  ResetKeyRequestUnit();
  ResetWipeUnit();
  ResetWriteArchiveUnit();
  ResetSaveArchiveState();
  ResetOpenArchiveUnit();
}

// n bytes of file content from seed: text that compresses well, or random
// bytes that do not.
inline std::string Pattern(size_t n, unsigned seed, bool compressible) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = compressible ? "abcab\n"[gen() % 6] : static_cast<char>(gen());
  return s;
}

inline TDriveLines RoomyDrive() {
  TDriveLines d;
  d.MountPoint = "/";
  d.FileSystem = "EXT4";
  d.FreeSpace = int64_t{1} << 40;
  return d;
}

inline void UseRoomyDrive() {
  SetDriveQuery([](const std::string&) { return RoomyDrive(); });
  SetDriveProbe([](const std::string&, TTargetDrive&) { return false; });
}
