// The main window's commands on the selected files, in the window: opening
// questions, key entry, remembered key, target folder, list afterwards.
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/Checksum.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/WriteArchive.h"
#include "dialogs/Info.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "engine/StreamDrivers.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDirUnit.h"
#include "platform/Files.h"
#include "tests/archive/FileOpsState.h"
#include "tests/platform/LeftOutItems.h"
#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

namespace {

struct FileCommandsTest : ::testing::Test {
  TFileOpsState state;
  TTempFolder dir;
  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  TForm1* form = nullptr;

  void SetUp() override {
    TestApplication();
    ResetMainWindowState();
    ResetSettingsState();
    ResetInfoState();
    form = new TForm1;
  }
  void TearDown() override {
    delete form;
    ResetMainWindowState();
    ResetInfoState();
  }
  std::string Make(const std::string& name, const std::string& content) {
    TTempFolder::Write(dir / name, content);
    return dir / name;
  }
  void Choose(const std::string& path) {
    AppendEntry(kindChosenFile, path, 2, stSettled, 0, FileSizeOf(path));
    form->UpdateSelectionTotals();
  }
  // The list holds only folder, chosen and not yet walked.
  void ChooseOnlyFolder(const std::string& folder) {
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, folder + "/", 2, stNotWalked, 0, -1);
    form->UpdateSelectionTotals();
  }
  // A command-line run with the main window's commands.
  int RunCommands(std::vector<std::string>& params) {
    return RunCommandLineMode(params, [this](uint32_t op) {
      if (op == clEncrypt) form->Button4Click();
      else if (op == clDecrypt) form->Button6Click();
      else form->BitBtn15Click();
    });
  }
  // Every command goes straight to its work: a remembered key, no drive
  // limits, and an archive written as w.zlka with full paths.
  void AskNothingBeforeTheWork() {
    KeyRemembered = true;
    std::fill(std::begin(RememberedKey), std::end(RememberedKey), uint8_t{9});
    ASSERT_TRUE(AllocateWorkBuffer());
    SetDriveQuery([](const std::string&) { return TDriveLines{}; });
    SetSaveArchiveHandler([this](TSaveArchiveRequest& r) {
      r.ArchivePath = dir / "w.zlka";
      r.FullPaths = true;
      return true;
    });
  }
  static bool KeyIsZero() { return std::all_of(WorkKey, WorkKey + KeyLength, [](uint8_t b) { return b == 0; }); }
};

TEST_F(FileCommandsTest, EncryptsWithAConfirmedRememberedKeyIntoATargetThenDecryptsWithoutAsking) {
  const std::string source = Make("f.txt", "some text");
  ::mkdir((dir / "T").c_str(), 0755);
  Choose(source);
  form->CheckBox3->setChecked(true);
  form->ApplyWipeRounds(0);
  form->CheckBoxSep->setChecked(true);
  keys.Enter({"pw"});
  keys.Enter({"pw"}, TKeyEntryClose::Ok, true);
  ui.ChooseFile(dir / "T");
  ui.Answer({mbYes, mbOK, mbYes, mbOK});
  form->Button4Click();

  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{
                                   "Are you sure to DELETE selected files after they are encrypted?",
                                   KeyRememberedMessage,
                                   "Encryption finished. Files correctly encrypted will be DELETED. Continue?",
                                   "Deleting files successful"}));
  EXPECT_EQ(keys.Purposes, (std::vector<int32_t>{KeyTagEncryptSeparate, KeyTagVerify}));
  EXPECT_FALSE(FileExists(source));
  EXPECT_EQ(FileSizeOf(dir / "T/f.txt.zlkc"), 9 + 50);
  EXPECT_TRUE(KeyRemembered);
  EXPECT_TRUE(KeyIsZero());
  EXPECT_EQ(FileListCount(), 0u);
  EXPECT_FALSE(form->Button4->isEnabled());

  ui.Messages.clear();
  Choose(dir / "T/f.txt.zlkc");
  form->CheckBox3->setChecked(false);
  form->CheckBoxSep->setChecked(false);
  form->Button6Click();
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Decryption of files finished"});
  EXPECT_EQ(keys.Purposes.size(), 2u);  // the remembered key, no key window
  EXPECT_EQ(TTempFolder::Read(dir / "T/f.txt"), "some text");
}

