#include "archive/SeparateFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/FileOperation.h"
#include "dialogs/ScriptedInterface.h"
#include "engine/QelmCipher.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OutputFile.h"
#include "tests/archive/FileOpsState.h"
#include "tests/archive/HeldSync.h"
#include "tests/platform/LeftOutItems.h"
#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

namespace {

std::string Content(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

int Permissions(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

std::vector<std::string> Names(const std::string& folder) {
  TFolderListing listing;
  ListFolder(folder, listing);
  std::vector<std::string> names;
  for (const TFolderItem& i : listing.Items) names.push_back(i.Name);
  std::sort(names.begin(), names.end());
  return names;
}

const int32_t Stamp = DosDateTimeFromLocal({2015, 6, 1, 12, 34, 56});

struct SeparateFilesTest : ::testing::Test {
  TFileOpsState state;
  TTempFolder dir;
  TScriptedInterface ui;
  uint8_t key[KeyLength] = {};

  void SetUp() override { UseKey("test key"); }

  // The key the caller sets up before each run (the runs wipe it).
  void UseKey(const std::string& text) {
    BeginKeyEntry();
    ASSERT_TRUE(CurrentKeyText.Assign(text));
    AccumulateKey();
    EndKeyEntry(true);
    std::memcpy(key, WorkKey, KeyLength);
  }
  void ArmKey() {
    std::memcpy(WorkKey, key, KeyLength);
    MakeInitVector();
  }
  std::string Make(const std::string& name, const std::string& content, int mode = 0644) {
    const std::string path = dir / name;
    TTempFolder::Write(path, content);
    chmod(path.c_str(), mode);
    SetFileDosDateTime(path, Stamp);
    return path;
  }
  void Choose(const std::string& path, uint8_t kind = kindChosenFile) {
    AppendEntry(kind, path, 2, kind == kindChosenFolder ? stNotWalked : stSettled, 0,
                kind == kindChosenFolder ? -1 : FileSizeOf(path));
  }
  int Encrypt(const std::vector<std::string>& paths, TSeparateJob job = Quiet()) {
    ResetFileListUnit();
    for (const std::string& p : paths) Choose(p, p.back() == '/' ? kindChosenFolder : kindChosenFile);
    ArmKey();
    return EncryptSeparately(job);
  }
  int Decrypt(const std::vector<std::string>& paths, TSeparateJob job = Quiet()) {
    ResetFileListUnit();
    for (const std::string& p : paths) Choose(p);
    ArmKey();
    return DecryptSeparately(job);
  }
  // Decrypts the chosen folder into target.
  int DecryptFolder(const std::string& folder, const std::string& target) {
    TSeparateJob job = Quiet();
    job.TargetFolder = target;
    ResetFileListUnit();
    Choose(folder, kindChosenFolder);
    ArmKey();
    return DecryptSeparately(job);
  }
  static TSeparateJob Quiet() {
    TSeparateJob job;
    job.Report = false;
    return job;
  }
  static TSeparateJob Removing(int32_t rounds) {
    TSeparateJob job = Quiet();
    job.Rounds = rounds;
    job.AskBeforeRemoving = false;
    return job;
  }
};

TEST_F(SeparateFilesTest, RoundTripKeepsContentDatesAndPermissions) {
  const std::vector<size_t> sizes = {0, 1, 4194303, 4194304, 4194305, 8388609};
  std::vector<std::string> sources, encrypted;
  for (size_t i = 0; i < sizes.size(); ++i) {
    sources.push_back(Make("f" + std::to_string(i), Content(sizes[i], uint32_t(i)), i % 2 ? 0600 : 0444));
    encrypted.push_back(sources.back() + ".zlkc");
  }
  ASSERT_EQ(Encrypt(sources), sfDone);
  std::vector<std::string> salts;
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(FileSizeOf(encrypted[i]), int64_t(sizes[i]) + 50) << sizes[i];
    EXPECT_EQ(GetFileDosDateTime(encrypted[i]), Stamp);
    EXPECT_EQ(Permissions(encrypted[i]), Permissions(sources[i]));
    salts.push_back(TTempFolder::Read(encrypted[i]).substr(0, 16));
  }
  std::sort(salts.begin(), salts.end());
  EXPECT_EQ(std::unique(salts.begin(), salts.end()), salts.end()) << "two files share a salt";

  for (const std::string& s : sources) {
    chmod(s.c_str(), 0600);
    ASSERT_TRUE(RenameFile(s, s + ".orig"));
  }
  ASSERT_EQ(Decrypt(encrypted), sfDone);
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(TTempFolder::Read(sources[i]), Content(sizes[i], uint32_t(i))) << sizes[i];
    EXPECT_EQ(GetFileDosDateTime(sources[i]), Stamp);
    EXPECT_EQ(Permissions(sources[i]), i % 2 ? 0600 : 0444);
  }
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(Names(dir.Path()).size(), 3 * sizes.size()) << "a temporary file was left behind";
}

TEST_F(SeparateFilesTest, LayoutIsSaltKeyCheckContentAndTag) {
  const std::string plain = "layout";
  const std::string path = Make("p", plain);
  ASSERT_EQ(Encrypt({path}), sfDone);
  std::string file = TTempFolder::Read(path + ".zlkc");
  ASSERT_EQ(file.size(), plain.size() + 50);
  auto* bytes = reinterpret_cast<uint8_t*>(file.data());
  TCipherState st{};
  KeyScheduleKeySaltKey(st, key, bytes, KeyLength, IvLength);
  DecryptWithMac(st, bytes + 16, uint32_t(14 + plain.size()));
  FinishMac(st);
  EXPECT_EQ(std::string(14, '\0'), file.substr(16, 14));
  EXPECT_EQ(plain, file.substr(30, plain.size()));
  EXPECT_EQ(0, std::memcmp(st.MacAcc, bytes + 30 + plain.size(), 20));
}

TEST_F(SeparateFilesTest, WrongKeyIsCaughtByTheCheckBytesBeforeAnyOutput) {
  const std::string path = Make("w", "secret");
  ASSERT_EQ(Encrypt({path}), sfDone);
  ASSERT_TRUE(DeleteFile(path));
  UseKey("other key");
  const std::string message = "MAC: Error in file " + path +
                              ".zlkc. Wrong key or file corrupted. This file will be skipped. Try to decrypt other "
                              "files?";
  struct Row {
    int32_t answer;
    int result;
  };
  for (const Row& r : {Row{mbYes, sfDone}, Row{mbBreak, sfKeyBreak}}) {
    ui.Messages.clear();
    ui.Answer({r.answer});
    TSeparateJob job = Removing(0);
    job.Report = true;
    EXPECT_EQ(Decrypt({path + ".zlkc"}, job), r.result);
    ASSERT_GE(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, message);
    EXPECT_EQ(ui.Messages[0].DefaultButton, mbBreak);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"w.zlkc"});
    EXPECT_EQ(ui.Messages.size(), r.answer == mbYes ? 2u : 1u);  // "Deleting files successful" or nothing
  }
}

TEST_F(SeparateFilesTest, DamagedFileFailsItsMacAndLeavesNoOutputAndKeepsTheSource) {
  const std::string plain = Content(1000, 7);
  const std::string path = Make("d", plain);
  ASSERT_EQ(Encrypt({path}), sfDone);
  const std::string good = TTempFolder::Read(path + ".zlkc");
  for (size_t offset : {size_t(30), size_t(500), good.size() - 1}) {  // content and tag
    std::string bad = good;
    bad[offset] ^= 1;
    TTempFolder::Write(path + ".zlkc", bad);
    TTempFolder::Write(path, "older");  // an existing target the run may replace
    ui.Messages.clear();
    TSeparateJob job = Removing(0);
    job.Overwrite = true;
    EXPECT_EQ(Decrypt({path + ".zlkc"}, job), sfDone);
    // Unanswered, the question takes Break: the run stops and says that the source stays.
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "MAC: Error in decrypting file " + path + ".zlkc. Wrong key used or file was corrupted",
                  "Decryption of files aborted. No encrypted file was deleted or wiped"}));
    EXPECT_EQ(TTempFolder::Read(path), "older") << offset;
    EXPECT_TRUE(FileExists(path + ".zlkc"));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"d", "d.zlkc"}));
  }
}

