// The stub as the build packs it: the stripped stub program, its block inside
// quorvane, and self-decrypting archives written with that block. This test
// program carries the same block after its own image (the build appends it as
// it does to quorvane), so the writer copies it out of this program's file the
// way quorvane does out of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "tests/archive/WriterTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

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

struct TProcessRun {
  int Status = -1;  // exit status; -1 when killed or not started
  std::string Errors;
};

// Runs a program in folder without DISPLAY, WAYLAND_DISPLAY and a chosen Qt
// platform, standard output and error to a file. A process still running
// after limitSeconds (something waits for a window nobody answers) is killed
// with its process group.
TProcessRun RunProcess(const std::vector<std::string>& args, const std::string& folder, int limitSeconds = 120) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
        !entry.starts_with("QT_QPA_PLATFORM="))
      env.push_back(entry);
  }
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv, envp;
  for (std::string& a : argStrings) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string output = folder + "/.output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  TProcessRun run;
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0) {
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; (done = ::waitpid(pid, &status, WNOHANG)) == 0 && waited < limitSeconds * 10; ++waited)
      ::usleep(100000);
    if (done == 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << args[0] << " still ran after " << limitSeconds << " s";
    } else if (WIFEXITED(status)) {
      run.Status = WEXITSTATUS(status);
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  run.Errors = TTempFolder::Read(output);
  fs::remove(output);
  return run;
}

// --- What the build made ---------------------------------------------------------

TEST(PackedStub, StubProgramIsStrippedUnsanitizedAndFitsItsRoom) {
  const std::string stub = TTempFolder::Read(QUORVANE_STUB_PROGRAM);
  ASSERT_GT(stub.size(), 0u);
  EXPECT_LE(stub.size(), StubProgramRoom);
  EXPECT_EQ(stub.substr(0, 4), "\x7F" "ELF");
  EXPECT_EQ(stub.find(std::string(".symtab\0", 8)), std::string::npos) << "not stripped";
  EXPECT_EQ(stub.find("libasan"), std::string::npos) << "built with the sanitizers";
  EXPECT_NE(stub.find("libQt6Widgets.so"), std::string::npos) << "Qt is linked dynamically";
  EXPECT_NE(stub.find("libz.so"), std::string::npos) << "zlib is linked dynamically";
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
    const TProgramStubCheck check = CheckProgramFile(program);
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
    ResetWriterUnits();
    keys = std::make_unique<TScriptedKeyEntry>();
    ReportAfterOperation = false;
    SetArchiveInfoHandler([](const TArchiveInfo&) {});
    UseRoomyDrive();
    // What start-up does: find the block in the program's own file.
    const TProgramStubCheck check = CheckProgramFile(ProgramFilePath());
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

TEST_F(SelfDecryptingWriteTest, ArchiveFollowsTheBlockIsExecutableAndReadsBack) {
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

// --- Running what was written ---------------------------------------------------

// Every file below folder by its path relative to folder, with its content.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    tree[fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? "" : TTempFolder::Read(e.path().string());
  return tree;
}

// The archives run as programs: without a display, with nothing after the
// block, and once on an X server, worked from the keyboard, where they
// decrypt into a tree equal to the one that was encrypted. Whole and split
// sets, plain and compressed, with numbered names and original locations.
TEST_F(SelfDecryptingWriteTest, ArchivesRunAsProgramsAndDecryptThemselves) {
  const std::string bare = temp / "bare.exe";
  TTempFolder::Write(bare, TTempFolder::Read(QUORVANE_STUB_BLOCK));
  ::chmod(bare.c_str(), 0755);
  EXPECT_EQ(RunProcess({bare}, temp.Path()).Status, 2) << "no display";

  const std::string xvfb = "/usr/bin/Xvfb", xauth = "/usr/bin/xauth", xdotool = "/usr/bin/xdotool";
  if (!IsRegularFile(xvfb) || !IsRegularFile(xauth) || !IsRegularFile(xdotool))
    GTEST_SKIP() << "Xvfb, xauth or xdotool is missing";
  // locationKey: pressed in the location window before Return.
  auto onX = [&](const std::string& exe, const std::string& key, const std::string& locationKey = "") {
    std::vector<std::string> args = {QUORVANE_ON_X_SERVER, "1280x900", QUORVANE_DRIVE_STUB, exe, key};
    if (!locationKey.empty()) args.push_back(locationKey);
    return RunProcess(args, temp.Path());
  };
  // Nothing after the block: the header copies cannot be read, and after
  // Break the program ends on its own with status 1.
  const TProcessRun bareRun = onX(bare, "k");
  EXPECT_EQ(bareRun.Status, 1) << bareRun.Errors;

  struct TRow {
    const char* Name;
    bool Compress;
    double VolumeMB;
    bool FullPaths;  // original locations saved: the window offers them first
  };
  const std::vector<TRow> rows = {
      {"whole", false, UnsplitVolumeSizeMB, false}, {"split", true, 0.8, false}, {"located", false, 0.8, true}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string dir = temp / row.Name;
    fs::create_directories(dir + "/src/sub");
    TTempFolder::Write(dir + "/src/sub/text.txt", Pattern(150000, 5, true));
    TTempFolder::Write(dir + "/src/empty", "");
    TTempFolder::Write(dir + "/lone.bin", Pattern(100000, 6, false));
    const std::string exe = dir + "/run.exe";
    const TArchiveWriteOutcome written = Write(dir, exe, "run key", row.Compress, row.VolumeMB, row.FullPaths);
    ASSERT_TRUE(written.Completed);
    EXPECT_EQ(written.VolumeCount > 1, row.VolumeMB < 1);
    // The proposed folder, made beforehand so that nothing asks to create it.
    fs::create_directories(dir + "/Decrypt");
    // With original locations the folder is chosen by moving to its button.
    const TProcessRun run = onX(exe, "run key", row.FullPaths ? "Down" : "");
    EXPECT_EQ(run.Status, 0) << run.Errors;
    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : TreeOf(dir + "/src")) expected["src/" + name] = content;
    expected["src/"] = "";
    expected["lone.bin"] = TTempFolder::Read(dir + "/lone.bin");
    EXPECT_TRUE(TreeOf(dir + "/Decrypt") == expected) << "decrypted " << TreeOf(dir + "/Decrypt").size() << " of "
                                                      << expected.size() << " entries";
  }
}

}  // namespace
