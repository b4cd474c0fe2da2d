// Command-line runs of /e /w1, /d /i and /x with one disk call made to fail,
// each call in turn: whatever a run leaves under a name the tree did not
// have (a random name of a wipe, a temporary output) is named by a message.
// Runs whose wipe finds no large block of memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/SeparateFiles.h"
#include "archive/Wipe.h"
#include "dialogs/ScriptedInterface.h"
#include "keys/KeyRequest.h"
#include "engine/StreamDrivers.h"
#include "tests/archive/FileOpsState.h"
#include "tests/platform/FreedBlocks.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The main window's commands as the command line runs them.
void RunCommand(uint32_t operation) {
  if (operation == clWipe) {
    CommandLineSucceeded = WipeSelectedItems(CommandLineRounds, false) == wsDone && CommandLineWorkDone(true);
    return;
  }
  const bool decrypt = operation == clDecrypt;
  const TSeparateJob job = SeparateJobFromCommandLine(decrypt);
  const int result = decrypt ? DecryptSeparately(job) : EncryptSeparately(job);
  CommandLineSucceeded = result == sfDone && CommandLineWorkDone(job.Rounds >= 0);
}

int RunParameters(std::vector<std::string> params) {
  ResetCommandLineMode();
  ResetSettingsState();
  ResetKeyRequestUnit();
  return RunCommandLineMode(params, RunCommand);
}

// Everything below folder (files and folders), as full paths.
std::set<std::string> Below(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().string());
  return names;
}

TEST(WipeFaults, EveryNameARunLeavesBehindIsNamedByAMessage) {
  struct Op {
    const char* name;
    std::vector<std::string> params;  // TREE and BACK stand for the folders
    bool decrypting;                  // the tree holds .zlkc files, decrypted into BACK once already
    bool unnamedOutput;               // outputs begin as unnamed files
  };
  const std::vector<Op> ops = {
      {"/e /w1", {"/k=key", "/src=TREE", "/e", "/w1"}, false, true},
      {"/d /i", {"/k=key", "/src=TREE", "/d", "/i", "/dst=BACK"}, true, true},
      {"/d /i, named temporary outputs", {"/k=key", "/src=TREE", "/d", "/i", "/dst=BACK"}, true, false},
      {"/x", {"/src=TREE", "/x"}, false, true},
  };
  TTempFolder dir;
  const std::string work = dir / "work", tree = work + "/tree", back = work + "/back";
  for (const Op& op : ops) {
    int steps = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string(op.name) + ", call " + std::to_string(step) + " fails");
      TFileOpsState state;
      fs::remove_all(work);
      fs::create_directories(tree + "/sub/deep");
      TTempFolder::Write(tree + "/a.txt", "first");
      TTempFolder::Write(tree + "/sub/b.bin", std::string(5000, 'b'));
      TTempFolder::Write(tree + "/sub/deep/c", "");
      std::set<std::string> known;
      {
        TScriptedInterface quiet;
        for (const std::string& name : Below(tree))
          if (fs::is_regular_file(name)) known.insert(name + ".zlkc");
        if (op.decrypting) {
          ASSERT_EQ(RunParameters({"/k=key", "/src=" + tree, "/e", "/w0"}), exitSucceeded);
          ASSERT_EQ(RunParameters({"/k=key", "/src=" + tree, "/d", "/dst=" + back}), exitSucceeded);
        }
      }
      for (const std::string& name : Below(work)) known.insert(name);
      std::vector<std::string> params = op.params;
      for (std::string& p : params) {
        if (p.ends_with("TREE")) p.replace(p.size() - 4, 4, tree);
        if (p.ends_with("BACK")) p.replace(p.size() - 4, 4, back);
      }
      TFileOpsState::Reset();
      SetUnnamedOutputAllowed(op.unnamedOutput);
      TScriptedInterface ui;
      int calls = 0;
      SetFileFaultHook([&](TFileCall, const std::string&) { return ++calls == step ? EIO : 0; });
      const int status = RunParameters(params);
      SetFileFaultHook(nullptr);
      const std::vector<std::string> texts = ui.MessageTexts();
      for (const std::string& name : Below(work)) {
        if (known.count(name)) continue;
        bool named = false;
        for (const std::string& text : texts) named = named || text.find(name) != std::string::npos;
        EXPECT_TRUE(named) << name << " is named by none of " << ::testing::PrintToString(texts);
      }
      if (calls < step) {
        // Every call of the run has failed once; without a failure it succeeds.
        EXPECT_EQ(status, exitSucceeded) << ::testing::PrintToString(texts);
        break;
      }
      ++steps;
    }
    EXPECT_GT(steps, 10) << op.name;
  }
}

// The wipe after the files of /e /w1 and /d /w1, when no large block can be
// had: the file whose block is large fails as one that cannot be written
// (untouched, named with why), the run goes on to the next file and ends
// with errors, at any thread count.
TEST(WipeFaults, AWipeWithoutMemoryForItsBlockFailsAsAWrite) {
  TTempFolder dir;
  const std::string tree = dir / "tree";
  const std::string large(2 << 20, 'L');
  for (const bool decrypting : {false, true}) {
    for (const int32_t threads : {1, 8}) {
      SCOPED_TRACE(std::string(decrypting ? "/d /w1" : "/e /w1") + " at " + std::to_string(threads) + " threads");
      TFileOpsState state;
      fs::remove_all(tree);
      fs::create_directories(tree);
      TTempFolder::Write(tree + "/large", large);
      TTempFolder::Write(tree + "/small", "small");
      if (decrypting) {
        TScriptedInterface quiet;
        ASSERT_EQ(RunParameters({"/k=key", "/src=" + tree, "/e", "/w0"}), exitSucceeded);
      }
      const std::string source = decrypting ? ".zlkc" : "", output = decrypting ? "" : ".zlkc";
      const std::string kept = TTempFolder::Read(tree + "/large" + source);
      CompressionThreads = threads;
      TScriptedInterface ui;
      ui.Unattended = true;
      // From the start of the wipe on.
      ui.OnProcessMessages = [&ui] {
        if (!ui.Progress.empty() && ui.Progress.back().starts_with("heading:Wiping files")) RefuseBlocksFrom(1 << 20);
      };
      const int status = RunParameters({"/k=key", "/src=" + tree, decrypting ? "/d" : "/e", "/w1"});
      RefuseBlocksFrom(0);
      const std::vector<std::string> texts = ui.MessageTexts();
      EXPECT_EQ(status, exitFailed) << ::testing::PrintToString(texts);
      EXPECT_EQ(TTempFolder::Read(tree + "/large" + source), kept);
      EXPECT_FALSE(fs::exists(tree + "/small" + source));
      EXPECT_TRUE(fs::exists(tree + "/large" + output) && fs::exists(tree + "/small" + output));
      ASSERT_FALSE(texts.empty());
      EXPECT_TRUE(texts[0].starts_with("No access in writing to file " + tree + "/large" + source) &&
                  texts[0].find("Cannot allocate memory") != std::string::npos)
          << ::testing::PrintToString(texts);
    }
  }
}

}  // namespace