TEST_F(SeparateFilesTest, TargetFolderReceivesTheTreeBelowTheChosenItems) {
  for (const char* d : {"data", "data/photos", "data/photos/2020", "other", "T"}) ASSERT_TRUE(CreateFolder(dir / d));
  Make("data/photos/2020/a.jpg", "jpeg");
  Make("data/photos/b.txt", "bee");
  const std::string single = Make("other/f.txt", "f");
  // The command line: target folder without its '/', sources wiped unasked.
  EncryptTargetFolder = dir / "T";
  CommandLineRounds = 1;
  TSeparateJob job = SeparateJobFromCommandLine(false);
  job.Report = false;
  ASSERT_EQ(Encrypt({dir / "data/photos/", single}, job), sfDone);

  EXPECT_EQ(Names(dir / "T"), (std::vector<std::string>{"f.txt.zlkc", "photos"}));
  EXPECT_EQ(Names(dir / "T/photos"), (std::vector<std::string>{"2020", "b.txt.zlkc"}));
  EXPECT_EQ(Names(dir / "T/photos/2020"), std::vector<std::string>{"a.jpg.zlkc"});
  // The sources are wiped and the emptied chosen folder with them.
  EXPECT_EQ(Names(dir / "data"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "other"), std::vector<std::string>{});
  EXPECT_TRUE(ui.Messages.empty());

  // And back, into another folder.
  ASSERT_TRUE(CreateFolder(dir / "back"));
  ASSERT_EQ(DecryptFolder(dir / "T/", dir / "back/"), sfDone);
  EXPECT_EQ(TTempFolder::Read(dir / "back/T/photos/2020/a.jpg"), "jpeg");
  EXPECT_EQ(TTempFolder::Read(dir / "back/T/f.txt"), "f");
}

// The folders made below a target folder keep who may look into them: each
// takes the permission bits of the folder it stands for (the encrypted
// tree's, when decrypting) less the umask, never a special bit.
TEST_F(SeparateFilesTest, FoldersMadeBelowATargetTakeTheirSourceFoldersPermissions) {
  TUmaskScope mask(022);
  struct Row {
    const char* folder;
    int source;     // the folder encrypted
    int encrypted;  // its folder below the target
    int moved;      // the encrypted folder's mode changed to
    int decrypted;  // its folder below the target of the decryption
  };
  const Row rows[] = {
      {"private", 0710, 0710, 0710, 0710},
      {"private/own", 0700, 0700, 0750, 0750},
      {"private/shared", 02777, 0755, 0755, 0755},
      {"private/sticky", 01777, 0755, 01777, 0755},
      {"private/empty", 0751, 0751, 0711, 0711},
  };
  for (const Row& r : rows) ASSERT_TRUE(CreateFolder(dir / r.folder));
  Make("private/own/a.txt", "a");
  Make("private/shared/b.txt", "b");
  for (const Row& r : rows) ASSERT_EQ(::chmod((dir / r.folder).c_str(), r.source), 0);
  TSeparateJob job = Quiet();
  job.TargetFolder = dir / "T/";
  ASSERT_EQ(Encrypt({dir / "private/"}, job), sfDone);
  for (const Row& r : rows) EXPECT_EQ(ModeOf(dir / "T/" + r.folder), r.encrypted) << r.folder;

  for (const Row& r : rows) ASSERT_EQ(::chmod((dir / "T/" + r.folder).c_str(), r.moved), 0);
  ASSERT_EQ(DecryptFolder(dir / "T/private/", dir / "back/"), sfDone);
  EXPECT_EQ(TTempFolder::Read(dir / "back/private/own/a.txt"), "a");
  for (const Row& r : rows) EXPECT_EQ(ModeOf(dir / "back/" + r.folder), r.decrypted) << r.folder;
}

TEST_F(SeparateFilesTest, TwoSourcesWithOneTargetNeverCostTheFirstItsOnlyCopy) {
  for (const char* d : {"a", "b", "T"}) ASSERT_TRUE(CreateFolder(dir / d));
  const std::string first = Make("a/x.txt", "first");
  const std::string second = Make("b/x.txt", "second");
  TSeparateJob job = Quiet();
  job.TargetFolder = dir / "T/";
  job.Rounds = 0;
  ui.Answer({mbOK, mbYes});  // the clash, then "Continue?" before deleting
  ASSERT_EQ(Encrypt({first, second}, job), sfDone);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{
                "File " + dir / "T/x.txt.zlkc" + " was already used by this operation. File " + second +
                    " will be skipped and kept",
                "Encryption finished. Files correctly encrypted will be DELETED. Continue?"}));
  EXPECT_FALSE(FileExists(first));
  EXPECT_EQ(TTempFolder::Read(second), "second");

  ASSERT_EQ(Decrypt({dir / "T/x.txt.zlkc"}), sfDone);
  EXPECT_EQ(TTempFolder::Read(dir / "T/x.txt"), "first");
}

TEST_F(SeparateFilesTest, SourceThatChangesWhileEncryptedIsNotDoneAndNotDeleted) {
  // The file changes between two of its blocks: one thread reads them all.
  CompressionThreads = 1;
  struct Row {
    const char* what;
    std::function<void(TFile&)> change;
  };
  const std::vector<Row> rows = {
      {"grows", [](TFile& f) { WriteExactlyAt(f, "more", 4, BlockSize + 5); }},
      {"is written over", [](TFile& f) {
         WriteExactlyAt(f, "over", 4, 0);
         const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
         ::futimens(f.Fd(), later);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResetFileListUnit();
    ui.Messages.clear();
    const std::string path = Make("changes", std::string(BlockSize + 5, 'g'));
    bool changed = false;
    ui.OnProcessMessages = [&] {
      if (ProgressPos > 0 && !changed) {
        changed = true;
        TFile f = OpenFile(path, ofReadWrite);
        r.change(f);
      }
    };
    ui.Answer({mbContinue});
    ASSERT_EQ(Encrypt({path}, Removing(0)), sfDone);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error in reading from file " + path});
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"changes"});
    DeleteFile(path);
  }
}

TEST_F(SeparateFilesTest, BreakInsideAFileLeavesNoPartialOutput) {
  const std::string path = Make("big", std::string(BlockSize + 1, 'b'));
  ui.OnProcessMessages = [] {
    if (ProgressPos > 0) CancelRequested = true;
  };
  ui.Answer({mbBreak});
  TSeparateJob job = Removing(0);
  job.Report = true;
  ASSERT_EQ(Encrypt({path}, job), sfDone);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"Are you sure to break operation?",
                                      "Encryption of files aborted. No source file was deleted or wiped"}));
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big"});
  EXPECT_EQ(std::vector<uint8_t>(WorkKey, WorkKey + KeyLength), std::vector<uint8_t>(KeyLength, 0));
}

// A Cancel is asked about after the next block of the oldest file in
// flight: preparing the files behind it (opening them, making their outputs,
// slow on a busy disk) waits for the answer.
TEST_F(SeparateFilesTest, ACancelIsAskedAboutBeforeFilesBehindArePrepared) {
  CompressionThreads = 4;
  for (const bool decrypt : {false, true})
    // Pressed as the window shows the operation, or once the first output is made.
    for (const bool afterFirstOutput : {false, true}) {
      const std::string heading = decrypt ? "Decryption of files" : "Encryption of files";
      SCOPED_TRACE(heading + (afterFirstOutput ? ", pressed after the first output" : ", pressed at the start"));
      std::vector<std::string> sources, encrypted;
      for (int i = 0; i < 20; ++i) {
        sources.push_back(Make("s" + std::to_string(i), Content(100, uint32_t(i))));
        encrypted.push_back(sources.back() + ".zlkc");
        DeleteFile(encrypted.back());
      }
      if (decrypt) {
        ASSERT_EQ(Encrypt(sources), sfDone);
        for (const std::string& source : sources) DeleteFile(source);
      }
      ui.Messages.clear();
      std::atomic<int> made{0};
      SetFileFaultHook([&](TFileCall call, const std::string&) {
        if (call == TFileCall::Create) ++made;
        return 0;
      });
      bool shown = false;
      ui.OnProcessMessages = [&] {
        shown = shown || ui.Progress.back() == "show:" + heading + "...";
        if (shown && made >= (afterFirstOutput ? 1 : 0)) CancelRequested = true;
      };
      ui.Answer({mbBreak});
      ASSERT_EQ(decrypt ? Decrypt(encrypted) : Encrypt(sources), sfDone);
      ui.OnProcessMessages = nullptr;
      SetFileFaultHook(nullptr);
      ASSERT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Are you sure to break operation?",
                                                             heading + " aborted. The remaining files were not processed"}));
      // The question came after the first file's block: only its output was made.
      EXPECT_EQ(made, 1);
    }
}

