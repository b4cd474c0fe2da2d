// The stub as the build packs it: the stripped stub program, its block inside
// quorvane, and self-decrypting archives written with that block. This test
// program carries the same block after its own image (the build appends it as
// it does to quorvane), so the writer copies it out of this program's file the
// way quorvane does out of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>

#include "app/StartupRules.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "archive/Wipe.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/ProgramPath.h"
#include "sfx/StubTag.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t n, unsigned seed, bool compressible) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = compressible ? "abcab\n"[gen() % 6] : static_cast<char>(gen());
  return s;
}

int32_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int32_t>(st.st_mode & 07777) : -1;
}

// The bytes of a file from position on.
std::string ReadFrom(const std::string& path, int64_t position) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(position);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- What the build made ---------------------------------------------------------

TEST(PackedStub, StubProgramIsStrippedUnsanitizedAndFitsItsRoom) {
  const std::string stub = TTempFolder::Read(QUORVANE_STUB_PROGRAM);
  ASSERT_GT(stub.size(), 0u);
  EXPECT_LE(stub.size(), StubProgramRoom);
  EXPECT_EQ(stub.substr(0, 4), "\x7F" "ELF");
  EXPECT_EQ(stub.find(std::string(".symtab\0", 8)), std::string::npos) << "not stripped";
  EXPECT_EQ(stub.find("libasan"), std::string::npos) << "built with the sanitizers";
  EXPECT_NE(stub.find("ld-linux"), std::string::npos) << "linked dynamically";
}

TEST(PackedStub, ProgramCarriesTheBlockAndStartUpFindsIt) {
  const std::string stub = TTempFolder::Read(QUORVANE_STUB_PROGRAM);
  const std::string block = TTempFolder::Read(QUORVANE_STUB_BLOCK);
  ASSERT_EQ(block.size(), 745020u);
  EXPECT_EQ(block.substr(0, stub.size()), stub);
  EXPECT_EQ(block.find_first_not_of('\0', stub.size()), 745000u) << "zero padding up to the tag";
  uint8_t tag[StubTagLength];
  StubSelfCheckTag(reinterpret_cast<const uint8_t*>(block.data()), StubProgramRoom, tag);
  EXPECT_EQ(block.substr(745000), std::string(reinterpret_cast<const char*>(tag), StubTagLength));

  for (const std::string& program : {std::string(QUORVANE_PROGRAM), ProgramFilePath()}) {
    SCOPED_TRACE(program);
    const TStubCheck check = CheckProgramFile(program);
    ASSERT_TRUE(check.Found) << check.Notice;
    ASSERT_EQ(FileSizeOf(program), check.Offset + 745020 + 16);
    EXPECT_LE(check.Offset, INT32_MAX);
    const std::string tail = ReadFrom(program, check.Offset);
    EXPECT_EQ(tail.substr(0, 745020), block);
    EXPECT_EQ(tail.substr(745020), StubTrailer(check.Offset));
  }
}

// --- Self-decrypting archives written with the block -------------------------------

struct SelfDecryptingWriteTest : ::testing::Test {
  void SetUp() override {
    ResetEngineUnits();
    ResetFolderWalk();
    ResetKeyRequestUnit();
    ResetWipeUnit();
    ResetWriteArchiveUnit();
    ResetSaveArchiveState();
    ResetOpenArchiveUnit();
    keys = std::make_unique<TScriptedKeyEntry>();
    ReportAfterOperation = false;
    SetArchiveInfoHandler([](const TArchiveInfo&) {});
    SetDriveQuery([](const std::string&) {
      TDriveLines d;
      d.MountPoint = "/";
      d.FileSystem = "EXT4";
      d.FreeSpace = int64_t{1} << 40;
      return d;
    });
    SetDriveProbe([](const std::string&, TTargetDrive&) { return false; });
    // What start-up does: find the block in the program's own file.
    const TStubCheck check = CheckProgramFile(ProgramFilePath());
    ASSERT_TRUE(check.Found) << check.Notice;
    StubOffset = static_cast<int32_t>(check.Offset);
    StubLength = 745020;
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

  // Writes dir/src and dir/lone.bin into archive under key.
  TArchiveWriteOutcome Write(const std::string& dir, const std::string& archive, const std::string& key,
                             bool compress, double volumeMB, bool fullPaths) {
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, dir + "/src/", 2, stNotWalked, 0, -1);
    AppendEntry(kindChosenFile, dir + "/lone.bin", 2, stSettled, 0, FileSizeOf(dir + "/lone.bin"));
    SetSaveArchiveHandler([=](TSaveArchiveRequest& r) {
      r.ArchivePath = archive;
      r.SelfDecrypting = IsSelfDecryptingName(archive);
      r.VolumeSizeMB = volumeMB;
      r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
      r.FullPaths = fullPaths;
      return true;
    });
    keys->Enter({key});
    keys->Enter({key});
    TArchiveWriteJob job;
    job.Compress = compress;
    return WriteArchive(job);
  }

