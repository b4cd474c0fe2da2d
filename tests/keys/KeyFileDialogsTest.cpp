/*
 * Tests the dialogs that save and load a key, driven through a scripted interface that records
 * every file dialog and message it is shown and answers with files chosen in advance. Each test
 * works in a fresh temporary directory and resets the dialogs, key file, key setup and key request
 * units before and after it runs, so no current key, remembered file name or last result passes
 * from one test to the next.
 */
#include "keys/KeyFileDialogs.h"

#include "dialogs/ScriptedInterface.h"
#include "keys/KeyFile.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "tests/platform/OtherUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

class KeyFileDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/keydialogs-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern must be a writable array; Dir
    // copies the result before pattern goes out of scope.
    Dir = mkdtemp(pattern);
    Reset();
  }
  void TearDown() override {
    Reset();
    fs::remove_all(Dir);
  }
  // Called from both SetUp and TearDown, so each test starts clean and leaves nothing behind.
  static void Reset() {
    ResetKeyFileDialogsUnit();
    ResetKeyFileUnit();
    ResetKeySetupUnit();
    ResetKeyRequestUnit();
  }
  void Touch(const std::string& name) { std::ofstream(Dir + "/" + name) << "x"; }
  std::string Dir;
  TScriptedInterface ui;
};

// The first free number in the earlier file's directory is taken, and any entry with the name plus
// the extension, whether a file or a directory, takes its number: zlkck1.txt and the directory
// zlkck2.txt leave 3.
TEST_F(KeyFileDialogsTest, ProposedNames) {
  EXPECT_EQ(ProposedKeyFileName("", ".txt"), "zlkck");
  const std::string earlier = Dir + "/old.txt";
  EXPECT_EQ(ProposedKeyFileName(earlier, ".txt"), Dir + "/zlkck1");
  Touch("zlkck1.txt");
  fs::create_directory(Dir + "/zlkck2.txt");
  Touch("zlkck3");  // another extension does not take the number
  EXPECT_EQ(ProposedKeyFileName(earlier, ".txt"), Dir + "/zlkck3");
  // With no extension, only zlkck1 itself would take 1, and no such entry exists.
  EXPECT_EQ(ProposedKeyFileName(earlier, ""), Dir + "/zlkck1");
  // With every number from 1 to 99 taken, the bare name in the directory is proposed.
  for (int i = 1; i <= 99; ++i) Touch("zlkck" + std::to_string(i) + ".txt");
  EXPECT_EQ(ProposedKeyFileName(earlier, ".txt"), Dir + "/zlkck");
}

TEST_F(KeyFileDialogsTest, SaveAddsTxtOnlyForTheTextFilterAndLoadsBack) {
  struct Row {
    std::string chosen;
    int filter;
    std::string written;
  };
  // Filter 1 adds ".txt" unless the name already ends in it, in any case, so "c.key" still gets
  // it; filter 2 writes the name as chosen.
  const std::vector<Row> rows = {
      {"a", 1, "a.txt"}, {"b.TXT", 1, "b.TXT"}, {"c.key", 1, "c.key.txt"}, {"d", 2, "d"}};
  ASSERT_TRUE(CurrentKeyText.Assign("my key"));
  for (const Row& row : rows) {
    ui.ChooseFile(Dir + "/" + row.chosen, row.filter);
    std::string saved;
    EXPECT_EQ(SaveKeyWithDialog(TKeyFileRole::Generator, &saved), KeyFileWritten);
    EXPECT_EQ(saved, Dir + "/" + row.written);
    // Every written key file has the same size, whatever the key.
    EXPECT_EQ(fs::file_size(saved), 4096u);
    // The open dialog's file name follows each save, so a later load starts at the file just
    // written.
    EXPECT_EQ(KeyOpenDialog.FileName, saved);
  }
  // The second save proposed a name beside the first file.
  EXPECT_EQ(ui.FileDialogs[1].FileName, Dir + "/zlkck1");
  EXPECT_EQ(ui.FileDialogs[1].Title, "Select file to save key in");
  // After the "All files" filter the proposal is checked without extension.
  ui.CancelFile();
  // The filter index remembered from the last save, 2 for "d", is the one the next dialog is shown
  // with.
  EXPECT_EQ(SaveKeyWithDialog(TKeyFileRole::KeyWindow), KeyFileNotSaved);
  EXPECT_EQ(ui.FileDialogs.back().FilterIndex, 2);

  // Load: the text filter adds ".txt" as well; the command line takes the name as given.
  CurrentKeyText.Wipe();
  // Filter 1 adds ".txt" on load too, so "a.txt" is read.
  ui.ChooseFile(Dir + "/a", 1);
  EXPECT_EQ(LoadKeyWithDialog(TKeyFileRole::KeyWindow), KeyFileLoaded);
  EXPECT_EQ(CurrentKeyText.View(), "my key");
  EXPECT_EQ(ui.FileDialogs.back().Title, "Open key file");
  CurrentKeyText.Wipe();
  EXPECT_EQ(LoadKeyWithDialog(TKeyFileRole::CommandLine, Dir + "/d"), KeyFileLoaded);
  EXPECT_EQ(CurrentKeyText.View(), "my key");
  // Only "a.txt" exists, and the command line adds nothing to "a".
  EXPECT_EQ(LoadKeyWithDialog(TKeyFileRole::CommandLine, Dir + "/a"), KeyFileLoadError);
  ui.CancelFile();
  EXPECT_EQ(LoadKeyWithDialog(TKeyFileRole::Generator), KeyFileNotChosen);
  EXPECT_EQ(KeyFileLoadResult, KeyFileNotChosen);
}

// "Load key" holds the chosen file to the rule /kf= does: an entry of its
// access control list that lets another user write it is refused.
TEST_F(KeyFileDialogsTest, LoadKeyRefusesAKeyFileAnotherUserMayWriteByItsList) {
  ASSERT_TRUE(CurrentKeyText.Assign("my key"));
  const std::string path = Dir + "/shared.txt";
  ui.ChooseFile(path, 2);
  ASSERT_EQ(SaveKeyWithDialog(TKeyFileRole::KeyWindow), KeyFileWritten);
  // The mask m::rw- makes the write right of user 12345 take effect, although the owner's own
  // entry is read-only.
  SetAccessList(path, "u::r--,u:12345:rw-,g::---,m::rw-,o::---");
  CurrentKeyText.Wipe();
  // Cleared so that only the message of the load is compared.
  ui.Messages.clear();
  ui.ChooseFile(path, 2);
  EXPECT_EQ(LoadKeyWithDialog(TKeyFileRole::KeyWindow), KeyFileLoadError);
  EXPECT_TRUE(CurrentKeyText.Empty());
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Key file " + path +
                                                        " can be written by other users through its access control "
                                                        "list. A key file that another user could have written is not "
                                                        "loaded"});
}

// No key is set, so neither role opens a file dialog; each shows its own message instead.
TEST_F(KeyFileDialogsTest, EmptyKeyIsNotSaved) {
  EXPECT_EQ(SaveKeyWithDialog(TKeyFileRole::KeyWindow), KeyFileNotSaved);
  EXPECT_EQ(SaveKeyWithDialog(TKeyFileRole::Generator), KeyFileNotSaved);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{
                                   "Please input key",
                                   "Please input key - use 'Generate key' button in 'Key generation' tab"}));
  EXPECT_TRUE(ui.FileDialogs.empty());
}

}  // namespace