// A sync can take seconds on a busy disk: a Cancel given meanwhile is asked
// about while it goes on, not after it.
TEST_F(SeparateFilesTest, ACancelWhileOutputsAreSyncedIsAskedAboutAtOnce) {
  const std::string path = Make("synced", "synced text");
  ASSERT_EQ(Encrypt({path}), sfDone);
  ASSERT_TRUE(DeleteFile(path));
  struct TRow {
    int32_t Answer;
    std::vector<std::string> Texts;
  };
  const std::vector<TRow> rows = {
      {mbNo, {"Are you sure to break operation?"}},
      {mbBreak, {"Are you sure to break operation?", "Decryption of files aborted"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Answer);
    THeldSync held(ui);
    ui.Messages.clear();
    ui.Answer({row.Answer});
    ASSERT_EQ(Decrypt({path + ".zlkc"}), sfDone);
    EXPECT_TRUE(held.AskedWhileSyncing());
    EXPECT_EQ(ui.MessageTexts(), row.Texts);
    EXPECT_EQ(TTempFolder::Read(path), "synced text");  // written before the question, and kept
    ASSERT_TRUE(DeleteFile(path));
  }
  // After a Break at a block of the second file, the sync of the first one's
  // output asks nothing more while it lasts.
  const std::string second = Make("second", Content(100, 2));
  ASSERT_EQ(Encrypt({second}), sfDone);
  ASSERT_TRUE(DeleteFile(second));
  CompressionThreads = 1;
  THeldSync held(ui, std::chrono::milliseconds(3 * TUnitQueue::WaitStep));
  ui.Messages.clear();
  ui.OnProcessMessages = [&] {
    if (ui.Progress.back() == "caption:" + second + ".zlkc") CancelRequested = true;
  };
  ui.Answer({mbBreak});
  ASSERT_EQ(Decrypt({path + ".zlkc", second + ".zlkc"}), sfDone);
  ui.OnProcessMessages = nullptr;
  EXPECT_FALSE(held.AskedWhileSyncing());
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"Are you sure to break operation?", "Decryption of files aborted"}));
  EXPECT_EQ(TTempFolder::Read(path), "synced text");
  EXPECT_FALSE(FileExists(second));
}

TEST_F(SeparateFilesTest, ExistingTargetsAndEncryptedNames) {
  struct Row {
    std::string name;
    bool existing;
    bool overwrite;
    std::vector<int32_t> answers;
    std::vector<std::string> expectedFiles;
    size_t questions;
    bool sourceKept;
  };
  // Sources are deleted after the run when they were processed.
  const std::vector<Row> rows = {
      {"n", true, false, {mbNo}, {"n", "n.zlkc"}, 1, true},
      {"n", true, false, {mbYes}, {"n.zlkc"}, 1, false},
      {"n", true, true, {}, {"n.zlkc"}, 0, false},
      {"e.zlkc", false, false, {mbYes}, {"e.zlkc"}, 1, true},
      {"e.zlkc", false, false, {mbNo}, {"e.zlkc.zlkc"}, 1, false},
  };
  for (const Row& r : rows) {
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    const std::string path = Make(r.name, "plain");
    if (r.existing) Make(r.name + ".zlkc", "old");
    ui.Messages.clear();
    for (int32_t a : r.answers) ui.Answer({a});
    TSeparateJob job = Removing(0);
    job.Overwrite = r.overwrite;
    ResetFileListUnit();
    Choose(path);
    FileList.Head->Status = stProcessed;  // left by an earlier run: must not count
    ArmKey();
    ASSERT_EQ(EncryptSeparately(job), sfDone);
    EXPECT_EQ(ui.Messages.size(), r.questions) << r.name;
    EXPECT_EQ(Names(dir.Path()), r.expectedFiles) << r.name;
    EXPECT_EQ(FileExists(path), r.sourceKept) << r.name;
  }
}

TEST_F(SeparateFilesTest, DecryptionRefusesWhatIsNoEncryptedFile) {
  const std::string empty = Make("empty", "");
  ASSERT_EQ(Encrypt({empty}), sfDone);
  ASSERT_TRUE(DeleteFile(empty));
  const std::string small = Make("small.zlkc", std::string(49, 's'));
  const std::string plain1 = Make("one.txt", "1");
  const std::string plain2 = Make("two.txt", "2");
  ui.Answer({mbOK, mbYes});
  ASSERT_EQ(Decrypt({plain1, small, plain2, empty + ".zlkc"}), sfDone);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{
                plain1 + " is probably NOT an encrypted file. This file (and all other which names do not finish "
                         "with .zlkc) will be skipped",
                small + " is not a proper encrypted file (its size is smaller than 50 bytes). This file will be "
                        "skipped"}));
  EXPECT_EQ(FileSizeOf(empty), 0);

  // A name that is nothing but the extension leaves no name for the output.
  const std::string bare = dir / ZlkcExtension;
  std::filesystem::copy_file(empty + ZlkcExtension, bare);
  ui.Messages.clear();
  ui.Answer({mbOK});
  ASSERT_EQ(Decrypt({bare}), sfDone);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{bare + " is probably NOT an encrypted file. This file (and all "
                                                               "other which names do not finish with .zlkc) will be "
                                                               "skipped"});
}

// An answer "to All" about targets that exist holds for the rest of the run.
TEST_F(SeparateFilesTest, AnAnswerToAllAboutExistingTargetsHoldsForTheRestOfTheRun) {
  for (const int32_t answer : {mbNoToAll, mbYesToAll}) {
    SCOPED_TRACE(answer == mbNoToAll ? "No to All" : "Yes to All");
    std::vector<std::string> sources;
    for (const std::string name : {"a", "b", "c"}) {
      sources.push_back(Make(name, "new " + name));
      Make(name + ZlkcExtension, "old");
    }
    ui.Messages.clear();
    ui.Answer({answer});
    ASSERT_EQ(Encrypt(sources), sfDone);
    EXPECT_EQ(ui.Messages.size(), 1u) << testing::PrintToString(ui.MessageTexts());
    for (const std::string& s : sources) EXPECT_EQ(TTempFolder::Read(s + ZlkcExtension) == "old", answer == mbNoToAll) << s;
  }
}

// Every way writing an output can fail, in both ways of writing it: the
// message names the output and the system's reason, the output is not done,
// and its source is neither wiped nor deleted.
// Below the target folder no folder is reached through a link: someone who
// can write there cannot send the output elsewhere by planting one.
TEST_F(SeparateFilesTest, NoLinkBelowTheTargetFolderIsFollowed) {
  struct Row {
    bool decrypt;
    std::string link;  // the folder below OUT that is a link to elsewhere
  };
  for (const Row& r : {Row{false, "d"}, Row{true, "d"}, Row{true, "d/sub"}}) {
    SCOPED_TRACE(r.link + (r.decrypt ? " decrypting" : " encrypting"));
    for (const char* d : {"OUT", "d", "elsewhere"}) std::filesystem::remove_all(dir / d);
    for (const char* d : {"OUT", "d", "d/sub", "elsewhere"}) ASSERT_TRUE(CreateFolder(dir / d));
    const std::string source = Make("d/sub/f", "plain");
    if (r.decrypt) {
      ASSERT_EQ(Encrypt({source}), sfDone);
      ASSERT_TRUE(DeleteFile(source));
    }
    if (r.link == "d/sub") {
      ASSERT_TRUE(CreateFolder(dir / "OUT/d"));
    }
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / ("OUT/" + r.link));
    TSeparateJob job = Quiet();
    job.TargetFolder = dir / "OUT/";
    ui.Messages.clear();
    // Go on without the folder, then skip the file; go on without the folder
    // of the tree that the link stands for.
    ui.Answer({mbIgnore, mbYes, mbIgnore});
    ResetFileListUnit();
    Choose(dir / "d/", kindChosenFolder);
    ArmKey();
    ASSERT_EQ(r.decrypt ? DecryptSeparately(job) : EncryptSeparately(job), sfWithErrors);
    const std::string why = " (a symbolic link is in the way: links are not followed)";
    const std::string cannot = std::string(". ") + (r.decrypt ? "Decryption" : "Encryption") + " cannot proceed";
    std::vector<std::string> told = {"No access in creating folder " + dir / "OUT/d/sub" + why + cannot,
                                     "No access in creating file " + dir / "OUT/d/sub/f" + (r.decrypt ? "" : ".zlkc") +
                                         why + ". Skip this file?"};
    // The folders of the tree are made, the empty ones too: not through the
    // link, and not asked about again where the user went on without them.
    if (r.link == "d") told.push_back("No access in creating folder " + dir / "OUT/d" + why + cannot);
    EXPECT_EQ(ui.MessageTexts(), told);
    EXPECT_EQ(NamesIn(dir / "elsewhere"), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("OUT/" + r.link)));
    EXPECT_TRUE(FileExists(r.decrypt ? source + ".zlkc" : source)) << "the source stays";
  }
}

