// Self-decrypting archives made by the tests: the program's writer puts a
// stand-in program part in front of the archive (the test program's first
// bytes), and the test then replaces that part with a block of its own, with
// a correct or a wrong tag. The stub reads it as its own file.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "app/SettingsFile.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "keys/KeyFileDialogs.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "sfx/SfxArchive.h"
#include "sfx/SfxMainWindow.h"
#include "sfx/SfxStartup.h"
#include "sfx/StubTag.h"
#include "tests/archive/WriterTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

inline std::string SfxPattern(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A program part: any bytes up to StubProgramRoom, then their tag (spoiled
// when goodTag is false).
inline std::string StubBlockBytes(bool goodTag, unsigned seed = 7) {
  std::string block = SfxPattern(StubProgramRoom, seed);
  uint8_t tag[StubTagLength];
  StubSelfCheckTag(reinterpret_cast<const uint8_t*>(block.data()), block.size(), tag);
  if (!goodTag) tag[0] ^= 0x5A;
  block.append(reinterpret_cast<const char*>(tag), StubTagLength);
  return block;
}

// Overwrites bytes of a finished (read-only) volume file.
inline void PatchFile(const std::string& path, int64_t at, const std::string& bytes) {
  ::chmod(path.c_str(), 0700);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct SfxFixture : ::testing::Test {
  void SetUp() override {
    TestApplication();
    ResetAll();
    keys = std::make_unique<TScriptedKeyEntry>();
    ReportAfterOperation = false;
    SetArchiveInfoHandler([](const TArchiveInfo&) {});
    UseRoomyDrive();
    SetDecryptLocationHandler([this](TDecryptLocationRequest& r) {
      Locations.push_back(r);
      r.ToFolder = true;
      r.Folder = Output;
      r.OpenFolder = false;
      return true;
    });
  }
  void TearDown() override {
    DestroySfxWindows();
    SetSfxProgramPathSource(nullptr);
    keys.reset();
    SetSaveArchiveHandler(nullptr);
    SetArchiveInfoHandler(nullptr);
    SetDecryptLocationHandler(nullptr);
    SetDriveProbe(nullptr);
    ResetAll();
  }
  static void ResetAll() {
    ResetEngineUnits();
    ResetFolderWalk();
    ResetKeyRequestUnit();
    ResetWriteArchiveUnit();
    ResetSaveArchiveState();
    ResetOpenArchiveUnit();
    ResetMainWindowState();
    ResetMainListUnit();
    ResetDecryptLocationState();
    ResetSettingsState();
    ResetKeyFileDialogsUnit();
  }

  // The tree the archives hold, below Source.
  const std::map<std::string, std::string> Tree = {{"src/a.txt", "alpha"},
                                                   {"src/sub/big.bin", SfxPattern(300000, 1)},
                                                   {"src/sub/empty", ""},
                                                   {"top.txt", "top level"}};

  // Writes the tree as a self-decrypting archive at Exe (split into volumes
  // of mb megabytes unless 0) under key, then puts a program part with a
  // correct or wrong tag in front of it.
  void WriteSfx(const std::string& key, double mb = 0, bool goodTag = true, bool fullPaths = false) {
    namespace fs = std::filesystem;
    for (const auto& [name, content] : Tree) {
      fs::create_directories(fs::path(Source + "/" + name).parent_path());
      TTempFolder::Write(Source + "/" + name, content);
    }
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, Source + "/src/", 2, stNotWalked, 0, -1);
    AppendEntry(kindChosenFile, Source + "/top.txt", 2, stSettled, 0, FileSizeOf(Source + "/top.txt"));
    SetSaveArchiveHandler([=, this](TSaveArchiveRequest& r) {
      r.ArchivePath = Exe;
      r.SelfDecrypting = true;
      r.VolumeSizeMB = mb > 0 ? mb : UnsplitVolumeSizeMB;
      r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
      r.FullPaths = fullPaths;
      return true;
    });
    keys->Enter({key});
    keys->Enter({key});
    StubOffset = 0;  // the writer copies the test program's first bytes; replaced below
    TArchiveWriteJob job;
    job.Compress = true;
    const TArchiveWriteOutcome written = WriteArchive(job);
    ASSERT_TRUE(written.Completed) << (ui.Messages.empty() ? "" : ui.Messages.back().Text);
    Volumes = written.VolumeCount;
    ResetFileListUnit();
    ResetWriteArchiveUnit();
    ResetOpenArchiveUnit();
    ResetVolumeSets();
    PatchFile(Exe, 0, StubBlockBytes(goodTag));
    ui.Messages.clear();
  }

  // Starts the stub over Exe with key typed into its key input.
  int Start(const std::string& key) {
    SetSfxProgramPathSource([this] { return Exe; });
    keys->Enter({key});
    return StartSelfDecryptingArchive(false);
  }

  // The row of the view with this caption, or -1.
  static int RowOf(const std::string& caption) {
    for (size_t i = 0; i < DisplayList.size(); ++i)
      if (DisplayList[i].Caption == caption) return static_cast<int>(i);
    return -1;
  }
  static std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (const TListDisplayItem& item : DisplayList) out.push_back(item.Caption);
    return out;
  }

  TTempFolder temp;
  TScriptedInterface ui;
  std::unique_ptr<TScriptedKeyEntry> keys;
  std::string Source = temp / "source";
  std::string Exe = temp / "archive.exe";
  std::string Output = temp / "out";
  int32_t Volumes = 0;
  std::vector<TDecryptLocationRequest> Locations;
};