TEST_F(FileCommandsTest, StoppingBeforeTheWorkWritesNothingAndKeepsTheList) {
  struct Row {
    const char* name;
    std::vector<int32_t> answers;
    std::function<void(TScriptedKeyEntry&)> keys;
    bool targetFolder;
  };
  const std::vector<Row> rows = {
      {"question declined", {mbNo}, [](TScriptedKeyEntry&) {}, false},
      {"key window cancelled", {mbYes}, [](TScriptedKeyEntry& k) { k.Cancel(); }, false},
      {"keys differ", {mbYes, mbOK}, [](TScriptedKeyEntry& k) { k.Enter({"a"}); k.Enter({"b"}); }, false},
      {"no target folder, then Cancel", {mbYes, mbCancel},
       [](TScriptedKeyEntry& k) { k.Enter({"a"}); k.Enter({"a"}); }, true},
  };
  const std::string source = Make("f.txt", "x");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFileListUnit();
    Choose(source);
    form->CheckBox3->setChecked(true);
    form->CheckBoxSep->setChecked(row.targetFolder);
    ui.Answers.assign(row.answers.begin(), row.answers.end());
    ui.CancelFile();
    row.keys(keys);
    form->Button4Click();
    EXPECT_TRUE(ui.Answers.empty());
    EXPECT_FALSE(FileExists(source + ".zlkc"));
    EXPECT_TRUE(FileExists(source));
    EXPECT_EQ(FileListCount(), 1u);
    EXPECT_TRUE(KeyIsZero());
    EXPECT_FALSE(KeyRemembered);
    ui.FileAnswers.clear();
    keys.Entries.clear();
  }
}

TEST_F(FileCommandsTest, DecryptionRemembersOnlyAKeyThatOpenedAFile) {
  const std::string source = Make("f.txt", "x");
  Choose(source);
  keys.Enter({"right"});
  keys.Enter({"right"});
  ui.Answer({mbOK});
  form->Button4Click();
  ASSERT_TRUE(FileExists(source + ".zlkc"));
  ::unlink(source.c_str());

  for (const char* key : {"wrong", "right"}) {
    SCOPED_TRACE(key);
    const bool right = std::string(key) == "right";
    Choose(source + ".zlkc");
    keys.Enter({key}, TKeyEntryClose::Ok, true);
    ui.Messages.clear();
    ui.Answer({right ? mbOK : mbBreak});
    form->Button6Click();
    EXPECT_EQ(KeyRemembered, right);
    EXPECT_EQ(FileExists(source), right);
    EXPECT_EQ(ui.Messages.size(), right ? 2u : 1u);  // remembered, finished / key check failed
    ResetFileListUnit();
  }
}

TEST_F(FileCommandsTest, WipeRunsOnlyAfterTwoYes) {
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed);
    const std::string source = Make("f.txt", "x");
    Choose(source);
    form->ApplyWipeRounds(2);
    ui.Messages.clear();
    ui.Answers = {mbYes, confirmed ? mbYes : mbNo, mbOK};
    form->BitBtn15Click();
    ASSERT_GE(ui.Messages.size(), 2u);
    EXPECT_EQ(ui.Messages[0].Text, "Are you sure to WIPE and DELETE selected files unrecoverably? Number of wipe rounds: 2");
    EXPECT_EQ(ui.Messages[1].DefaultButton, mbNo);
    EXPECT_EQ(FileExists(source), !confirmed);
    EXPECT_EQ(FileListCount(), confirmed ? 0u : 1u);
    ResetFileListUnit();
  }
}

TEST_F(FileCommandsTest, CommandLineRunFailsWhenASourceStaysBehind) {
  // The last source cannot be removed, or keeps a random name: the run
  // reports it and must not count as done.
  struct Row {
    const char* what;
    uint32_t operation;
    int32_t rounds;
    TFileCall call;  // made to fail for the whole run; Create: nothing fails
  };
  const std::vector<Row> rows = {
      {"wipe, clean", clWipe, 1, TFileCall::Create},
      {"wipe, unlink fails", clWipe, 1, TFileCall::Delete},
      {"wipe, every rename fails", clWipe, 3, TFileCall::Rename},
      {"delete, unlink fails", clWipe, 0, TFileCall::Delete},
      {"encrypt and wipe, clean", clEncrypt, 1, TFileCall::Create},
      {"encrypt and wipe, unlink fails", clEncrypt, 1, TFileCall::Delete},
      {"encrypt and wipe, every rename fails", clEncrypt, 2, TFileCall::Rename},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const bool clean = r.call == TFileCall::Create;
    const std::string source = Make("last.txt", "the last source");
    Choose(source);
    ui.Messages.clear();
    ui.Answers.clear();
    CommandLineMode = true;
    CommandLineRounds = r.rounds;
    CommandLineSucceeded = false;
    std::fill(std::begin(WorkKey), std::end(WorkKey), uint8_t{7});
    MakeInitVector();
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      // The encrypted output itself is written as usual.
      return !clean && call == r.call && !name.ends_with(".zlkc") ? EIO : 0;
    });
    if (r.operation == clWipe) form->BitBtn15Click();
    else form->Button4Click();
    SetFileFaultHook(nullptr);
    EXPECT_EQ(CommandLineSucceeded, clean) << testing::PrintToString(ui.MessageTexts());
    // Unanswered questions take their neutral answers: the run ends with errors or stops.
    const bool told = std::any_of(ui.Messages.begin(), ui.Messages.end(), [](const auto& m) {
      return m.Text.find("proceeded with errors") != std::string::npos || m.Text.find("aborted") != std::string::npos;
    });
    EXPECT_EQ(told, !clean) << testing::PrintToString(ui.MessageTexts());
    for (const std::string& name : NamesIn(dir.Path())) DeleteFile(dir / name);
    ResetCommandLineState();
    ResetFileListUnit();
  }
}