// The target folder, once reached, is the one the whole run writes into:
// another user who can write in its parent moves it aside and puts a folder
// of theirs under its name as soon as the run first acts inside it; the
// files after that, and the folders of the tree made last, go where the
// first went, nothing into theirs.
TEST_F(SeparateFilesTest, TheTargetFolderOnceReachedIsTheOneEveryOutputGoesInto) {
  for (bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decrypting" : "encrypting");
    for (const char* d : {"OUT", "OUT.moved", "d"}) std::filesystem::remove_all(dir / d);
    for (const char* d : {"d", "d/sub", "d/empty"}) ASSERT_TRUE(CreateFolder(dir / d));
    const std::string first = Make("d/a", "first"), second = Make("d/sub/b", "second");
    if (decrypt) {
      ASSERT_EQ(Encrypt({first, second}), sfDone);
      ASSERT_TRUE(DeleteFile(first) && DeleteFile(second));
    }
    bool swapped = false;
    SetFileFaultHook(SwapFolderAtFirstCallInside(dir / "OUT", dir / "OUT.moved", -1, swapped));
    TSeparateJob job = Quiet();
    job.TargetFolder = dir / "OUT/";
    ResetFileListUnit();
    Choose(dir / "d/", kindChosenFolder);
    ArmKey();
    EXPECT_EQ(decrypt ? DecryptSeparately(job) : EncryptSeparately(job), sfDone);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(dir / "OUT"), std::vector<std::string>{}) << "written into the folder put in its place";
    const std::string suffix = decrypt ? "" : ".zlkc";
    EXPECT_EQ(Names(dir / "OUT.moved/d"), (std::vector<std::string>{"a" + suffix, "empty", "sub"}));
    EXPECT_EQ(Names(dir / "OUT.moved/d/sub"), std::vector<std::string>{"b" + suffix});
    if (decrypt) {
      EXPECT_EQ(TTempFolder::Read(dir / "OUT.moved/d/sub/b"), "second");
    }
  }
}

// A chosen folder named with ".." (as typed on the command line) would put
// its files above the target folder: they are refused, with a message, and
// nothing is written there or anywhere else.
TEST_F(SeparateFilesTest, OutputNeverLeavesTheTargetFolderUpwards) {
  for (const char* d : {"OUT", "d", "d/sub"}) ASSERT_TRUE(CreateFolder(dir / d));
  const std::string source = Make("d/f", "plain");
  TSeparateJob job = Quiet();
  job.TargetFolder = dir / "OUT/";
  ui.Answer({mbYes});  // skip the file
  ASSERT_EQ(Encrypt({dir / "d/sub/../"}, job), sfDone);
  EXPECT_EQ(ui.Messages.size(), 1u) << ::testing::PrintToString(ui.MessageTexts());
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"OUT", "d"}));
  EXPECT_EQ(Names(dir / "d"), (std::vector<std::string>{"f", "sub"}));
  EXPECT_EQ(Names(dir / "OUT"), std::vector<std::string>{});
}

// A folder below the target folder that cannot be made is named without a
// trailing '/', as archive decryption names one, and the message says
// whether the folder itself is something else or a part above it is a file.
TEST_F(SeparateFilesTest, AFolderThatCannotBeMadeSaysWhatStandsThere) {
  const struct {
    const char* at;    // below OUT
    const char* kind;  // what stands there
    const char* reason;
  } rows[] = {
      {"d/sub", "file", " (it is a file, not a folder)"},
      {"d/sub", "FIFO", " (it is a FIFO, not a folder)"},
      {"d", "file", " (a part of its path is a file, not a folder)"},
  };
  for (const auto& r : rows)
    for (const bool decrypt : {false, true}) {
      SCOPED_TRACE(testing::Message() << r.kind << " at " << r.at << (decrypt ? ", decrypting" : ", encrypting"));
      std::filesystem::remove_all(dir.Path());
      for (const char* d : {"", "OUT", "OUT/d", "d", "d/sub"}) std::filesystem::create_directories(dir / d);
      const std::string source = Make("d/sub/f", "plain");
      if (decrypt) {
        ASSERT_EQ(Encrypt({source}), sfDone);
        ASSERT_TRUE(DeleteFile(source));
      }
      std::filesystem::remove_all(dir / ("OUT/" + std::string(r.at)));
      ASSERT_TRUE(MakeItemOfKind(dir / ("OUT/" + std::string(r.at)), r.kind));
      TSeparateJob job = Quiet();
      job.TargetFolder = dir / "OUT/";
      ui.Messages.clear();
      ui.Answer({mbIgnore, mbYes, mbIgnore, mbIgnore});
      ResetFileListUnit();
      Choose(dir / "d/", kindChosenFolder);
      ArmKey();
      EXPECT_EQ(decrypt ? DecryptSeparately(job) : EncryptSeparately(job), sfWithErrors);
      ASSERT_GE(ui.Messages.size(), 2u);
      EXPECT_EQ(ui.Messages[0].Text, "No access in creating folder " + dir / "OUT/d/sub" + r.reason + ". " +
                                         (decrypt ? "Decryption" : "Encryption") + " cannot proceed");
      // The file in it is not that folder: a part of its path is.
      EXPECT_EQ(ui.Messages[1].Text, "No access in creating file " + dir / "OUT/d/sub/f" + (decrypt ? "" : ".zlkc") +
                                         " (a part of its path is a file, not a folder). Skip this file?");
    }
}

struct SeparateFaultTest : SeparateFilesTest, ::testing::WithParamInterface<bool> {
  void SetUp() override {
    SeparateFilesTest::SetUp();
    SetUnnamedOutputAllowed(GetParam());
  }
  // text with the test's folder for every <D>.
  std::string InFolder(std::string text) const {
    for (size_t at; (at = text.find("<D>")) != std::string::npos;) text.replace(at, 3, dir.Path());
    return text;
  }
};

TEST_P(SeparateFaultTest, WriteFailuresAreReportedWithTheirReasonAndKeepTheSource) {
  const bool unnamed = GetParam();
  struct Row {
    const char* what;
    TFileCall call;
    std::string name;  // "" any
    int error;
    bool placed;       // the output already stood under its name
  };
  const std::string created = dir / "T/data";  // made by the run for the output
  const std::vector<Row> rows = {
      {"write", TFileCall::Write, "", ENOSPC, false},
      {"sync", TFileCall::Sync, "", EIO, false},
      {"mode", TFileCall::Chmod, "", EPERM, false},
      {"link or rename", unnamed ? TFileCall::Link : TFileCall::Rename, "", EIO, false},
      {"sync of the output's folder", TFileCall::SyncFolder, created, EIO, true},
      // T itself: the run makes it, and syncs its parent with the output.
      {"sync of the created folder's parent", TFileCall::SyncFolder, dir.Path(), EIO, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir / "T");
    ASSERT_TRUE(CreateFolderTree(dir / "data/"));
    const std::string source = Make("data/f.txt", "plain");
    const std::string target = created + "/f.txt.zlkc";
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      return call == r.call && (r.name.empty() || name == r.name) && !name.starts_with(dir / "data") ? r.error : 0;
    });
    ui.Messages.clear();
    ui.Answer({mbContinue});
    TSeparateJob job = Removing(1);
    job.TargetFolder = dir / "T/";
    EXPECT_EQ(Encrypt({dir / "data/"}, job), sfDone);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error in writing to encrypted file " + target + " (" +
                                                          std::strerror(r.error) + ")"});
    EXPECT_EQ(TTempFolder::Read(source), "plain");
    EXPECT_EQ(NamesIn(created), r.placed ? std::vector<std::string>{"f.txt.zlkc"} : std::vector<std::string>{});
    EXPECT_NE(FileList.Head->Next->Status, stProcessed);
  }
}