  // Opens archive with the program's opener and decrypts everything into out.
  void OpenAndDecrypt(const std::string& archive, const std::string& key, const std::string& out) {
    ResetFileListUnit();
    keys->Enter({key}, TKeyEntryClose::OpenForDecryption);
    TOpenCommand open;
    open.PresetPath = archive;
    ASSERT_EQ(RunOpenCommand(open), ocOpened);
    ASSERT_EQ(OpenArchive.SelfDecrypting, IsSelfDecryptingName(archive));
    uint8_t archiveKey[64];
    std::memcpy(archiveKey, WorkKey, sizeof archiveKey);
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      e->Selection = selDecrypt;
      if (!OpenArchive.FullPaths) {
        e->Status = stRelative;
        e->StoredPath = std::to_string(e->Path.find('/') + 1);
      }
    }
    SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
      r.ToFolder = true;
      r.Folder = out;
      return true;
    });
    EXPECT_EQ(DecryptArchive(OpenArchive, archiveKey).ErrorState, dsNone);
    ResetOpenArchiveUnit();
  }

  TTempFolder temp;
  TScriptedInterface ui;
  std::unique_ptr<TScriptedKeyEntry> keys;
};

TEST_F(SelfDecryptingWriteTest, ArchiveFollowsTheBlockRunsAndReadsBack) {
  const std::map<std::string, std::string> files = {{"src/a.txt", "alpha"},
                                                    {"src/sub/big.txt", Pattern(90000, 1, true)},
                                                    {"src/empty", ""},
                                                    {"lone.bin", Pattern(120000, 2, false)}};
  const std::string block = TTempFolder::Read(QUORVANE_STUB_BLOCK);
  ASSERT_EQ(block.size(), 745020u);
  struct TRow {
    bool Compress;
    double VolumeMB;
    bool FullPaths;
    mode_t Umask;
    int32_t ExeMode;  // read-only, executable where readable
  };
  const std::vector<TRow> rows = {
      {false, UnsplitVolumeSizeMB, true, 022, 0555},
      {true, UnsplitVolumeSizeMB, false, 077, 0500},
      {false, 0.8, false, 027, 0550},
      {true, 0.8, true, 002, 0555},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& row = rows[i];
    SCOPED_TRACE(i);
    const std::string dir = temp / ("case" + std::to_string(i));
    for (const auto& [name, content] : files) {
      fs::create_directories(fs::path(dir + "/" + name).parent_path());
      TTempFolder::Write(dir + "/" + name, content);
    }
    const std::string exe = dir + "/arch.exe", key = "key " + std::to_string(i);
    TArchiveWriteOutcome written;
    {
      TUmaskScope umask(row.Umask);
      written = Write(dir, exe, key, row.Compress, row.VolumeMB, row.FullPaths);
    }
    ASSERT_TRUE(written.Completed) << (ui.Messages.empty() ? "" : ui.Messages.back().Text);
    EXPECT_EQ(written.VolumeCount > 1, row.VolumeMB < 1);

    const std::string bytes = TTempFolder::Read(exe);
    ASSERT_GT(bytes.size(), 745020u + 132);
    EXPECT_TRUE(bytes.compare(0, 745020, block) == 0) << "the archive starts with the block, unchanged";
    EXPECT_EQ(ModeOf(exe), row.ExeMode);
    for (int32_t k = 1; k < written.VolumeCount; ++k) EXPECT_EQ(ModeOf(VolumeName(exe, k)) & 0111, 0) << k;

    OpenAndDecrypt(exe, key, dir + "/decrypted");
    for (const auto& [name, content] : files) {
      const std::string back = dir + "/decrypted/" + name;
      EXPECT_TRUE(TTempFolder::Read(back) == content) << back;
    }
  }
}