// From the command line without a display, a file another process puts
// under an output's name after the run looked there is refused with a
// message and the run fails; /i agreed to overwrite whatever stands there.
TEST_F(FileCommandsTest, CommandLineRunRefusesANameTakenWhileItRan) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    const std::string source = Make("f.txt", "plain"), target = source + ".zlkc";
    DeleteFile(target);
    ui.Messages.clear();
    ui.Unattended = true;
    bool acted = false;
    SetFileFaultHook(TakeNameWhenNamed(target, "", acted));
    std::vector<std::string> params = {"/k=key", "/src=" + source, "/e"};
    if (overwrite) params.push_back("/i");
    EXPECT_EQ(RunCommands(params), overwrite ? exitSucceeded : exitFailed);
    SetFileFaultHook(nullptr);
    ui.Unattended = false;
    EXPECT_TRUE(acted);
    EXPECT_EQ(FileSizeOf(target), overwrite ? 55 : 6);
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"f.txt", "f.txt.zlkc"}));
    if (!overwrite) {
      ASSERT_EQ(ui.Messages.size(), 1u);
      EXPECT_EQ(ui.Messages[0].Text, "File " + target + " already exists. Overwrite it?");
      EXPECT_EQ(ui.Messages[0].Answer, mbNo);
    }
    ResetFileListUnit();
  }
}

// "Yes to all" agreed to overwrite existing output files without asking: a
// file another process puts under an output's name while the run works is
// replaced as well, with no question.
TEST_F(FileCommandsTest, AfterYesToAllANameTakenWhileTheRunWorksIsReplaced) {
  const std::string a = Make("a.txt", "a"), b = Make("b.txt", "b");
  Make("a.txt.zlkc", "old");
  Choose(a);
  Choose(b);
  form->CheckBox3->setChecked(false);
  keys.Enter({"pw"});
  keys.Enter({"pw"});
  ui.Answer({mbYesToAll});
  bool acted = false;
  SetFileFaultHook(TakeNameWhenNamed(b + ".zlkc", "", acted));
  form->Button4Click();
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(acted);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"File " + a + ".zlkc already exists. Overwrite it?",
                                                         "Encryption of files finished"}));
  EXPECT_EQ(FileSizeOf(a + ".zlkc"), 51);
  EXPECT_EQ(FileSizeOf(b + ".zlkc"), 51);
}

// Where names cannot be swapped in one step, replacing the file agreed to is
// a look and then a rename: a link that takes the name in that instant is
// replaced (not written through), as a file would be.
TEST_F(FileCommandsTest, WithoutSwappingNamesALinkTakingTheNameAtTheReplacementIsReplaced) {
  const std::string source = Make("f.txt", "plain"), target = source + ".zlkc";
  const std::string elsewhere = Make("elsewhere.txt", "not theirs to change");
  Make("f.txt.zlkc", "old");
  ui.Unattended = true;
  bool planted = false;
  SetFileFaultHook([&](TFileCall call, const std::string& name) {
    if (call != TFileCall::Exchange || name != target) return 0;
    if (!planted) {
      planted = true;
      DeleteFile(target);
      std::filesystem::create_symlink(elsewhere, target);
    }
    return EINVAL;
  });
  std::vector<std::string> params = {"/k=key", "/src=" + source, "/e", "/i"};
  EXPECT_EQ(RunCommands(params), exitSucceeded);
  SetFileFaultHook(nullptr);
  ui.Unattended = false;
  EXPECT_TRUE(planted);
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(FileSizeOf(target), 55);
  EXPECT_EQ(TTempFolder::Read(elsewhere), "not theirs to change");
  ResetFileListUnit();
}