TEST_P(SeparateFaultTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
  const std::string source = Make("f.txt", "plain");
  SetFileFaultHook([](TFileCall call, const std::string&) {
    return call == TFileCall::Write ? ENOSPC : call == TFileCall::Delete ? EACCES : 0;
  });
  ui.Answer({mbContinue});
  // A hidden file that stays behind is a failure of the run.
  EXPECT_EQ(Encrypt({source}, Removing(0)), GetParam() ? sfDone : sfWithErrors);
  SetFileFaultHook(nullptr);
  const std::string text = "Error in writing to encrypted file " + source + ".zlkc (No space left on device)";
  // An unnamed file needs no removal; a hidden one that stays is named.
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{GetParam() ? text
                                                                   : text + ". The temporary file " + dir /
                                                                         ".quorvane-0.tmp" + " could not be removed"});
  EXPECT_TRUE(FileExists(source));
}

TEST_P(SeparateFaultTest, NoPlainTextIsReadableByOthersWhileItIsWritten) {
  TUmaskScope mask(022);
  const std::string plain = Content(BlockSize + 10, 3);
  const std::string path = Make("secret", plain, 0640);
  ASSERT_EQ(Encrypt({path}), sfDone);
  ASSERT_TRUE(DeleteFile(path));
  ::chmod((path + ".zlkc").c_str(), 0644);
  std::vector<std::string> seen;
  ui.OnProcessMessages = [&] {
    for (const std::string& name : NamesIn(dir.Path()))
      // "secret" appears, complete, only after its last block.
      if (name != "secret.zlkc" && name != "secret") seen.push_back(name + " " + std::to_string(ModeOf(dir / name)));
  };
  ASSERT_EQ(Decrypt({path + ".zlkc"}), sfDone);
  ui.OnProcessMessages = nullptr;
  for (const std::string& s : seen) {
    EXPECT_TRUE(s.starts_with(".quorvane-")) << s;
    EXPECT_TRUE(s.ends_with(" " + std::to_string(0600))) << s;
  }
  if (GetParam()) {
    EXPECT_TRUE(seen.empty()) << "an unnamed output has no name while it is written";
  } else {
    EXPECT_FALSE(seen.empty()) << "the hidden output was never seen";
  }
  EXPECT_EQ(TTempFolder::Read(path), plain);
  EXPECT_EQ(Permissions(path), 0644);  // the encrypted file's, once complete
}

// Between the question about a target and the moment the output takes its
// name, another process may put a file under that name, or swap the file the
// user agreed to replace for another. That file is never replaced unasked:
// the question comes again about what stands there now; a No keeps it, the
// output leaves nothing behind and its source is not done. Without a display
// the answer is No. The other process acts at the output's naming call.
TEST_P(SeparateFaultTest, ANameTakenAfterTheQuestionIsAskedAboutAgain) {
  struct Row {
    const char* what;
    bool decrypt;
    bool existing;                 // "old" stood under the target when asked
    std::vector<int32_t> answers;  // empty: as without a display
    size_t questions;
    bool replaced;                 // the output took the name
  };
  const std::vector<Row> rows = {
      {"appears, kept", false, false, {mbNo}, 1, false},
      {"appears, replaced on Yes", false, false, {mbYes}, 1, true},
      {"appears, without a display", false, false, {}, 1, false},
      {"agreed file swapped, kept", false, true, {mbYes, mbNo}, 2, false},
      {"agreed file swapped, replaced on Yes", false, true, {mbYes, mbYes}, 2, true},
      {"appears while decrypting, kept", true, false, {mbNo}, 1, false},
      {"agreed file swapped while decrypting, kept", true, true, {mbYes, mbNo}, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    std::string source = Make("f", "plain");
    if (r.decrypt) {
      ASSERT_EQ(Encrypt({source}), sfDone);
      ASSERT_TRUE(DeleteFile(source));
      source += ".zlkc";
    }
    const std::string target = r.decrypt ? dir / "f" : dir / "f.zlkc";
    if (r.existing) TTempFolder::Write(target, "old");
    bool acted = false;
    SetFileFaultHook(TakeNameWhenNamed(target, dir / "theirs", acted));
    ui.Messages.clear();
    ui.Answers.assign(r.answers.begin(), r.answers.end());
    ui.Unattended = r.answers.empty();
    EXPECT_EQ((r.decrypt ? Decrypt({source}, Removing(0)) : Encrypt({source}, Removing(0))), sfDone);
    SetFileFaultHook(nullptr);
    ui.Unattended = false;
    EXPECT_TRUE(acted);
    ASSERT_EQ(ui.Messages.size(), r.questions) << testing::PrintToString(ui.MessageTexts());
    for (const TShownMessage& m : ui.Messages) EXPECT_EQ(m.Text, "File " + target + " already exists. Overwrite it?");
    EXPECT_EQ(TTempFolder::Read(target).size(), r.replaced ? r.decrypt ? 5u : 55u : 6u);
    // Nothing left behind; the source goes only when its output stands.
    EXPECT_EQ(Names(dir.Path()), r.replaced ? std::vector<std::string>{NameOfPath(target)}
                                            : (std::vector<std::string>{"f", "f.zlkc"}));
  }
}

// What stands under an output's name and is no file is never replaced, and
// the message says what it is, whether it stood there when the output was
// made or took the name as the output took it (then it is never asked about
// as an existing file). The source stays.
TEST_P(SeparateFaultTest, WhatStandsInTheWayOfAnOutputIsSaid) {
  for (const TInTheWay& k : InTheWay)
    for (const bool decrypt : {false, true})
      for (const bool atNaming : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.kind << (decrypt ? ", decrypting" : ", encrypting")
                                        << (atNaming ? ", put there at the naming" : ", there before"));
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        std::string source = Make("f", "plain");
        if (decrypt) {
          ASSERT_EQ(Encrypt({source}), sfDone);
          ASSERT_TRUE(DeleteFile(source));
          source += ".zlkc";
        }
        const std::string target = decrypt ? dir / "f" : dir / "f.zlkc";
        bool made = false;
        if (!atNaming) made = MakeItemOfKind(target, k.kind);
        SetFileFaultHook([&](TFileCall call, const std::string& name) {
          if (atNaming && !made && (call == TFileCall::Link || call == TFileCall::Rename) && name == target)
            made = MakeItemOfKind(target, k.kind);
          return 0;
        });
        ui.Messages.clear();
        ui.Answer({atNaming ? mbContinue : mbYes});
        EXPECT_EQ(decrypt ? Decrypt({source}) : Encrypt({source}), sfDone);
        SetFileFaultHook(nullptr);
        if (!made) continue;  // a device where the test may make none
        const std::string said =
            atNaming ? std::string(decrypt ? "Error in writing to decrypted file " : "Error in writing to encrypted file ") +
                           target + k.reason
                     : "No access in creating file " + target + k.reason + ". Skip this file?";
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{said});
        TItemType type = TItemType::File;
        EXPECT_TRUE(ItemTypeAt(target, type));
        EXPECT_STREQ(type == TItemType::Folder ? "folder" : ItemTypeText(type), k.kind);
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"f", "f.zlkc"})) << "nothing else left";
      }
}

// Whichever way outputs are written, and also when one replaces a file.
TEST_P(SeparateFaultTest, HiddenFilesOfAnEarlierRunAreReportedOnce) {
  TTempFolder::Write(dir / ".quorvane-0.tmp", "left by a run that was killed");
  const std::string a = Make("a", "1"), b = Make("b", "2");
  TTempFolder::Write(b + ".zlkc", "replaced");
  TSeparateJob job = Quiet();
  job.Overwrite = true;
  ASSERT_EQ(Encrypt({a, b}, job), sfDone);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Temporary file " + dir / ".quorvane-0.tmp" +
                                                        " was left behind by an earlier run that did not end. It "
                                                        "can hold decrypted data: wipe or delete it"});
  EXPECT_EQ(TTempFolder::Read(dir / ".quorvane-0.tmp"), "left by a run that was killed");
  EXPECT_EQ(FileSizeOf(a + ".zlkc"), 51);
  EXPECT_EQ(FileSizeOf(b + ".zlkc"), 51);
}

