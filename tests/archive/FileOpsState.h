// The units the file operations share, reset before and after each test.
#pragma once

#include "app/CommandLineState.h"
#include "archive/Wipe.h"
#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "engine/StreamDrivers.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"

struct TFileOpsState {
  TFileOpsState() { Reset(); }
  ~TFileOpsState() { Reset(); }
  TFileOpsState(const TFileOpsState&) = delete;
  TFileOpsState& operator=(const TFileOpsState&) = delete;
  static void Reset() {
    ResetUserInterfaceState();
    ResetFileListUnit();
    ResetFolderWalk();
    ResetCipherUnit();
    ResetKeySetupUnit();
    ResetWipeUnit();
    ResetCommandLineState();
    SetFileFaultHook(nullptr);
    SetUnnamedOutputAllowed(true);
    CompressionThreads = 0;
  }
};