TEST_F(FileCommandsTest, CommandLineRunWhoseSyncFailsKeepsItsSourcesAndExitsWithFailure) {
  const std::string folder = dir / "src";
  ASSERT_TRUE(CreateFolder(folder));
  for (const char* name : {"a.txt", "b.txt"}) TTempFolder::Write(folder + "/" + name, name);
  const auto run = [&](const std::string& operation, bool syncFails) {
    std::vector<std::string> params = {"/k=command line key", "/src=" + folder, "/dst=" + dir / "out", operation,
                                       "/w0"};
    SetFileFaultHook(
        [&](TFileCall call, const std::string&) { return syncFails && call == TFileCall::Sync ? EIO : 0; });
    const int status = RunCommands(params);
    SetFileFaultHook(nullptr);
    ResetFileListUnit();
    return status;
  };
  EXPECT_EQ(run("/e", true), exitFailed);
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(TTempFolder::Read(folder + "/a.txt"), "a.txt");
  EXPECT_EQ(run("/e", false), exitSucceeded);
  EXPECT_FALSE(FileExists(folder + "/a.txt"));
  // The encrypted files are now the sources.
  const std::string encrypted = dir / "out/src";
  ASSERT_EQ(NamesIn(encrypted), (std::vector<std::string>{"a.txt.zlkc", "b.txt.zlkc"}));
  RemoveFolder(folder);
  ASSERT_TRUE(RenameFile(encrypted, folder));
  EXPECT_EQ(run("/d", true), exitFailed);
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.txt.zlkc", "b.txt.zlkc"}));
  EXPECT_FALSE(FileExists(dir / "out/src/a.txt"));
  EXPECT_EQ(run("/d", false), exitSucceeded);
  EXPECT_EQ(TTempFolder::Read(dir / "out/src/a.txt"), "a.txt");
  EXPECT_FALSE(FileExists(folder + "/a.txt.zlkc"));
}

TEST_F(FileCommandsTest, CommandLineRunWhoseFolderSyncFailsAfterDeletingExitsWithFailureNamingTheFolder) {
  // The sources are removed, but one folder's removals cannot be made
  // durable: the run says which folder and fails.
  struct Row {
    const char* what;
    std::vector<std::string> params;
    uint32_t operation;
  };
  const std::vector<Row> rows = {
      {"delete", {"/x", "/w0"}, clWipe},
      {"wipe", {"/x", "/w2"}, clWipe},
      {"encrypt and delete", {"/k=command line key", "/e", "/w0"}, clEncrypt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string folder = dir / "src";
    for (const char* sub : {"/one", "/two"}) {
      std::filesystem::create_directories(folder + sub);
      for (const char* name : {"/a.txt", "/b.txt"}) TTempFolder::Write(folder + sub + name, name);
    }
    std::vector<std::string> params = r.params;
    params.push_back("/src=" + folder);
    if (r.operation == clEncrypt) params.push_back("/dst=" + dir / "out");
    bool removing = false;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Delete) removing = true;
      return removing && call == TFileCall::SyncFolder && name == folder + "/two/" ? EIO : 0;
    });
    ui.Messages.clear();
    const int status = RunCommands(params);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(status, exitFailed);
    const std::string named = "No access in logical deleting of files in folder " + folder + "/two (" +
                              std::strerror(EIO) + ")";
    EXPECT_TRUE(std::any_of(ui.Messages.begin(), ui.Messages.end(),
                            [&](const auto& m) { return m.Text.starts_with(named); }))
        << testing::PrintToString(ui.MessageTexts());
    EXPECT_TRUE(NamesIn(folder + "/one").empty());
    EXPECT_TRUE(NamesIn(folder + "/two").empty());
    ResetCommandLineState();
    ResetFileListUnit();
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(dir / "out");
  }
}

// A folder of the source that cannot be listed keeps its files out of the
// run: the run is not complete and ends with failure.
TEST_F(FileCommandsTest, CommandLineRunWithAFolderThatCannotBeListedExitsWithFailure) {
  struct Row {
    const char* what;
    std::vector<std::string> params;
    bool listable;
  };
  const std::vector<Row> rows = {
      {"encrypt", {"/k=command line key", "/e"}, false},
      {"wipe", {"/x", "/w1"}, false},
      {"wipe, every folder listed", {"/x", "/w1"}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string folder = dir / "src";
    std::filesystem::create_directories(folder + "/shut");
    TTempFolder::Write(folder + "/a.txt", "a");
    TTempFolder::Write(folder + "/shut/b.txt", "b");
    std::vector<std::string> params = r.params;
    params.push_back("/src=" + folder);
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      return !r.listable && call == TFileCall::ListFolder && name == folder + "/shut" ? EACCES : 0;
    });
    ui.Messages.clear();
    const int status = RunCommands(params);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(status, r.listable ? exitSucceeded : exitFailed) << testing::PrintToString(ui.MessageTexts());
    EXPECT_EQ(FileExists(folder + "/shut/b.txt"), !r.listable);
    // Said as in the window (headless, on standard error).
    const std::string told = "No access in listing folder " + folder + "/shut (" + std::strerror(EACCES) +
                             "). Its content will be skipped";
    const std::vector<std::string> texts = ui.MessageTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), told), r.listable ? 0 : 1) << testing::PrintToString(texts);
    ResetCommandLineState();
    ResetFileListUnit();
    std::filesystem::remove_all(folder);
  }
}