// Only the user's own are named (another user's files in a shared folder are
// not the user's to wipe), all of one folder in one message: the first few
// names and how many.
TEST_P(SeparateFaultTest, HiddenFilesOfAnEarlierRunAreTheUsersOwnNamedOncePerFolder) {
  const struct {
    int own;
    std::string text;  // with <D> for the folder
  } rows[] = {
      {0, ""},
      {1, "Temporary file <D>/.quorvane-30.tmp was left behind by an earlier run that did not end. It can hold "
          "decrypted data: wipe or delete it"},
      {2, "2 temporary files were left behind in folder <D> by an earlier run that did not end: .quorvane-30.tmp and "
          ".quorvane-31.tmp. They can hold decrypted data: wipe or delete them"},
      {5, "5 temporary files were left behind in folder <D> by an earlier run that did not end: .quorvane-30.tmp, "
          ".quorvane-31.tmp, .quorvane-32.tmp and 2 more. They can hold decrypted data: wipe or delete them"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.own);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    // Another user's in the way of the hidden names, then the user's own.
    for (int i = 0; i < 30 + row.own; ++i) {
      const std::string hidden = dir / (".quorvane-" + std::to_string(i) + ".tmp");
      TTempFolder::Write(hidden, "left");
      if (i < 30) {
        ASSERT_EQ(::chown(hidden.c_str(), 12345, 12345), 0);
      }
    }
    const std::string a = Make("a", "1");
    ui.Messages.clear();
    ASSERT_EQ(Encrypt({a}, Quiet()), sfDone);
    std::vector<std::string> expected;
    if (!row.text.empty()) expected.push_back(InFolder(row.text));
    EXPECT_EQ(ui.MessageTexts(), expected);
    EXPECT_EQ(FileSizeOf(a + ".zlkc"), 51);
  }
}

// A folder, link or FIFO of the user's under a hidden name (a run killed in
// the instant it had swapped it away from an output's name leaves it there)
// is named too, as what it is, all of one folder in one message; another
// user's is not.
TEST_P(SeparateFaultTest, WhatStandsUnderAHiddenNameIsNamedAsWhatItIs) {
  const struct {
    std::vector<std::string> kinds;  // of .quorvane-3.tmp, -4 ...
    std::string text;                // with <D> for the folder
  } rows[] = {
      {{"fifo"},
       "FIFO <D>/.quorvane-3.tmp stands under a name this program gives its temporary files: an earlier run that did "
       "not end may have moved it there from the name of one of its outputs. It is not the program's own: look at it "
       "and give it back its name"},
      {{"folder", "link", "fifo", "other user's folder"},
       "3 items stand under names this program gives its temporary files in folder <D>: folder .quorvane-3.tmp, "
       "symbolic link .quorvane-4.tmp and FIFO .quorvane-5.tmp. An earlier run that did not end may have moved them "
       "there from the names of its outputs. They are not the program's own: look at them and give them back their "
       "names"},
  };
  for (const auto& row : rows) {
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    for (size_t i = 0; i < row.kinds.size(); ++i) {
      const std::string hidden = dir / (".quorvane-" + std::to_string(3 + i) + ".tmp");
      const std::string& kind = row.kinds[i];
      const int made = kind == "fifo"   ? ::mkfifo(hidden.c_str(), 0600)
                       : kind == "link" ? ::symlink("elsewhere", hidden.c_str())
                                        : ::mkdir(hidden.c_str(), 0700);
      ASSERT_EQ(made, 0) << kind;
      if (kind.starts_with("other")) {
        ASSERT_EQ(::chown(hidden.c_str(), 12345, 12345), 0);
      }
    }
    const std::string a = Make("a", "1");
    ui.Messages.clear();
    ASSERT_EQ(Encrypt({a}, Quiet()), sfDone);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{InFolder(row.text)});
    EXPECT_EQ(FileSizeOf(a + ".zlkc"), 51);
  }
}

// What takes the name of the file the user agreed to replace, between the
// look and the swap, gets it back at once; should that fail, the message says
// which file stands under which name, and no later run offers that file, not
// the program's, for wiping.
TEST_P(SeparateFaultTest, WhatCouldNotGetItsNameBackIsToldAsAnotherProgramsFile) {
  for (const bool moveFails : {false, true}) {
    SCOPED_TRACE(moveFails ? "and it cannot be moved aside" : "moved aside");
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    const std::string a = Make("a", "1"), target = a + ".zlkc";
    TTempFolder::Write(target, "old");
    int exchanges = 0;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Rename && name.ends_with(".displaced")) return moveFails ? EIO : 0;
      if (call != TFileCall::Exchange) return 0;
      if (++exchanges > 1) return EIO;
      TTempFolder::Write(dir / "theirs", "theirs");
      RenameFile(dir / "theirs", target);
      return 0;
    });
    TSeparateJob job = Quiet();
    job.Overwrite = true;
    ui.Messages.clear();
    ui.Answer({mbContinue});
    EXPECT_EQ(Encrypt({a}, job), sfWithErrors);
    SetFileFaultHook(nullptr);
    const std::string now = moveFails ? dir / ".quorvane-0.tmp" : target + ".displaced";
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error in writing to encrypted file " + target +
                                                          " (Input/output error). The file that took the name " +
                                                          target + " meanwhile could not get it back: it stands "
                                                          "under " + now + ", and the output under " + target});
    EXPECT_EQ(TTempFolder::Read(now), "theirs");
    EXPECT_EQ(FileSizeOf(target), 51);
    // A later run there does not offer it for wiping.
    const std::string b = Make("b", "2");
    ui.Messages.clear();
    EXPECT_EQ(Encrypt({b}, Quiet()), sfDone);
    EXPECT_TRUE(ui.MessageTexts().empty()) << ::testing::PrintToString(ui.MessageTexts());
  }
}

// A commit can take its name and then fail (here its close): the output
// stands there, and the Retry replaces it, as the file's own, without
// asking whether it may.
TEST_P(SeparateFaultTest, ARetryAfterACommitThatTookItsNameDoesNotAskAboutItsOwnOutput) {
  for (const bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decryption" : "encryption");
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    std::string source = Make("f.txt", "plain");
    if (decrypt) {
      ASSERT_EQ(Encrypt({source}), sfDone);
      ASSERT_TRUE(DeleteFile(source));
      source += ".zlkc";
    }
    const std::string target = decrypt ? dir / "f.txt" : source + ".zlkc";
    bool failed = false;
    SetFileFaultHook(FailCloseOnceNamed(target, failed));
    ui.Messages.clear();
    ui.Answer({mbRetry});
    EXPECT_EQ(decrypt ? Decrypt({source}, Removing(0)) : Encrypt({source}, Removing(0)), sfDone);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{std::string("Error in writing to ") +
                                                          (decrypt ? "decrypted" : "encrypted") + " file " + target +
                                                          " (Input/output error)"});
    EXPECT_EQ(FileSizeOf(target), decrypt ? 5 : 55);
    EXPECT_FALSE(FileExists(source)) << "the source of a file done goes";
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{NameOfPath(target)});
  }
}

// Each run names them, also one that follows another in the same process
// (the windows run many): a file left after the first run looked is named by
// the next.
TEST_P(SeparateFaultTest, HiddenFilesLeftSinceTheLastRunAreNamedByTheNext) {
  const std::string a = Make("a", "1"), b = Make("b", "2");
  ASSERT_EQ(Encrypt({a}, Quiet()), sfDone);
  EXPECT_TRUE(ui.MessageTexts().empty());
  TTempFolder::Write(dir / ".quorvane-7.tmp", "left by a run that was killed");
  ASSERT_EQ(Encrypt({b}, Quiet()), sfDone);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Temporary file " + dir / ".quorvane-7.tmp" +
                                                        " was left behind by an earlier run that did not end. It "
                                                        "can hold decrypted data: wipe or delete it"});
}

INSTANTIATE_TEST_SUITE_P(Ways, SeparateFaultTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenName"; });

TEST_F(SeparateFilesTest, OutputFailingItsMacIsKeptOnlyWhereNothingStood) {
  const std::string plain = Content(3000, 9);
  const std::string path = Make("m", plain, 0640);
  ASSERT_EQ(Encrypt({path}), sfDone);
  ASSERT_TRUE(DeleteFile(path));
  std::string bad = TTempFolder::Read(path + ".zlkc");
  bad[40] ^= 1;
  TTempFolder::Write(path + ".zlkc", bad);
  SetFileDosDateTime(path + ".zlkc", Stamp);
  ui.Answer({mbOK});
  EXPECT_EQ(Decrypt({path + ".zlkc"}, Removing(0)), sfDone);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"MAC: Error in decrypting file " + path +
                                                        ".zlkc. Wrong key used or file was corrupted"});
  // The damaged result is there to look at, with the encrypted file's date
  // and mode; the encrypted file is not deleted.
  const std::string kept = TTempFolder::Read(path);
  ASSERT_EQ(kept.size(), plain.size());
  EXPECT_NE(kept, plain);
  EXPECT_EQ(kept.substr(11), plain.substr(11));
  EXPECT_EQ(GetFileDosDateTime(path), Stamp);
  EXPECT_EQ(Permissions(path), 0640);
  EXPECT_TRUE(FileExists(path + ".zlkc"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"m", "m.zlkc"}));
}

