// Shared by the tests of the storage engine and the archive layout: integers
// as stored bytes, and one reset for every unit a unit's bytes pass through.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"

// A little-endian integer as the bytes a format stores.
template <class T>
std::string LE(T v) {
  std::string s(sizeof(T), '\0');
  PutLE<T>(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// Every unit a unit's bytes pass through, back to its start-up state.
inline void ResetEngineUnits() {
  ResetStreamDrivers();
  ResetVolumeSets();
  ResetArchiveHeaderUnit();
  ResetKeySetupUnit();
  ResetCipherUnit();
  ResetFileListUnit();
  ResetUserInterfaceState();
}