// A folder of the tree that cannot be made below /dst= after the files were
// done: going on without it, or breaking off there, is not a run that did
// everything.
TEST_F(FileCommandsTest, CommandLineRunWithAFolderThatCannotBeMadeBelowTheTargetExitsWithFailure) {
  for (const int32_t answer : {mbIgnore, mbBreak}) {
    SCOPED_TRACE(answer);
    const std::string folder = dir / "src";
    std::filesystem::create_directories(folder + "/empty");
    TTempFolder::Write(folder + "/a.txt", "a");
    std::filesystem::create_directories(dir / "OUT/src");
    TTempFolder::Write(dir / "OUT/src/empty", "in the way");
    std::vector<std::string> params = {"/k=command line key", "/e", "/src=" + folder, "/dst=" + (dir / "OUT")};
    ui.Messages.clear();
    ui.Answer({answer});
    EXPECT_EQ(RunCommands(params), exitFailed) << testing::PrintToString(ui.MessageTexts());
    ASSERT_FALSE(ui.Messages.empty());
    EXPECT_NE(ui.Messages[0].Text.find("No access in creating folder " + (dir / "OUT/src/empty") +
                                       " (it is a file, not a folder)"),
              std::string::npos)
        << ui.Messages[0].Text;
    EXPECT_TRUE(FileExists(dir / "OUT/src/a.txt.zlkc"));
    ResetCommandLineState();
    ResetFileListUnit();
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(dir / "OUT");
  }
}

// Every command that takes chosen folders names, once, the folders below
// them that could not be listed, and does not close as if all was done.
TEST_F(FileCommandsTest, FoldersThatCannotBeListedAreNamedOnceAndTheCommandDoesNotCloseAsDone) {
  struct Row {
    const char* what;
    std::function<void()> command;
    std::vector<int32_t> answers;  // before the message about the folders
    const char* done;              // a file the command makes or removes, as a source stays
    bool doneExists;
    std::string closing;           // the last message; "" when the command has none of its own
    int shut = 1;                  // folders that cannot be listed
  };
  const std::string src = dir / "src";
  const std::vector<Row> rows = {
      {"encrypt separately", [&] { form->Button4Click(); }, {}, "/a.txt.zlkc", true,
       "Encryption of files proceeded with errors but was finished"},
      {"decrypt separately", [&] { form->Button6Click(); }, {}, "/a.txt", true,
       "Decryption of files proceeded with errors but was finished"},
      {"wipe", [&] { form->BitBtn15Click(); }, {mbYes, mbYes}, "/a.txt", false,
       "Wiping files proceeded with errors but was finished"},
      {"wipe, several folders", [&] { form->BitBtn15Click(); }, {mbYes, mbYes}, "/a.txt", false,
       "Wiping files proceeded with errors but was finished", 5},
      {"checksum", [&] { form->BitBtnHashClick(); }, {}, "/a.txt", true, ""},
      {"encrypt to archive", [&] { form->BitBtn13Click(); }, {}, "/../w.zlka", true,
       "Encryption proceeded with errors but was finished. Verification of archive successful"},
  };
  ReportAfterOperation = false;
  ASSERT_NO_FATAL_FAILURE(AskNothingBeforeTheWork());
  form->ApplyWipeRounds(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> shut;
    for (int i = 1; i <= r.shut; ++i) shut.push_back(src + "/shut" + std::to_string(i));
    for (const std::string& folder : shut) {
      std::filesystem::create_directories(folder);
      TTempFolder::Write(folder + "/b.txt", "b");
    }
    TTempFolder::Write(src + "/a.txt", "a");
    if (std::string(r.what) == "decrypt separately") {
      ChooseOnlyFolder(src);
      form->Button4Click();
      for (const std::string& name : {src + "/a.txt", shut[0] + "/b.txt"}) ASSERT_TRUE(DeleteFile(name));
    }
    ChooseOnlyFolder(src);
    ui.Messages.clear();
    ui.Answers.assign(r.answers.begin(), r.answers.end());
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      return call == TFileCall::ListFolder && name.starts_with(src + "/shut") ? EACCES : 0;
    });
    r.command();
    SetFileFaultHook(nullptr);

    EXPECT_EQ(FileExists(src + r.done), r.doneExists);
    for (const std::string& folder : shut) EXPECT_EQ(NamesIn(folder).size(), 1u) << folder;
    std::vector<TShownMessage> told;
    for (const TShownMessage& m : ui.Messages)
      if (m.Text.starts_with("No access in listing")) told.push_back(m);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(ui.MessageTexts());
    EXPECT_EQ(told[0].Kind, mkCaution);
    const std::string denied = std::string(" (") + std::strerror(EACCES) + ")";
    if (r.shut == 1) {
      EXPECT_EQ(told[0].Text, "No access in listing folder " + shut[0] + denied + ". Its content will be skipped");
    } else {
      // The first three in the order they were found, and the number of the others.
      EXPECT_TRUE(told[0].Text.starts_with("No access in listing 5 folders. Their content will be skipped: "))
          << told[0].Text;
      EXPECT_TRUE(told[0].Text.ends_with(denied + " and 2 more")) << told[0].Text;
      int named = 0;
      for (const std::string& folder : shut) named += told[0].Text.find(folder + denied) != std::string::npos;
      EXPECT_EQ(named, 3);
    }
    if (!r.closing.empty()) {
      EXPECT_EQ(ui.MessageTexts().back(), r.closing);
    }
    else EXPECT_EQ(ui.Messages.back().Text, told[0].Text);
    std::filesystem::remove_all(src);
  }
  SetSaveArchiveHandler(nullptr);
  ResetWriteArchiveUnit();
}