// Outputs take the umask as copies do, never setuid, setgid or sticky bits,
// and keep the read-only state of their source.
TEST_F(SeparateFilesTest, OutputsTakeTheUmaskAndNoSpecialBits) {
  struct Row {
    mode_t mask;
    int source;     // the file encrypted
    int encrypted;  // its .zlkc file
    int decrypted;  // decrypted again from a .zlkc of 0644
  };
  const std::vector<Row> rows = {
      {022, 0644, 0644, 0644},
      {077, 0644, 0600, 0600},
      {027, 04755, 0750, 0640},
      {022, 02640, 0640, 0644},
      {002, 0444, 0444, 0644},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::oct << r.mask << " " << r.source);
    TUmaskScope mask(r.mask);
    const std::string path = Make("u", "plain", r.source);
    ASSERT_EQ(ModeOf(path), r.source);
    ASSERT_EQ(Encrypt({path}), sfDone);
    EXPECT_EQ(ModeOf(path + ".zlkc"), r.encrypted);
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(DeleteFile(path));
    ::chmod((path + ".zlkc").c_str(), 0644);
    ASSERT_EQ(Decrypt({path + ".zlkc"}), sfDone);
    EXPECT_EQ(ModeOf(path), r.decrypted);
    ::chmod(path.c_str(), 0600);
    DeleteFile(path);
    ::chmod((path + ".zlkc").c_str(), 0600);
    DeleteFile(path + ".zlkc");
  }
}

// Without a display a question about one file of the run gets the answer
// that leaves that file out and goes on: the other files are done, and the
// ones left out do not count as done.
TEST_F(SeparateFilesTest, WithoutADisplayAProblemFileIsLeftOutAndTheRunGoesOn) {
  ASSERT_TRUE(CreateFolder(dir / "e"));
  const std::string tooLong(253, 'n');  // ".zlkc" makes it longer than a name may be
  for (const std::string name : {"a", "b.zlkc", tooLong.c_str(), "c"}) Make("e/" + name, "plain " + name);
  ui.Unattended = true;
  ASSERT_EQ(Encrypt({dir / "e/"}), sfDone);
  EXPECT_EQ(Names(dir / "e"), (std::vector<std::string>{"a", "a.zlkc", "b.zlkc", "c", "c.zlkc", tooLong}));
  std::vector<std::string> asked;
  for (const TShownMessage& m : ui.Messages) asked.push_back(m.Text + " -> " + ButtonCaption(m.Answer));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "File " + dir / "e/b.zlkc" +
                           " is probably an encrypted file already (its name ends with .zlkc). Skip it? -> Yes",
                       "No access in creating file " + dir / "e" + "/" + tooLong +
                           ".zlkc (File name too long). Skip this file? -> Yes"}));
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (IsSelectedFile(*e)) {
      EXPECT_EQ(e->Status == stProcessed, e->Path.ends_with("/a") || e->Path.ends_with("/c")) << e->Path;
    }
  }

  // Decryption: a name without .zlkc, a file too small, one under another key.
  ASSERT_TRUE(CreateFolder(dir / "d"));
  const std::string good = Make("d/good", "good");
  const std::string other = Make("d/other", "other");
  ASSERT_EQ(Encrypt({good}), sfDone);
  UseKey("another key");
  ASSERT_EQ(Encrypt({other}), sfDone);
  UseKey("test key");
  ASSERT_TRUE(DeleteFile(good) && DeleteFile(other));
  Make("d/plain.txt", "plain");
  Make("d/small.zlkc", std::string(49, 's'));
  ui.Messages.clear();
  ASSERT_EQ(Decrypt({dir / "d/good.zlkc", dir / "d/plain.txt", dir / "d/small.zlkc", dir / "d/other.zlkc"}),
            sfDone);
  EXPECT_EQ(TTempFolder::Read(good), "good");
  EXPECT_FALSE(FileExists(other));
  asked.clear();
  for (const TShownMessage& m : ui.Messages) asked.push_back(m.Text + " -> " + ButtonCaption(m.Answer));
  EXPECT_EQ(asked, (std::vector<std::string>{
                       dir / "d/plain.txt" +
                           " is probably NOT an encrypted file. This file (and all other which names do not finish "
                           "with .zlkc) will be skipped -> OK",
                       dir / "d/small.zlkc" +
                           " is not a proper encrypted file (its size is smaller than 50 bytes). This file will be "
                           "skipped -> Yes",
                       "MAC: Error in file " + dir / "d/other.zlkc" +
                           ". Wrong key or file corrupted. This file will be skipped. Try to decrypt other files? "
                           "-> Yes"}));
  ui.Unattended = false;
}

TEST_F(SeparateFilesTest, AStopIsAlwaysReportedWithWhatWasLeftUndone) {
  struct Row {
    int32_t rounds;
    size_t files;
    std::string text;
  };
  const std::vector<Row> rows = {
      {-1, 1, "Encryption of files aborted"},
      {-1, 2, "Encryption of files aborted. The remaining files were not processed"},
      {3, 2, "Encryption of files aborted. The remaining files were not processed. No source file was deleted or "
             "wiped"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<std::string> paths;
    for (size_t i = 0; i < r.files; ++i) paths.push_back(Make("s" + std::to_string(i), std::string(BlockSize + 1, 's')));
    ui.Messages.clear();
    ui.OnProcessMessages = [] {
      if (ProgressPos > 0) CancelRequested = true;
    };
    ui.Answer({mbBreak});
    TSeparateJob job = Removing(r.rounds);  // no "finished" report, as from the command line
    ASSERT_EQ(Encrypt(paths, job), sfDone);
    ui.OnProcessMessages = nullptr;
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Are you sure to break operation?", r.text}));
    for (const std::string& p : paths) EXPECT_TRUE(FileExists(p));
  }
}

// A run syncs what it wrote once, before it counts a file as done and before
// any source goes; a failed sync is a failed write of every file it covers.
TEST_F(SeparateFilesTest, OneSyncBeforeAnySourceGoesAndAFailedSyncKeepsEverySource) {
  struct Row {
    const char* what;
    bool decrypt;
    bool fails;
  };
  for (const Row& r : {Row{"encrypt", false, false}, Row{"encrypt, sync fails", false, true},
                       Row{"decrypt, sync fails", true, true}}) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir / "out");
    std::vector<std::string> plain, sources;
    for (const char* name : {"a", "b", "c"}) plain.push_back(Make(name, std::string("content of ") + name));
    if (r.decrypt) {
      ASSERT_EQ(Encrypt(plain), sfDone);
      for (const std::string& p : plain) sources.push_back(p + ZlkcExtension);
    } else {
      sources = plain;
    }
    std::vector<std::string> before;
    for (const std::string& p : sources) before.push_back(TTempFolder::Read(p));
    // The order of the calls that sync or delete.
    std::vector<std::string> calls;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Sync) calls.push_back("sync");
      if (call == TFileCall::Delete) calls.push_back("delete " + name);
      return r.fails && call == TFileCall::Sync ? EIO : 0;
    });
    ui.Messages.clear();
    ui.Answer({mbContinue});
    TSeparateJob job = Removing(0);
    job.TargetFolder = dir / "out/";
    EXPECT_EQ(r.decrypt ? Decrypt(sources, job) : Encrypt(sources, job), sfDone);
    SetFileFaultHook(nullptr);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "sync");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sync"), 1);
    const std::vector<std::string> outputs = NamesIn(dir / "out");
    if (!r.fails) {
      EXPECT_TRUE(ui.MessageTexts().empty()) << testing::PrintToString(ui.MessageTexts());
      EXPECT_EQ(outputs, (std::vector<std::string>{"a.zlkc", "b.zlkc", "c.zlkc"}));
      for (const std::string& p : sources) EXPECT_FALSE(FileExists(p)) << p;
    } else {
      const std::string first = dir / "out/a" + (r.decrypt ? "" : ZlkcExtension);
      EXPECT_EQ(ui.MessageTexts(),
                std::vector<std::string>{std::string("Error in writing to ") + (r.decrypt ? "decrypted" : "encrypted") +
                                         " file " + first + " (" + std::strerror(EIO) +
                                         "). The same error hit 2 more files written before it; none of them counts "
                                         "as " + (r.decrypt ? "decrypted" : "encrypted")});
      // Nothing of the run stands, every source is as it was.
      EXPECT_TRUE(outputs.empty()) << testing::PrintToString(outputs);
      for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "delete " + sources[i]), 0);
        EXPECT_EQ(TTempFolder::Read(sources[i]), before[i]);
      }
      for (const TFileListEntry* e = FileList.Head; e; e = e->Next) EXPECT_NE(e->Status, stProcessed) << e->Path;
    }
    for (const std::string& name : NamesIn(dir.Path()))
      if (name != "out") DeleteFile(dir / name);
  }
}