// An update turns a standard archive into a self-decrypting one and back, or
// rewrites a self-decrypting one under its own name (through "~~" names).
TEST_F(SelfDecryptingWriteTest, UpdatesConvertBetweenTheKinds) {
  struct TRow {
    const char* From;
    const char* To;
  };
  const std::vector<TRow> rows = {{"a.zlka", "a.exe"}, {"b.exe", "b.exe"}, {"c.exe", "c.zlka"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string dir = temp / ("case" + std::to_string(i));
    fs::create_directories(dir + "/src/sub");
    TTempFolder::Write(dir + "/src/sub/a.txt", Pattern(30000, 3, true));
    TTempFolder::Write(dir + "/lone.bin", "lone");
    const std::string from = dir + "/" + rows[i].From, to = dir + "/" + rows[i].To;
    const bool fromExe = IsSelfDecryptingName(from), toExe = IsSelfDecryptingName(to);
    ASSERT_TRUE(Write(dir, from, "k", false, UnsplitVolumeSizeMB, true).Completed);

    // Opened for update the way the open command does it.
    ResetFileListUnit();
    ResetOpenArchiveUnit();
    keys->Enter({"k"}, TKeyEntryClose::OpenForDecryption);
    ASSERT_TRUE(RequestKey(KeyTagOpenArchive).Accepted);
    uint8_t key[64];
    std::memcpy(key, WorkKey, sizeof key);
    OpenArchive.Path = from;
    OpenArchive.SelfDecrypting = fromExe;
    ASSERT_EQ(OpenArchiveHeader(orInteractive, OpenArchive), oaOpened);
    TArchiveWriteJob job;
    TakeOpenArchive(job, OpenArchive, key);

    SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
      r.ArchivePath = to;
      r.SelfDecrypting = toExe;
      return true;
    });
    ui.Answer({mbOK, mbOK});  // the archive from before the update goes
    ASSERT_TRUE(WriteArchive(job).Completed) << (ui.Messages.empty() ? "" : ui.Messages.back().Text);

    const std::string bytes = TTempFolder::Read(to);
    const std::string block = TTempFolder::Read(QUORVANE_STUB_BLOCK);
    EXPECT_EQ(bytes.compare(0, block.size(), block) == 0, toExe);
    EXPECT_EQ((ModeOf(to) & 0100) != 0, toExe);
    OpenAndDecrypt(to, "k", dir + "/decrypted");

    EXPECT_TRUE(TTempFolder::Read(dir + "/decrypted/src/sub/a.txt") == Pattern(30000, 3, true));
    EXPECT_EQ(TTempFolder::Read(dir + "/decrypted/lone.bin"), "lone");
  }
}

// The header copies stand at 745,020 and 745,086: damaging the first leaves
// the second to open the archive, damaging both leaves nothing.
TEST_F(SelfDecryptingWriteTest, HeaderCopiesFollowTheBlock) {
  const std::string dir = temp.Path();
  fs::create_directories(dir + "/src");
  TTempFolder::Write(dir + "/src/a.txt", "alpha");
  TTempFolder::Write(dir + "/lone.bin", "lone");
  const std::string exe = dir + "/arch.exe";
  ASSERT_TRUE(Write(dir, exe, "k", false, UnsplitVolumeSizeMB, true).Completed);
  ::chmod(exe.c_str(), 0755);
  auto flipAt = [&](int64_t position) {
    std::string bytes = TTempFolder::Read(exe);
    bytes[position] ^= 0x01;
    TTempFolder::Write(exe, bytes);
  };
  auto openResult = [&] {
    keys->Enter({"k"}, TKeyEntryClose::OpenForDecryption);
    EXPECT_TRUE(RequestKey(KeyTagOpenArchive).Accepted);
    ReadSelfDecrypting = true;
    const int32_t r = OpenVolumeSet(0, exe);
    CloseVolumeSet(0, false);
    return r;
  };
  EXPECT_EQ(openResult(), ohBothGood);
  flipAt(745020 + 20);
  EXPECT_EQ(openResult(), ohOneGood);
  flipAt(745086 + 20);
  EXPECT_EQ(openResult(), ohBothFailMac);
}

}  // namespace