// A tree with links and special files: src/a.txt, src/sub/b.txt, an empty
// folder src/empty, the links and special files of MakeLeftOutItems in src
// (leading to outside.txt and the folder outside) and a link src/sub/slink.
struct TLeftOutTree {
  std::string Src, Outside;
  size_t LeftOut = 0;                // links and special files in the tree
  std::vector<std::string> Names;    // each as "path (kind)"

  explicit TLeftOutTree(const TTempFolder& dir) : Src(dir / "src"), Outside(dir / "outside") {
    std::filesystem::create_directories(Outside);
    TTempFolder::Write(Outside + "/inside.txt", "inside");
    TTempFolder::Write(Outside + ".txt", "outside");
  }
  // Makes the tree afresh; false when it cannot be made.
  bool Make() {
    std::filesystem::remove_all(Src);
    for (const char* d : {"", "/sub", "/empty"}) std::filesystem::create_directories(Src + d);
    TTempFolder::Write(Src + "/a.txt", "a");
    TTempFolder::Write(Src + "/sub/b.txt", "b");
    const std::vector<TLeftOutItem> made = MakeLeftOutItems(Src, Outside + ".txt", Outside);
    if (made.empty() || ::symlink((Outside + ".txt").c_str(), (Src + "/sub/slink").c_str()) != 0) return false;
    Names.clear();
    for (const TLeftOutItem& item : made) Names.push_back(Src + "/" + item.Name + " (" + item.Kind + ")");
    Names.push_back(Src + "/sub/slink (symbolic link)");
    LeftOut = Names.size();
    return true;
  }
  // Nothing reached through a link changed, and the links are still there.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(TTempFolder::Read(Outside + ".txt"), "outside");
    EXPECT_EQ(NamesIn(Outside), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(TTempFolder::Read(Outside + "/inside.txt"), "inside");
    for (const char* link : {"/flink", "/dlink", "/sub/slink"}) EXPECT_TRUE(std::filesystem::is_symlink(Src + link));
  }
  // The messages that name what was left out: exactly one, with how many,
  // the first three names and why.
  void ExpectSaidOnce(const std::vector<TShownMessage>& messages) const {
    std::vector<TShownMessage> told;
    for (const TShownMessage& m : messages)
      if (m.Text.find(" will be skipped: links are not followed") != std::string::npos) told.push_back(m);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Kind, mkCaution);
    const std::string& text = told[0].Text;
    EXPECT_TRUE(text.starts_with(std::to_string(LeftOut) +
                                 " links and special files will be skipped: links are not followed and only regular "
                                 "files are processed: "))
        << text;
    EXPECT_TRUE(text.ends_with(" and " + std::to_string(LeftOut - 3) + " more")) << text;
    int named = 0;
    for (const std::string& name : Names) named += text.find(name) != std::string::npos;
    EXPECT_EQ(named, 3) << text;
  }
};

