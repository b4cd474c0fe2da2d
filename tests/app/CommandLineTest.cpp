/*
 * Exercises command-line mode from the argument area to the exit status. Parameters are parsed and
 * checked into shared globals (operation, rounds, key, target folders and flags).
 * RunCommandLineMode then builds the file list and the working key and calls a recording lambda in
 * place of the command. Because every unit keeps its state in globals, each fixture resets them
 * before and after a test, and loops reset them again per row. Later tests cover the work-done
 * check, the help text, and HideKeyParameter masking a /k= key inside the argument bytes before
 * CommandLineParameters hands the key back from a hidden copy.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "dialogs/InfoReport.h"
#include "dialogs/ScriptedInterface.h"
#include "keys/KeyFile.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "tests/archive/FileOpsState.h"
#include "tests/platform/FreedBlocks.h"
#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

namespace {

using Params = std::vector<std::string>;

// Fixture whose Reset clears the command-line, settings and key-request state both in SetUp and
// TearDown, so that one test's globals cannot decide the next test's outcome; ui collects every
// message and information text shown.
struct CommandLineTest : ::testing::Test {
  TFileOpsState state;
  TScriptedInterface ui;
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Static and public so table-driven loops can call it between rows as well.
  static void Reset() {
    ResetCommandLineMode();
    ResetSettingsState();
    ResetKeyRequestUnit();
  }
};

TEST_F(CommandLineTest, ParsesAndChecksEverySwitch) {
  // One parsed line and what it should leave behind: usable is the result of
  // CheckCommandLineParameters, operation is a bit mask (a refused "/e /d" leaves clEncrypt |
  // clDecrypt), rounds is -1 when no /w came and -2 when its value could not be read, and target
  // is the destination with a trailing '/' added.
  struct Row {
    Params params;
    bool usable;
    uint32_t operation;
    int32_t rounds;
    std::string key, target;
    std::vector<std::string> messages;
    // Further expectations, as flags: o /i, v /v, f key file, c constant key.
    std::string flags;
  };
  const std::string noSource = "No source file/folder was specified. Use parameter \"/src=source file or folder\"";
  const std::string badRounds = "To wipe source files use parameter /w... (e.g. /w5 for 5 rounds of wiping)";
  const std::string tooMany = "The maximum number of wiping rounds is 65000 (/w65000)";
  // The only refusal shown as a caution rather than an error (see the kind check below).
  const std::string keyFirst = "For security reasons the KEY (/k=... or /kf=...) should be given as the FIRST parameter";
  const std::string oneKey = "Only one key (/k=... or /kf=...) can be given";
  // Every refusal says why.
  const std::string noOperation = "No operation was specified. Use one of the parameters /e (encrypt), /d (decrypt), /x (wipe)";
  const std::string oneOperation = "Only one of the parameters /e, /d, /x can be given";
  const std::string wipeAlone = "The parameter /x cannot be used with /i, a key (/k=... or /kf=...) or a destination folder (/dst=...)";
  // Worked cases: a bare /w gives 1 round for /e and /x but 0 for /d; "/w2 /w7" keeps the later 7;
  // 65001 is stored yet refused; "-3", "abc" and an overflowing number all store -2. Switch names
  // are matched without regard to case, and flag 'c' (constant key) appears whenever no key or an
  // empty /k= was given.
  const std::vector<Row> rows = {
      {{"/k=abc", "/src=/x", "/e"}, true, clEncrypt, -1, "abc", "", {}, ""},
      {{"/K=", "/SRC=/x", "/E"}, true, clEncrypt, -1, "", "", {}, "c"},
      {{"/src=/x", "/d"}, true, clDecrypt, -1, "", "", {}, "c"},
      // Defaults of a missing or bare /w.
      {{"/src=/x", "/x"}, true, clWipe, 1, "", "", {}, "c"},
      {{"/src=/x", "/e", "/w"}, true, clEncrypt, 1, "", "", {}, "c"},
      {{"/src=/x", "/d", "/w"}, true, clDecrypt, 0, "", "", {}, "c"},
      {{"/src=/x", "/x", "/W"}, true, clWipe, 1, "", "", {}, "c"},
      {{"/src=/x", "/x", "/w0"}, true, clWipe, 0, "", "", {}, "c"},
      {{"/src=/x", "/e", "/w2", "/w7"}, true, clEncrypt, 7, "", "", {}, "c"},
      {{"/src=/x", "/e", "/w65000"}, true, clEncrypt, 65000, "", "", {}, "c"},
      {{"/src=/x", "/e", "/w65001"}, false, clEncrypt, 65001, "", "", {tooMany}, "c"},
      {{"/src=/x", "/e", "/w-3"}, false, clEncrypt, -2, "", "", {badRounds}, "c"},
      {{"/src=/x", "/e", "/wabc"}, false, clEncrypt, -2, "", "", {badRounds}, "c"},
      {{"/src=/x", "/e", "/w99999999999"}, false, clEncrypt, -2, "", "", {badRounds}, "c"},
      // "/w=5" is no /w parameter: its head ends at the "=".
      {{"/src=/x", "/e", "/w=5"}, false, clEncrypt, -1, "", "", {"Unknown parameter /w=..."}, ""},
      {{"/src=/x", "/e", "/e"}, true, clEncrypt, -1, "", "", {}, "c"},
      {{"/src=/x", "/e", "/d"}, false, clEncrypt | clDecrypt, -1, "", "", {oneOperation}, ""},
      {{"/src=/x", "/i"}, false, 0, -1, "", "", {noOperation}, "o"},
      {{"/e"}, false, clEncrypt, -1, "", "", {noSource}, "c"},  // one parameter: refused with why
      {{"/src=/x", "/d", "/v", "/i"}, true, clDecrypt, -1, "", "", {}, "cvo"},
      {{"/src=/x", "/e", "/v"}, false, clEncrypt, -1, "", "", {"The parameter /v can be used only with /d"}, "cv"},
      // /x takes no key, overwrite switch or destination; an empty /k= is no key.
      {{"/k=a", "/src=/x", "/x"}, false, clWipe, 1, "a", "", {wipeAlone}, ""},
      {{"/k=", "/src=/x", "/x"}, true, clWipe, 1, "", "", {}, "c"},
      {{"/src=/x", "/x", "/i"}, false, clWipe, 1, "", "", {wipeAlone}, "co"},
      {{"/src=/x", "/x", "/dst=/y"}, false, clWipe, 1, "", "/y/", {wipeAlone}, "c"},
      {{"/src=/x", "/e", "/DsT=/y"}, true, clEncrypt, -1, "", "/y/", {}, "c"},
      {{"/src=/x", "/e", "/dst=/y/"}, true, clEncrypt, -1, "", "/y/", {}, "c"},
      // An empty destination would be the root folder.
      {{"/src=/x", "/e", "/dst="}, false, clEncrypt, -1, "", "", {"No destination folder was specified after /dst="}, ""},
      {{"/src=/x", "/e", "/dst=/a", "/dst=/b"}, false, clEncrypt, -1, "", "/a/",
       {"The destination folder (/dst=...) can be given only once"}, ""},
      {{"/src=/x", "/src=/y", "/e"}, false, 0, -1, "", "", {"The source (/src=...) can be given only once"}, ""},
      {{"/src=/x", "/k=abc", "/e"}, false, 0, -1, "", "", {keyFirst}, ""},
      {{"/src=/x", "/kf=k.txt", "/e"}, false, 0, -1, "", "", {keyFirst}, ""},
      // A key stands first: a second one is refused as such, and not read.
      {{"/kf=k.txt", "/k=x", "/src=/x", "/e"}, false, 0, -1, "k.txt", "", {oneKey}, "f"},
      {{"/k=a", "/src=/x", "/e", "/KF=k.txt"}, false, clEncrypt, -1, "a", "", {oneKey}, ""},
      {{"/src=/x", "/e", "/q"}, false, clEncrypt, -1, "", "", {"Unknown parameter /q"}, ""},
      // What is no switch is named by its place only: it may be a key typed amiss.
      {{"/src=/x", "/e", "secret"}, false, clEncrypt, -1, "", "", {"Unknown parameter number 3"}, ""},
      {{"/src=/x", "/e", "/key=secret"}, false, clEncrypt, -1, "", "", {"Unknown parameter /key=..."}, ""},
      {{"/kf=/keys/k.txt", "/src=/x", "/d"}, true, clDecrypt, -1, "/keys/k.txt", "", {}, "f"},
      {{"/kf=", "/src=/x", "/d"}, false, clDecrypt, -1, "", "", {"No key file was specified. Use parameter \"/kf=key file\""}, "f"},
      // The checks stop at the first failure.
      {{"/e", "/wx"}, false, clEncrypt, -2, "", "", {noSource}, "c"},
      {{"/src=", "/e"}, false, clEncrypt, -1, "", "", {noSource}, "c"},
  };
  // Each row starts from reset globals and an empty message list, and the joined parameters label
  // any failure.
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& p : row.params) label += p + " ";
    SCOPED_TRACE(label);
    Reset();
    ui.Messages.clear();
    ParseCommandLineParameters(row.params);
    EXPECT_EQ(CheckCommandLineParameters(), row.usable);
    // CommandLineError must always be the negation of the check's result.
    EXPECT_EQ(CommandLineError, !row.usable);
    EXPECT_EQ(ui.MessageTexts(), row.messages);
    if (!ui.Messages.empty()) {
      // A key given after other parameters is reported as a caution; every other refusal is an
      // error.
      EXPECT_EQ(ui.Messages.front().Kind, row.messages.front() == keyFirst ? mkCaution : mkError);
    }
    if (!row.usable && row.messages.empty() && row.operation == 0) continue;  // parsing stopped early
    EXPECT_EQ(CommandLineOperation, row.operation);
    EXPECT_EQ(CommandLineRounds, row.rounds);
    EXPECT_EQ(CommandLineKey.View(), row.key);
    // The encrypt target is compared on every row; the decrypt target only on usable lines, where
    // both must hold the same folder.
    EXPECT_EQ(EncryptTargetFolder, row.target);
    if (row.usable) {
      EXPECT_EQ(DecryptTargetFolder, row.target);
    }
    EXPECT_EQ(CommandLineOverwrite, row.flags.find('o') != std::string::npos);
    EXPECT_EQ(CommandLineAddExtension, row.flags.find('v') != std::string::npos);
    EXPECT_EQ(CommandLineKeyFile, row.flags.find('f') != std::string::npos);
    // The constant-key flag is compared only when the line was usable or a reason was given.
    if (row.usable || !row.messages.empty()) {
      EXPECT_EQ(CommandLineConstantKey, row.flags.find('c') != std::string::npos);
    }
  }
}

// What the command sees when it runs, and the key it was handed.
struct TSeenRun {
  // Number of times the command was called; expected to stay 0 when a run is refused or fails
  // early.
  int Calls = 0;
  uint32_t Operation = 0;
  bool Mode = false;
  // OptionFlag(15) as seen during the run; the run test expects '0' here while the saved flags
  // hold '1'.
  char ReportFlag = 0;
  std::vector<TFileListEntry> Entries;
  // Copy of WorkKey taken inside the call, because WorkKey is all zero once RunCommandLineMode
  // returns.
  uint8_t Key[KeyLength] = {};
  int32_t Rounds = 0;
  std::string Targets;
};

// Adds a temporary folder, the record of the call and succeed, which the lambda writes to
// CommandLineSucceeded to choose the exit status.
struct CommandLineRunTest : CommandLineTest {
  TTempFolder dir;
  TSeenRun seen;
  bool succeed = true;

  // Lets rows pass a temporary; the lvalue overload lets a test inspect the vector afterwards,
  // which the run leaves empty.
  int Run(Params&& params) { return Run(params); }
  int Run(Params& params) {
    // The lambda copies entries by value and the key with memcpy because the list and WorkKey are
    // cleared after the run.
    return RunCommandLineMode(params, [this](uint32_t operation) {
      ++seen.Calls;
      seen.Operation = operation;
      seen.Mode = CommandLineMode;
      seen.ReportFlag = OptionFlag(15);
      seen.Rounds = CommandLineRounds;
      seen.Targets = EncryptTargetFolder + "|" + DecryptTargetFolder;
      for (const TFileListEntry* e = FileList.Head; e; e = e->Next) seen.Entries.push_back(*e);
      std::memcpy(seen.Key, WorkKey, KeyLength);
      CommandLineSucceeded = succeed;
    });
  }
  // Derives the expected key bytes through the same key-entry steps the program uses; WorkKey is
  // copied out before EndKeyEntry closes the entry.
  static std::vector<uint8_t> KeyOf(const std::string& text) {
    BeginKeyEntry();
    EXPECT_TRUE(CurrentKeyText.Assign(text));
    AccumulateKey();
    std::vector<uint8_t> key(WorkKey, WorkKey + KeyLength);
    EndKeyEntry(false);
    return key;
  }
  std::vector<uint8_t> SeenKey() const { return {seen.Key, seen.Key + KeyLength}; }
};

// From the parameters to the working key, no copy of the key text is given
// back to the heap without being zero-filled.
TEST_F(CommandLineRunTest, KeyTextLeavesNoCopyBehind) {
  // Text long enough to be told apart when the freed blocks are searched for it.
  constexpr std::string_view key = "a-key-text-long-enough-for-the-heap";
  TTempFolder::Write(dir / "f.txt", "x");
  Params params = {"/k=" + std::string(key), "/src=" + (dir / "f.txt"), "/e"};
  const std::vector<uint8_t> expected = KeyOf(std::string(key));
  // From here every freed heap block is searched for the key text; StopWatchingFreedBlocks returns
  // how many still held it.
  WatchFreedBlocks([key] { return key; });
  EXPECT_EQ(Run(params), exitSucceeded);
  EXPECT_EQ(StopWatchingFreedBlocks(), 0);
  EXPECT_EQ(SeenKey(), expected);
  // Neither the parsed key nor the key-entry text outlives the run.
  EXPECT_TRUE(CommandLineKey.empty() && CurrentKeyText.Empty());
}

// Refused, each with why: too few or too many parameters as well.
TEST_F(CommandLineRunTest, UnusableCommandLinesRunNothing) {
  // The third line has 8 parameters (/src, /e and six /i), one more than the limit of 7.
  const std::vector<std::pair<Params, std::string>> rows = {
      {{"/e"}, "No source file/folder was specified. Use parameter \"/src=source file or folder\""},
      {{"/src=/x", "/e", "/d"}, "Only one of the parameters /e, /d, /x can be given"},
      {{"/src=/x", "/e", "/i", "/i", "/i", "/i", "/i", "/i"}, "Too many parameters: at most 7 can be given"},
  };
  for (const auto& [params, reason] : rows) {
    SCOPED_TRACE(params.size());
    ui.Messages.clear();
    // Params(params) makes a copy because the run may empty the vector it is given.
    EXPECT_EQ(Run(Params(params)), exitUnusable);
    EXPECT_TRUE(CommandLineError);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{reason});
  }
  // Across all three refusals the command was never called.
  EXPECT_EQ(seen.Calls, 0);
}

// Lines that pass the check but fail on the file system end with exitFailed and one error, with
// CommandLineError left false, which tells them apart from exitUnusable refusals.
TEST_F(CommandLineRunTest, UnusableFilesEndWithTheirMessageAndNoSecret) {
  TTempFolder::Write(dir / "plain.txt", "x");
  TTempFolder::Write(dir / "dot.txt", "x");
  // Content of 8 + 1016 = 1024 bytes, so only the write permission can be why the file is not
  // loaded.
  TTempFolder::Write(dir / "open.key", "planted<" + std::string(1016, '-'));
  // Set explicitly so group and others get write permission whatever mode the file was created
  // with.
  ASSERT_EQ(::chmod((dir / "open.key").c_str(), 0666), 0);
  TTempFolder::Write(dir / "listed.key", "planted<" + std::string(1016, '-'));
  // The named user 12345 gets rw-, and the mask rw- lets that entry take effect although the group
  // and other bits stay ---.
  SetAccessList(dir / "listed.key", "u::rw-,u:12345:rw-,g::---,m::rw-,o::---");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // With /d /v the source name gets ".zlkc" appended, so this FIFO is the one reached from "pipe".
  ASSERT_EQ(::mkfifo((dir / "pipe.zlkc").c_str(), 0600), 0);
  struct Row {
    Params params;
    std::string message;
  };
  // One character over the 155-character maximum.
  const std::string longKey(156, 'k');
  const std::vector<Row> rows = {
      {{"/k=SeCrEt", "/src=" + dir / "missing", "/e"}, "File or folder " + dir / "missing" + " not found."},
      {{"/k=SeCrEt", "/src=" + dir / "plain.txt", "/d", "/v"}, "File " + dir / "plain.txt.zlkc" + " not found."},
      {{"/k=SeCrEt", "/src=" + dir / "pipe", "/e"},
       "File or folder " + dir / "pipe" + " is a FIFO, neither a file nor a folder."},
      {{"/k=SeCrEt", "/src=" + dir / "pipe", "/d", "/v"},
       "File or folder " + dir / "pipe.zlkc" + " is a FIFO, neither a file nor a folder."},
      {{"/kf=" + dir / "nokey.txt", "/src=" + dir / "plain.txt", "/d"}, "Key file " + dir / "nokey.txt" + " not found."},
      {{"/kf=" + dir / "open.key", "/src=" + dir / "plain.txt", "/e"},
       "Key file " + dir / "open.key" +
           " can be written by other users. A key file that another user could have written is not loaded"},
      {{"/kf=" + dir / "listed.key", "/src=" + dir / "plain.txt", "/e"},
       "Key file " + dir / "listed.key" +
           " can be written by other users through its access control list. A key file that another user could "
           "have written is not loaded"},
      {{"/k=" + longKey, "/src=" + dir / "plain.txt", "/e"},
       "Maximum length of key is 155 characters. Length of the entered key: 156"},
      {{"/k=.", "/src=" + dir / "plain.txt", "/e"}, "'.' (full-stop / period) cannot be a key"},
      // A destination that cannot be a folder: said once, before any work.
      {{"/k=SeCrEt", "/src=" + dir / "dot.txt", "/e", "/dst=" + dir / "plain.txt"},
       "The destination " + dir / "plain.txt" + " (/dst=...) is a file, not a folder"},
      {{"/k=SeCrEt", "/src=" + dir / "dot.txt", "/d", "/dst=" + dir / "plain.txt/new/"},
       "The destination folder " + dir / "plain.txt/new" + " (/dst=...) cannot be made: " + dir / "plain.txt" +
           " is a file, not a folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ui.Messages.clear();
    // Each row starts from an empty file list.
    ResetFileListUnit();
    EXPECT_EQ(Run(Params(row.params)), exitFailed);
    EXPECT_FALSE(CommandLineError);
    ASSERT_EQ(ui.MessageTexts(), std::vector<std::string>{row.message});
    EXPECT_EQ(ui.Messages[0].Kind, mkError);
    // No message may quote the key text.
    EXPECT_EQ(row.message.find("SeCrEt"), std::string::npos);
  }
  EXPECT_EQ(seen.Calls, 0);
  // WorkKey is left all zero after every failed run.
  EXPECT_TRUE(std::all_of(WorkKey, WorkKey + KeyLength, [](uint8_t b) { return b == 0; }));
}

TEST_F(CommandLineRunTest, PutsTheSourceIntoTheListAndSetsUpTheKey) {
  ::mkdir((dir / "tree").c_str(), 0755);
  TTempFolder::Write(dir / "tree/a.txt", "12345");
  // Kept to prove the run restores the option flags it changes.
  const std::string flags = OptionFlags;
  ASSERT_EQ(OptionFlag(15), '1');

  // A folder, given with a trailing '/' and relative to the current folder.
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // Changing into the temporary folder makes "tree/" and "out" relative; the folder is restored
  // before any assertion can return early.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  Params params = {"/k=abc", "/src=tree/", "/e", "/w3", "/dst=out"};
  const int status = Run(params);
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(status, exitSucceeded);
  // The run consumes the parameter vector.
  EXPECT_TRUE(params.empty());
  ASSERT_EQ(seen.Calls, 1);
  EXPECT_EQ(seen.Operation, clEncrypt);
  EXPECT_TRUE(seen.Mode);
  EXPECT_EQ(seen.ReportFlag, '0');  // no closing "finished" message
  EXPECT_EQ(seen.Rounds, 3);
  // "out" is resolved against the current folder and gets a trailing '/', for both targets alike.
  EXPECT_EQ(seen.Targets, dir / "out/" + "|" + dir / "out/");
  ASSERT_EQ(seen.Entries.size(), 1u);
  // A given folder is listed once, as chosen and qualified, with Status stNotWalked and Size -1:
  // its contents are not read before the command runs.
  EXPECT_EQ(seen.Entries[0].Kind, kindChosenFolder);
  EXPECT_EQ(seen.Entries[0].Path, dir / "tree/");
  EXPECT_EQ(seen.Entries[0].Selection, selQualified);
  EXPECT_EQ(seen.Entries[0].Status, stNotWalked);
  EXPECT_EQ(seen.Entries[0].Size, -1);
  EXPECT_EQ(SeenKey(), KeyOf("abc"));

  // Afterwards the state is clear again and the report setting is back.
  EXPECT_FALSE(CommandLineMode);
  EXPECT_EQ(OptionFlags, flags);
  EXPECT_TRUE(EncryptTargetFolder.empty() && DecryptTargetFolder.empty() && CommandLineSource.empty());
  EXPECT_TRUE(CommandLineKey.empty() && CurrentKeyText.Empty());
  EXPECT_EQ(CommandLineRounds, -1);
  // The working key is zero-filled once the command returns.
  EXPECT_TRUE(std::all_of(WorkKey, WorkKey + KeyLength, [](uint8_t b) { return b == 0; }));
}

TEST_F(CommandLineRunTest, KeysFromTextFileOrConstantAndNoneForWiping) {
  const std::string file = dir / "a.txt";
  TTempFolder::Write(file, "12345");
  const std::string keyFile = dir / "key.txt";
  // Written through the program's own key-file writer so the /kf row reads a file in its format.
  ASSERT_EQ(WriteKeyFile(keyFile, "from file"), KeyFileWritten);
  struct Row {
    Params params;
    std::vector<uint8_t> key;
  };
  // /k= and /kf= with the same text give the same key; an empty /k= and no key both give the key
  // of the empty text; /x leaves WorkKey all zero.
  const std::vector<Row> rows = {
      {{"/k=from file", "/src=" + file, "/d"}, KeyOf("from file")},
      {{"/kf=" + keyFile, "/src=" + file, "/d"}, KeyOf("from file")},
      {{"/k=", "/src=" + file, "/e"}, KeyOf("")},
      {{"/src=" + file, "/e"}, KeyOf("")},
      {{"/src=" + file, "/x"}, std::vector<uint8_t>(KeyLength, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params[0]);
    // seen is cleared per row because Entries accumulates through push_back.
    seen = {};
    ResetFileListUnit();
    EXPECT_EQ(Run(Params(row.params)), exitSucceeded);
    EXPECT_EQ(SeenKey(), row.key);
    ASSERT_EQ(seen.Entries.size(), 1u);
    EXPECT_EQ(seen.Entries[0].Kind, kindChosenFile);
    EXPECT_EQ(seen.Entries[0].Path, file);
    // A chosen file is sized and settled before the command runs: "12345" gives 5.
    EXPECT_EQ(seen.Entries[0].Size, 5);
    EXPECT_EQ(seen.Entries[0].Status, stSettled);
  }
  // None of these runs shows any message.
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(CommandLineRunTest, ExitStatusFollowsTheCommandsOutcome) {
  TTempFolder::Write(dir / "a.txt", "1");
  // The lambda then reports failure through CommandLineSucceeded, which must turn into exitFailed.
  succeed = false;
  EXPECT_EQ(Run({"/src=" + dir / "a.txt", "/x"}), exitFailed);
}

// Rows: a settled folder with a processed found file is done; a settled found file is not; a lone
// processed chosen file with removed set is not; a processed dropped entry beside a settled folder
// is; an empty list is done.
TEST_F(CommandLineTest, WorkIsDoneWhenNoSelectedFileIsLeft) {
  struct Row {
    std::vector<std::pair<uint8_t, uint16_t>> entries;  // Kind, Status; all selected
    bool removed;
    bool done;
  };
  const std::vector<Row> rows = {
      {{{kindChosenFolder, stSettled}, {kindFoundFile, stProcessed}}, false, true},
      {{{kindChosenFile, stProcessed}, {kindFoundFile, stSettled}}, false, false},
      {{{kindChosenFile, stProcessed}}, true, false},  // processed but not removed
      {{{kindDropped, stProcessed}, {kindChosenFolder, stSettled}}, true, true},
      {{}, false, true},
  };
  for (const Row& row : rows) {
    ResetFileListUnit();
    // Each entry's path is built from its kind, so rows that use distinct kinds give distinct
    // paths.
    for (auto [kind, status] : row.entries) AppendEntry(kind, "/f" + std::to_string(kind), 2, status, 0, 1);
    EXPECT_EQ(CommandLineWorkDone(row.removed), row.done) << row.entries.size() << " " << row.removed;
  }
}

// The help goes to the information window with tag 4, as 56 lines whose last three warn about /k=
// keys.
TEST(CommandLineHelp, ListsTheParametersInThePlainInformationWindow) {
  TScriptedInterface ui;
  ShowCommandLineHelp();
  ASSERT_EQ(ui.InfoTexts.size(), 1u);
  EXPECT_EQ(ui.InfoTexts[0].Tag, 4);
  const std::string& text = ui.InfoTexts[0].Text;
  const std::vector<std::string> lines = TextLines(text);
  ASSERT_EQ(lines.size(), 56u);
  EXPECT_EQ(lines[0], "Running the application from command-line. Parameter list:");
  EXPECT_EQ(lines[2], "/k=...   Key. E.g. \"/k=abc\"");
  EXPECT_EQ(lines[52], "the KEY (/k or /kf) must be given as the FIRST parameter.");
  // Other users see a /k= key in the process list until the program masks it.
  EXPECT_EQ(lines[53], "");
  EXPECT_EQ(lines[54], "A key given with /k= can be read by other local users for a moment,");
  EXPECT_EQ(lines[55], "while the program starts: prefer a key file (/kf=...).");
  // Lines end in "\r\n": if "\r\n" first occurs at n, the first '\n' must be at n + 1.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

// An argument area as the kernel lays it out: the strings one after the
// other, each ending in a zero byte.
struct TArgumentArea {
  // The argument bytes, each string followed by a zero byte and, when not adjacent, by '#'.
  std::string Bytes;
  // Pointers into Bytes ending in nullptr, as argv does; they stay valid only while Bytes is not
  // changed or copied.
  std::vector<char*> Argv;
  // Example: {"q", "/e"} gives "q\0/e\0" with pointers at 0 and 2; apart it gives "q\0#/e\0#" with
  // pointers at 0 and 3. Argv is filled only after Bytes is complete, since appending could move
  // its buffer.
  explicit TArgumentArea(const std::vector<std::string>& args, bool adjacent = true) {
    for (const std::string& a : args) {
      Bytes += a;
      Bytes += '\0';
      if (!adjacent) Bytes += '#';  // something between the parameters
    }
    size_t at = 0;
    for (const std::string& a : args) {
      Argv.push_back(Bytes.data() + at);
      at += a.size() + (adjacent ? 1 : 2);
    }
    Argv.push_back(nullptr);
  }
  // The trailing nullptr is not counted.
  int Argc() const { return int(Argv.size() - 1); }
  std::vector<std::string> Args() const {
    std::vector<std::string> a;
    for (int i = 0; i < Argc(); ++i) a.emplace_back(Argv[size_t(i)]);
    return a;
  }
};

TEST_F(CommandLineTest, KeyParameterLeavesTheArgumentsAtOnce) {
  const std::string z(1, '\0');
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool adjacent;
    std::string area;  // the whole argument area afterwards
    std::string hidden;
  };
  // "/k=SeCrEt 123\0" takes 14 bytes and "/k=*\0" 5, so the later strings shift left and 9 zero
  // bytes fill the end; a key of one character already fits "/k=*"; parameters apart are not moved
  // and the key's own 6 remaining bytes become zero; a key after other parameters is masked but
  // not kept.
  const std::vector<Row> rows = {
      {"key first", {"q", "/k=SeCrEt 123", "/src=/x", "/e"}, true,
       "q" + z + "/k=*" + z + "/src=/x" + z + "/e" + z + std::string(9, '\0'), "/k=SeCrEt 123"},
      {"upper-case switch", {"q", "/K=abcd", "/e"}, true, "q" + z + "/K=*" + z + "/e" + z + std::string(3, '\0'),
       "/K=abcd"},
      {"one character", {"q", "/k=x", "/e"}, true, "q" + z + "/k=*" + z + "/e" + z, "/k=x"},
      {"empty key", {"q", "/k=", "/e"}, true, "q" + z + "/k=" + z + "/e" + z, "/k="},
      {"key not first", {"q", "/e", "/k=SeCrEt"}, true, "q" + z + "/e" + z + "/k=*" + z + std::string(5, '\0'), ""},
      {"parameters apart", {"q", "/k=SeCrEt", "/e"}, false,
       "q" + z + "#/k=*" + std::string(6, '\0') + "#/e" + z + "#", "/k=SeCrEt"},
      {"no key", {"q", "/src=/x", "/kf=/k.txt"}, true, "q" + z + "/src=/x" + z + "/kf=/k.txt" + z, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    TArgumentArea area(row.args, row.adjacent);
    const std::vector<std::string> given = area.Args();
    // argv[0] ("q") is passed along and never treated as a parameter.
    HideKeyParameter(area.Argc(), area.Argv.data());
    EXPECT_EQ(area.Bytes, row.area);
    EXPECT_EQ(KeyParameter.View(), row.hidden);
    // The program gets its parameters back whole, the key from the hidden copy.
    std::vector<std::string> expected(given.begin() + 1, given.end());
    if (row.hidden.empty())
      for (std::string& p : expected)
        if (p.starts_with("/k=") && p.size() > 4) p = "/k=*";
    EXPECT_EQ(CommandLineParameters(area.Argc(), area.Argv.data()), expected);
    // The hidden key is handed over once and then emptied.
    EXPECT_TRUE(KeyParameter.empty());
  }
}

}  // namespace
