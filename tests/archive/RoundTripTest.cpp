// Write, open and decrypt in every form: what comes out is what went in, with
// its sizes and the dates of its files and folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "archive/Wipe.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/DateTime.h"
#include "tests/archive/WriterTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Reads the time with lstat, so a link's own date rather than its target's; a failed call counts
// as a test failure and, the struct being zeroed first, gives 0.
time_t ModifiedAt(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// Each test starts with fresh writer units, a new scripted key entry, no report after the
// operation and an archive-info handler that ignores what it is shown; TearDown clears every
// handler and unit a test may have set, so later tests start without them.
struct RoundTripTest : ::testing::Test {
  void SetUp() override {
    ResetWriterUnits();
    keys = std::make_unique<TScriptedKeyEntry>();
    ReportAfterOperation = false;
    SetArchiveInfoHandler([](const TArchiveInfo&) {});
    UseRoomyDrive();
  }
  void TearDown() override {
    keys.reset();
    SetSaveArchiveHandler(nullptr);
    SetArchiveInfoHandler(nullptr);
    SetDecryptLocationHandler(nullptr);
    SetDriveProbe(nullptr);
    ResetWriteArchiveUnit();
    ResetOpenArchiveUnit();
    ResetFolderWalk();
    ResetEngineUnits();
  }

  TTempFolder temp;
  TScriptedInterface ui;
  std::unique_ptr<TScriptedKeyEntry> keys;
};

TEST_F(RoundTripTest, WriteOpenDecryptInEveryForm) {
  const std::map<std::string, std::string> files = {{"src/a.txt", "alpha"},
                                                    {"src/sub/big.txt", Pattern(70000, 1, true)},
                                                    {"src/empty", ""},
                                                    {"lone.bin", Pattern(40000, 2, false)}};
  // Dates a few days apart, even seconds (the stamps' resolution).
  const time_t base = 1700000000;
  // Under C++17 the right side is evaluated before operator[] inserts the name, so the first name
  // gets base + 86400 and the sixth, src, base + 6 * 86400: every file and folder has its own
  // date.
  std::map<std::string, time_t> dates;
  for (const char* name : {"src/a.txt", "src/sub/big.txt", "src/empty", "lone.bin", "src/sub", "src"})
    dates[name] = base + 86400 * static_cast<time_t>(dates.size() + 1);

  // Bit 0 compresses, bit 1 splits, bit 2 stores full paths and bit 3 adds a two-line comment; i =
  // 13 (binary 1101), for instance, compresses, does not split, stores full paths and has a
  // comment.
  for (int i = 0; i < 16; ++i) {
    const bool compress = i & 1, split = i & 2, fullPaths = i & 4;
    const std::string comment = i & 8 ? "line 1\r\nline 2" : "";
    SCOPED_TRACE(i);
    const std::string dir = temp / ("case" + std::to_string(i));
    for (const auto& [name, content] : files) {
      fs::create_directories(fs::path(dir + "/" + name).parent_path());
      TTempFolder::Write(dir + "/" + name, content);
    }
    // Dates are set only after every file is written, because creating a file inside a folder
    // changes that folder's date.
    for (const auto& [name, t] : dates) {
      const struct timespec times[2] = {{t, 0}, {t, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0), 0);
    }

    // Write.
    const std::string archive = dir + "/out.zlka";
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, dir + "/src/", 2, stNotWalked, 0, -1);
    AppendEntry(kindChosenFile, dir + "/lone.bin", 2, stSettled, 0, FileSizeOf(dir + "/lone.bin"));
    SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
      r.ArchivePath = archive;
      // 0.03 MB converts to 30000 bytes; the check below expects more than one volume exactly when
      // split is set.
      r.VolumeSizeMB = split ? 0.03 : UnsplitVolumeSizeMB;
      r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
      r.FullPaths = fullPaths;
      r.Comment = comment;
      return true;
    });
    // Each case has its own key, entered twice before the write and once more for the open.
    const std::string key = "key " + std::to_string(i);
    keys->Enter({key});
    keys->Enter({key});
    TArchiveWriteJob job;
    job.Compress = compress;
    const TArchiveWriteOutcome written = WriteArchive(job);
    ASSERT_TRUE(written.Completed) << (ui.Messages.empty() ? "" : ui.Messages.back().Text);
    EXPECT_EQ(written.VolumeCount > 1, split);

    // Open.
    ResetFileListUnit();
    keys->Enter({key}, TKeyEntryClose::OpenForDecryption);
    TOpenCommand open;
    open.PresetPath = archive;
    ASSERT_EQ(RunOpenCommand(open), ocOpened);
    EXPECT_EQ(OpenArchive.Comment, comment);
    EXPECT_EQ(OpenArchive.Compressed, compress);
    EXPECT_EQ(OpenArchive.FullPaths, fullPaths);
    uint8_t archiveKey[64];
    std::memcpy(archiveKey, WorkKey, sizeof archiveKey);
    std::map<std::string, int64_t> sizes;
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      e->Selection = selDecrypt;
      if (!fullPaths) {
        e->Status = stRelative;
        e->StoredPath = std::to_string(e->Path.find('/') + 1);
      }
      // Keys are taken below the case folder, so both path forms give names such as
      // src/sub/big.txt and the chosen folder src/.
      const size_t cut = fullPaths ? dir.size() + 1 : e->Path.find('/') + 1;
      sizes[e->Path.substr(cut)] = e->Size;
    }
    EXPECT_EQ(sizes.at("src/sub/big.txt"), 70000);
    // The chosen folder's size sums its files: 70000 + 5 + 0 = 70005.
    EXPECT_EQ(sizes.at("src/"), 70005);
    EXPECT_EQ(sizes.at("lone.bin"), 40000);

    // Decrypt.
    const std::string out = dir + "/decrypted";
    SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
      r.ToFolder = true;
      r.Folder = out;
      return true;
    });
    // The decryption may add only its success report; any warning or error would raise the count
    // further.
    const size_t shown = ui.Messages.size();
    const TDecryptResult result = DecryptArchive(OpenArchive, archiveKey);
    EXPECT_EQ(result.ErrorState, dsNone);
    EXPECT_EQ(ui.Messages.size(), shown + 1);  // the success report
    for (const auto& [name, content] : files) {
      EXPECT_EQ(TTempFolder::Read(out + "/" + name), content) << name;
      EXPECT_EQ(FileSizeOf(out + "/" + name), static_cast<int64_t>(content.size())) << name;
    }
    // Folders src and src/sub are checked too, so their dates must be set after the files inside
    // them are written.
    for (const auto& [name, t] : dates) EXPECT_EQ(ModifiedAt(out + "/" + name), t) << name;
    // Closing the open archive lets the next case open its own.
    ResetOpenArchiveUnit();
  }
}

}  // namespace