// Every command that takes a chosen folder names, once, the links and
// special files it leaves out, follows none of them, and does not close as
// if all was done; a wipe names the folders they keep from being removed.
TEST_F(FileCommandsTest, LinksAndSpecialFilesAreNamedOnceAndTheCommandDoesNotCloseAsDone) {
  struct Row {
    const char* what;
    std::function<void()> command;
    std::vector<int32_t> answers;
    std::string closing;  // the last message; "" when the command has none of its own
  };
  TLeftOutTree tree(dir);
  const std::string& src = tree.Src;
  const std::vector<Row> rows = {
      {"encrypt separately", [&] { form->Button4Click(); }, {},
       "Encryption of files proceeded with errors but was finished"},
      {"decrypt separately", [&] { form->Button6Click(); }, {},
       "Decryption of files proceeded with errors but was finished"},
      {"wipe", [&] { form->BitBtn15Click(); }, {mbYes, mbYes}, "Wiping files proceeded with errors but was finished"},
      {"checksum", [&] { form->BitBtnHashClick(); }, {}, ""},
      {"encrypt to archive", [&] { form->BitBtn13Click(); }, {},
       "Encryption proceeded with errors but was finished. Verification of archive successful"},
  };
  ASSERT_NO_FATAL_FAILURE(AskNothingBeforeTheWork());
  form->ApplyWipeRounds(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(tree.Make());
    if (std::string(r.what) == "decrypt separately") {
      ChooseOnlyFolder(src);
      form->Button4Click();
      for (const char* name : {"/a.txt", "/sub/b.txt"}) ASSERT_TRUE(DeleteFile(src + name));
    }
    ChooseOnlyFolder(src);
    ui.Messages.clear();
    ui.Answers.assign(r.answers.begin(), r.answers.end());
    r.command();

    tree.ExpectSaidOnce(ui.Messages);
    tree.ExpectOutsideUntouched();
    if (!r.closing.empty()) {
      EXPECT_EQ(ui.MessageTexts().back(), r.closing);
    }
    if (std::string(r.what) == "wipe") {
      // The files and the empty folder go; the folders holding what was left
      // out stay, and are named.
      EXPECT_FALSE(FileExists(src + "/a.txt"));
      EXPECT_EQ(NamesIn(src + "/sub"), std::vector<std::string>{"slink"});
      EXPECT_FALSE(FileExists(src + "/empty"));
      const std::vector<std::string> texts = ui.MessageTexts();
      ASSERT_GE(texts.size(), 2u);
      EXPECT_EQ(texts[texts.size() - 2],
                "2 folders were not deleted: they still hold items that were left out: " + src + "; " + src + "/sub");
    }
  }
  SetSaveArchiveHandler(nullptr);
  ResetWriteArchiveUnit();
}

// From the command line the same: said once on standard error (here the
// scripted interface), and the exit status says the run is not complete. /x
// leaves the folders that still hold links and names them; a folder tree
// written below /dst keeps its empty folders both ways.
TEST_F(FileCommandsTest, CommandLineRunLeavingLinksAndSpecialFilesOutExitsWithFailure) {
  TLeftOutTree tree(dir);
  const std::string& src = tree.Src;
  ASSERT_TRUE(tree.Make());
  const auto run = [&](std::vector<std::string> params) {
    ui.Messages.clear();
    const int status = RunCommands(params);
    ResetCommandLineState();
    ResetFileListUnit();
    return status;
  };

  EXPECT_EQ(run({"/k=command line key", "/src=" + src, "/e", "/dst=" + dir / "out"}), exitFailed);
  tree.ExpectSaidOnce(ui.Messages);
  EXPECT_EQ(NamesIn(dir / "out/src"), (std::vector<std::string>{"a.txt.zlkc", "empty", "sub"}));
  EXPECT_EQ(NamesIn(dir / "out/src/sub"), std::vector<std::string>{"b.txt.zlkc"});

  // The encrypted tree, with links and special files of its own, decrypted.
  ASSERT_TRUE(MakeSocket(dir / "out/src/sub/sock"));
  EXPECT_EQ(run({"/k=command line key", "/src=" + dir / "out/src", "/d", "/dst=" + dir / "back"}), exitFailed);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{dir / "out/src/sub/sock (socket) will be skipped: links are "
                                                              "not followed and only regular files are processed"});
  EXPECT_EQ(NamesIn(dir / "back/src"), (std::vector<std::string>{"a.txt", "empty", "sub"}));
  EXPECT_EQ(TTempFolder::Read(dir / "back/src/sub/b.txt"), "b");

  EXPECT_EQ(run({"/src=" + src, "/x", "/w1"}), exitFailed);
  tree.ExpectSaidOnce(ui.Messages);
  tree.ExpectOutsideUntouched();
  EXPECT_EQ(NamesIn(src + "/sub"), std::vector<std::string>{"slink"});
  const std::vector<std::string> texts = ui.MessageTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "2 folders were not deleted: they still hold items that were left out: " + src + "; " + src +
                          "/sub"),
            texts.end())
      << testing::PrintToString(texts);

  // Without them the same runs succeed.
  std::filesystem::remove_all(dir / "back");
  EXPECT_EQ(::unlink((dir / "out/src/sub/sock").c_str()), 0);
  EXPECT_EQ(run({"/k=command line key", "/src=" + dir / "out/src", "/d", "/dst=" + dir / "back"}), exitSucceeded);
  EXPECT_EQ(NamesIn(dir / "back/src"), (std::vector<std::string>{"a.txt", "empty", "sub"}));
  EXPECT_TRUE(ui.Messages.empty()) << testing::PrintToString(ui.MessageTexts());
}