// An output that cannot get its date is still whole and takes its name, but
// the run does not end as if all was done: the date is said, once for the
// run, and the command line ends with a failure.
TEST_F(SeparateFilesTest, AnOutputWithoutItsDateIsSaid) {
  for (const bool decrypt : {false, true})
    for (const size_t count : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(decrypt ? "decrypt " : "encrypt ") + std::to_string(count));
      std::vector<std::string> sources, encrypted;
      for (size_t i = 0; i < count; ++i) {
        sources.push_back(Make(std::string(1, char('a' + i)), Content(100 + i, uint32_t(i))));
        encrypted.push_back(sources.back() + ZlkcExtension);
      }
      if (decrypt) {
        ASSERT_EQ(Encrypt(sources), sfDone);
        for (const std::string& p : sources) ASSERT_TRUE(DeleteFile(p));
      }
      ui.Messages.clear();
      SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::SetTime ? EIO : 0; });
      EXPECT_EQ(decrypt ? Decrypt(encrypted) : Encrypt(sources), sfWithErrors);
      SetFileFaultHook(nullptr);
      const std::vector<std::string>& outputs = decrypt ? sources : encrypted;
      std::string text = "No access in setting time of file " + outputs[0] + " (" + std::strerror(EIO) +
                         "). It keeps the time it was written";
      if (count > 1) text += ". The time of 2 more files could not be set either: " + outputs[1] + "; " + outputs[2];
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{text});
      for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(GetFileDosDateTime(outputs[i]), Stamp);
        if (decrypt) {
          EXPECT_EQ(TTempFolder::Read(sources[i]), Content(100 + i, uint32_t(i)));
        }
      }
      for (const TFileListEntry* e = FileList.Head; e; e = e->Next) EXPECT_EQ(e->Status, stProcessed) << e->Path;
      for (size_t i = 0; i < count; ++i) {
        DeleteFile(sources[i]);
        DeleteFile(encrypted[i]);
      }
    }
}

// A Break where the last sync failed, before any source would go, stops the
// run: it says so, and every source stays.
TEST_F(SeparateFilesTest, ABreakAtAFailedFinalSyncStopsTheRun) {
  const std::vector<std::string> sources = {Make("a", "first"), Make("b", "second")};
  SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::Sync ? EIO : 0; });
  ui.Answer({mbBreak});
  TSeparateJob job = Removing(0);
  job.TargetFolder = dir / "out/";
  EXPECT_EQ(Encrypt(sources, job), sfDone);
  SetFileFaultHook(nullptr);
  const std::vector<std::string> texts = ui.MessageTexts();
  ASSERT_EQ(texts.size(), 2u) << testing::PrintToString(texts);
  EXPECT_TRUE(texts[0].starts_with("Error in writing to encrypted file " + dir / "out/a.zlkc")) << texts[0];
  EXPECT_EQ(texts[1], "Encryption of files aborted. No source file was deleted or wiped");
  for (const std::string& s : sources) EXPECT_TRUE(FileExists(s)) << s;
}

TEST_F(SeparateFilesTest, FilesDoneBeforeABreakAreSyncedBeforeTheStopIsReported) {
  const std::string small = Make("a", "small");
  const std::string big = Make("big", std::string(BlockSize + 1, 'b'));
  ui.OnProcessMessages = [] {
    if (FileList.Cursor && FileList.Cursor->Path.ends_with("big") && ProgressPos > 5 + ZlkcOverhead)
      CancelRequested = true;
  };
  std::vector<size_t> messagesAtSync;
  SetFileFaultHook([&](TFileCall call, const std::string&) {
    if (call == TFileCall::Sync) messagesAtSync.push_back(ui.Messages.size());
    return 0;
  });
  ui.Answer({mbBreak});
  ASSERT_EQ(Encrypt({small, big}, Removing(0)), sfDone);
  SetFileFaultHook(nullptr);
  ui.OnProcessMessages = nullptr;
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"Are you sure to break operation?",
                                      "Encryption of files aborted. No source file was deleted or wiped"}));
  // One sync, after the break was confirmed and before the stop was reported.
  EXPECT_EQ(messagesAtSync, std::vector<size_t>{1});
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a", "a.zlkc", "big"}));
}

TEST(SeparateFilesQuestions, TargetFolderChoice) {
  TScriptedInterface ui;
  ResetCommandLineState();
  DefaultFolder = "/home/u/";
  struct Row {
    bool chosen;
    int32_t answer;
    bool proceed;
    std::string target;
    std::string startedAt;
  };
  const std::vector<Row> rows = {
      {true, 0, true, "/out/", "/home/u"},
      {true, 0, true, "/out/", "/out"},  // remembered from the run before
      {false, mbOK, true, "", "/out"},
      {false, mbCancel, false, "", "/out"},
  };
  for (const Row& r : rows) {
    ui.Messages.clear();
    ui.FileDialogs.clear();
    if (r.chosen) {
      ui.ChooseFile("/out");
    } else {
      ui.CancelFile();
    }
    if (r.answer) ui.Answer({r.answer});
    WorkKey[0] = 1;
    std::string target = "stale";
    EXPECT_EQ(ChooseSeparateTarget(false, target), r.proceed);
    EXPECT_EQ(target, r.target);
    ASSERT_EQ(ui.FileDialogs.size(), 1u);
    EXPECT_EQ(ui.FileDialogs[0].FileName, r.startedAt);
    EXPECT_EQ(ui.FileDialogs[0].Title,
              "Choose new folder for encrypted files or cancel if files should stay in their original folders");
    EXPECT_EQ(WorkKey[0], r.proceed ? 1 : 0);
    EXPECT_EQ(ui.MessageTexts(), r.chosen ? std::vector<std::string>{}
                                          : std::vector<std::string>{"Encrypted files will remain in the same "
                                                                     "folders as the source files"});
  }
  EXPECT_TRUE(DecryptTargetFolder.empty());
  ResetCommandLineState();
  DefaultFolder.clear();
  WorkKey[0] = 0;
}

TEST(SeparateFilesQuestions, OpeningConfirmation) {
  TScriptedInterface ui;
  EXPECT_TRUE(ConfirmSeparate(false, -1));
  EXPECT_TRUE(ui.Messages.empty());
  ui.Answer({mbYes, mbNo});
  EXPECT_TRUE(ConfirmSeparate(false, 3));
  EXPECT_FALSE(ConfirmSeparate(true, 0));
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{
                "Are you sure to WIPE selected files unrecoverably after they are encrypted? Number of wipe rounds: 3",
                "Are you sure to DELETE encrypted files after they are decrypted?"}));
}

}  // namespace

namespace {

// Sources removed after their outputs went to a target folder: a chosen
// folder that still holds what was left out (a link) stays, is named, and
// the removal ends with errors.
TEST_F(SeparateFilesTest, FoldersKeptForWhatWasLeftOutEndTheRemovalWithErrors) {
  const struct {
    int32_t rounds;
    const char* closing;
  } rows[] = {
      {0, "Deleting files proceeded with errors but was finished"},
      {1, "Wiping files proceeded with errors but was finished"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rounds);
    std::filesystem::remove_all(dir / "src");
    std::filesystem::remove_all(dir / "out");
    ASSERT_TRUE(CreateFolder(dir / "src"));
    Make("src/a", "a");
    ASSERT_EQ(::symlink("a", (dir / "src/link").c_str()), 0);
    ui.Messages.clear();
    TSeparateJob job = Removing(r.rounds);
    job.TargetFolder = dir / "out/";
    EXPECT_EQ(Encrypt({dir / "src/"}, job), sfSourcesLeft);
    EXPECT_EQ(Names(dir / "src"), std::vector<std::string>{"link"});
    const std::vector<std::string> texts = ui.MessageTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2],
              "Folder " + dir / "src" + " was not deleted: it still holds items that were left out");
    EXPECT_EQ(texts.back(), r.closing);
  }
}

}  // namespace