// Dates an archive or a .zlkc file cannot keep are said once, with how many,
// the first names and the date the decrypted items get; the run still
// finishes as one without errors.
TEST_F(FileCommandsTest, DatesThatCannotBeStoredAreSaidOnceAsANotice) {
  struct Row {
    const char* what;
    std::function<void()> command;
    size_t count;  // the items named: files, and for an archive the folder too
    std::string closing;
    std::string decrypted;  // the notice's end
  };
  const std::string src = dir / "src";
  const std::vector<Row> rows = {
      {"encrypt separately", [&] { form->Button4Click(); }, 2, "Encryption of files finished",
       ". Decrypted, they get the dates of their .zlkc files"},
      {"encrypt to archive", [&] { form->BitBtn13Click(); }, 3, "",
       ". Decrypted, they get the time of their decryption"},
  };
  ReportAfterOperation = false;
  ASSERT_NO_FATAL_FAILURE(AskNothingBeforeTheWork());
  const auto setDate = [](const std::string& path, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(src);
    std::filesystem::create_directories(src + "/old");
    for (const char* name : {"/old/1970.txt", "/2200.txt", "/now.txt"}) TTempFolder::Write(src + name, name);
    setDate(src + "/old/1970.txt", 0);
    setDate(src + "/2200.txt", 7258118400);  // 2200-01-01
    setDate(src + "/old", 157766400);         // 1975-01-01
    ChooseOnlyFolder(src);
    ui.Messages.clear();
    r.command();

    std::vector<TShownMessage> told;
    for (const TShownMessage& m : ui.Messages)
      if (m.Text.find("cannot be stored (only dates from 1980 to 2107 can be)") != std::string::npos)
        told.push_back(m);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(ui.MessageTexts());
    EXPECT_EQ(told[0].Kind, mkCaution);
    const std::string& text = told[0].Text;
    EXPECT_TRUE(text.starts_with("The dates of " + std::to_string(r.count) + " items cannot be stored")) << text;
    EXPECT_TRUE(text.ends_with(r.decrypted)) << text;
    std::vector<std::string> names = {src + "/old/1970.txt", src + "/2200.txt"};
    if (r.count == 3) names.push_back(src + "/old");
    // Each named whole: followed by the next name or by the end of the list.
    for (const std::string& name : names)
      EXPECT_TRUE(text.find(name + "; ") != std::string::npos || text.find(name + r.decrypted) != std::string::npos)
          << name << " in " << text;
    EXPECT_EQ(text.find("now.txt"), std::string::npos);
    // A notice: the run is not one with errors.
    for (const std::string& t : ui.MessageTexts()) EXPECT_EQ(t.find("with errors"), std::string::npos) << t;
    if (!r.closing.empty()) {
      EXPECT_EQ(ui.MessageTexts().back(), r.closing);
    }
  }

  // What the notice says of a .zlkc file holds: the file decrypted from it
  // gets the .zlkc file's date, to 2 seconds.
  std::filesystem::remove_all(src);
  std::filesystem::create_directories(src);
  TTempFolder::Write(src + "/2200.txt", "far ahead");
  setDate(src + "/2200.txt", 7258118400);
  Choose(src + "/2200.txt");
  form->Button4Click();
  ASSERT_TRUE(FileExists(src + "/2200.txt.zlkc"));
  ASSERT_EQ(::unlink((src + "/2200.txt").c_str()), 0);
  setDate(src + "/2200.txt.zlkc", 1000000001);
  Choose(src + "/2200.txt.zlkc");
  form->Button6Click();
  struct stat st {};
  ASSERT_EQ(::stat((src + "/2200.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  SetSaveArchiveHandler(nullptr);
  ResetWriteArchiveUnit();
}

TEST_F(FileCommandsTest, ChecksumGoesToTheInformationWindowsReportMode) {
  const std::string source = Make("f.txt", "data");
  Choose(source);
  form->BitBtnHashClick();
  ASSERT_EQ(ui.InfoTexts.size(), 1u);
  EXPECT_EQ(ui.InfoTexts[0].Tag, 3);
  const std::string& text = ui.InfoTexts[0].Text;
  EXPECT_EQ(text.size(), 59 + std::string("\r\n\r\nThis is the Qelm-MAC checksum computed for file:\r\n\r\nf.txt").size());
  EXPECT_TRUE(text.ends_with("computed for file:\r\n\r\nf.txt"));
  EXPECT_EQ(ReportSaveName, source + ".zlks");
  EXPECT_EQ(Form4->OpenDialog1.InitialDir, dir.Path() + "/");
  EXPECT_EQ(Form4->Tag, 0);
  EXPECT_TRUE(ReportChecksum.empty());
  EXPECT_EQ(FileListCount(), 1u);  // the list stays for another command
  EXPECT_TRUE(form->isEnabled());
}

}  // namespace
