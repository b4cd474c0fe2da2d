#include "archive/OpenArchive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ArchiveBuilder.h"
#include "dialogs/ScriptedInterface.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

class OpenArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetEngineUnits();
    ResetOpenArchiveUnit();
  }
  void TearDown() override {
    ResetOpenArchiveUnit();
    ResetEngineUnits();
  }

  // A folder with two files and a chosen file beside it, under full paths.
  TTestArchive Sample(bool compressed = false) {
    TTestArchive plan;
    plan.Path = temp / "a.zlka";
    plan.Compressed = compressed;
    plan.Comment = "line one\r\nline two";
    plan.Items = {{kindChosenFolder, "/home/u/docs/", "", 0x30, 0x5A8C6000},
                  {kindFoundFile, "/home/u/docs/a.txt", "alpha", 0x20, 0x5A8C6001},
                  {kindFoundFile, "/home/u/docs/b.bin", std::string(70000, 'b')},
                  {kindChosenFile, "/home/u/notes.txt", "notes"}};
    return plan;
  }

  std::vector<std::string> ListPaths() {
    std::vector<std::string> paths;
    for (TFileListEntry* e = FileList.Head; e && !e->Path.empty(); e = e->Next) paths.push_back(e->Path);
    return paths;
  }

  int32_t OpenWith(const std::string& key, TOpenRun run = orInteractive) {
    UseKeyText(key);
    OpenArchive = {};
    OpenArchive.Path = temp / "a.zlka";
    return OpenArchiveHeader(run, OpenArchive);
  }

  TTempFolder temp;
};

TEST_F(OpenArchiveTest, OpensHeaderCommentAndNamesIntoTheList) {
  for (bool compressed : {false, true}) {
    TTestArchive plan = Sample(compressed);
    const TTestLayout layout = BuildTestArchive(plan);
    TScriptedInterface ui;
    ASSERT_EQ(OpenWith(plan.Key), oaOpened);
    EXPECT_TRUE(ui.Messages.empty()) << ui.MessageTexts()[0];
    EXPECT_EQ(OpenArchive.Compressed, compressed);
    EXPECT_TRUE(OpenArchive.FullPaths);
    EXPECT_TRUE(OpenArchive.LocalNames);
    EXPECT_EQ(OpenArchive.Comment, plan.Comment);
    EXPECT_EQ(OpenArchive.VolumeCount, 1);
    EXPECT_EQ(OpenArchive.EntryCount, 4);
    ASSERT_EQ(ListPaths(), (std::vector<std::string>{"/home/u/docs/", "/home/u/docs/a.txt", "/home/u/docs/b.bin",
                                                      "/home/u/notes.txt"}));
    int i = 0;
    for (TFileListEntry* e = FileList.Head; e; e = e->Next, ++i) {
      EXPECT_EQ(e->Kind, plan.Items[i].Kind);
      EXPECT_EQ(e->Size, static_cast<int64_t>(plan.Items[i].Content.size()));
      EXPECT_EQ(e->DataPosition, layout.Positions[i]);
      EXPECT_EQ(e->Selection, selKept);
    }
    EXPECT_EQ(VolumeSets[0].OpenVolume, -1) << "the set is closed afterwards";
    EXPECT_EQ(TestOpenArchive(plan.Path, false), 0);
  }
}

// One damaged spot per row: what the user is told, whether the archive opens
// interactively (and from which copy), and whether the writer's test-open
// passes.
TEST_F(OpenArchiveTest, DamageFallsBackToTheSecondCopyOrFails) {
  struct Row {
    const char* what;
    std::vector<int> spots;  // 0/1 header copy, 2/3 name-block copy, 4 comment, 5 a file unit
    std::string message;     // start of the one message shown; "" none
    bool opens;
    bool testOpens;
  };
  const std::string hdrOne = "Disk read errors or MAC errors in decrypting one of the two copies of header";
  const std::string namesOne = "MAC: Error in decrypting one of the two copies of file-name-block";
  const std::vector<Row> rows = {
      {"header copy 1", {0}, hdrOne, true, false},
      {"header copy 2", {1}, hdrOne, true, false},
      {"both header copies", {0, 1}, "MAC: Error in opening archive", false, false},
      {"name copy 1", {2}, namesOne, true, false},
      {"name copy 2", {3}, namesOne, true, false},
      {"both name copies", {2, 3}, "MAC: Error in decrypting both copies of file-name-block", false, false},
      {"comment", {4}, "MAC: Error in decrypting archive comment", true, false},
      {"a file unit", {5}, "", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TTestArchive plan = Sample();
    const TTestLayout layout = BuildTestArchive(plan);
    for (int spot : row.spots) {
      const int64_t at[] = {layout.HeaderPos + 20,
                            layout.HeaderPos + 66 + 20,
                            layout.NameBlockPos + 16 + 3,
                            layout.NameBlockPos + 36 + layout.EntryBytes + 16 + 3,
                            layout.CommentPos + 16 + 2,
                            layout.Positions[1] + 30};
      FlipByte(plan.Path, at[spot]);
    }
    {
      TScriptedInterface ui;
      ui.Answer({mbBreak});
      EXPECT_EQ(OpenWith(plan.Key), row.opens ? oaOpened : oaFailed);
      if (row.message.empty()) {
        EXPECT_TRUE(ui.Messages.empty());
      } else {
        ASSERT_EQ(ui.Messages.size(), 1u);
        EXPECT_TRUE(ui.Messages[0].Text.starts_with(row.message)) << ui.Messages[0].Text;
        EXPECT_NE(ui.Messages[0].Text.find(plan.Path), std::string::npos);
      }
      EXPECT_EQ(FileListCount(), row.opens ? 4u : 0u);
      if (row.opens && row.spots == std::vector<int>{4}) {
        EXPECT_TRUE(OpenArchive.CommentDamaged);
        EXPECT_EQ(OpenArchive.Comment.size(), plan.Comment.size()) << "damaged comment bytes are kept";
      }
    }
    TScriptedInterface ui;
    ui.Answer({mbBreak});
    UseKeyText(plan.Key);
    EXPECT_EQ(TestOpenArchive(plan.Path, false), row.testOpens ? 0 : 1);
    ResetEngineUnits();
  }
}

// An archive written with names that could lead outside the folder chosen
// for decryption is refused as a whole; the message names the item and why.
TEST_F(OpenArchiveTest, ArchiveWithANameThatCouldLeadElsewhereIsRefusedNamingIt) {
  struct Row {
    std::string stored;
    uint8_t kind;
    std::string named;  // the item and the reason, as the message says them
  };
  const std::vector<Row> rows = {
      {"\\home\\u\\..\\..\\etc\\passwd", kindChosenFile, "has a part \"..\": /home/u/../../etc/passwd"},
      {"\\home\\.\\a.txt", kindChosenFile, "has a part \".\": /home/./a.txt"},
      {"\\home\\\\a.txt", kindChosenFile, "has an empty part: /home//a.txt"},
      {"\\home\\a/b\\c.txt", kindChosenFile, "has a part that holds \"/\": /home/a/b/c.txt"},
      {"\\home\\u\\..\\", kindChosenFolder, "has a part \"..\": /home/u/../"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    TTestArchive plan;
    plan.Path = temp / "a.zlka";
    plan.Items = {{kindChosenFile, "/home/u/ok.txt", "fine"},
                  {row.kind, "/x", row.kind == kindChosenFile ? "hostile" : "", 0x20, -1, row.stored}};
    BuildTestArchive(plan);
    for (const TOpenRun run : {orInteractive, orTest}) {
      TScriptedInterface ui;
      EXPECT_EQ(OpenWith(plan.Key, run), oaFailed);
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Archive " + plan.Path + " holds an item whose name " +
                                                            row.named + ". Such a name is refused. Archive cannot be open"});
      EXPECT_EQ(FileListCount(), 0u);
    }
    ResetEngineUnits();
  }
}

TEST_F(OpenArchiveTest, WrongKeyAsksAgainUnlessTheKeyIsRemembered) {
  TTestArchive plan = Sample();
  BuildTestArchive(plan);
  {
    TScriptedInterface ui;
    ui.Answer({mbRetry});
    EXPECT_EQ(OpenWith("not the key"), oaAskKeyAgain);
    EXPECT_EQ(ui.Messages.at(0).Buttons, mbRetry | mbBreak);
  }
  {
    TScriptedInterface ui;
    UseKeyText("not the key");
    OpenArchive.Path = plan.Path;
    EXPECT_EQ(OpenArchiveHeader(orInteractive, OpenArchive, true), oaFailed);
    EXPECT_EQ(ui.Messages.at(0).Buttons, mbBreak);
  }
  // The command: a wrong key, Retry, the right key.
  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  keys.Enter({"not the key"}, TKeyEntryClose::OpenForUpdate);
  keys.Enter({plan.Key}, TKeyEntryClose::OpenForUpdate, true);
  ui.Answer({mbRetry});
  TOpenCommand command;
  command.PresetPath = plan.Path;
  ASSERT_EQ(RunOpenCommand(command), ocOpened);
  EXPECT_EQ(keys.Purposes, (std::vector<int32_t>{KeyTagOpenArchive, KeyTagOpenArchive}));
  EXPECT_EQ(command.Mode, OpenForUpdate);
  EXPECT_TRUE(command.RememberNow);
  EXPECT_EQ(ui.MessageTexts().back(), KeyRememberedMessage);
  EXPECT_EQ(OpenArchive.Folder, temp.Path());
  ASSERT_EQ(RootIndex.size(), 2u);
  EXPECT_EQ(RootIndex[1]->Path, "/home/u/notes.txt");
}

TEST_F(OpenArchiveTest, RememberedKeyAsksForTheModeOnce) {
  TTestArchive plan = Sample();
  BuildTestArchive(plan);
  std::memcpy(RememberedKey, WorkKey, sizeof RememberedKey);
  for (int32_t remembered : {0, OpenForUpdate, 7}) {
    TScriptedInterface ui;
    ui.Answer({mbNo});
    TOpenCommand command;
    command.PresetPath = plan.Path;
    command.KeyRemembered = true;
    command.RememberedMode = remembered;
    ASSERT_EQ(RunOpenCommand(command), ocOpened);
    EXPECT_EQ(command.Mode, remembered == 7 ? OpenForDecryption : OpenForUpdate);
    EXPECT_EQ(ui.Messages.size(), remembered == 0 ? 1u : 0u);
    EXPECT_EQ(command.RememberedModeOut, remembered == 0 ? OpenForUpdate : remembered);
  }
}

TEST_F(OpenArchiveTest, DialogPathsMissingFilesAndExtensions) {
  struct Row {
    std::string name;
    int filter;
    std::string completed;
  };
  // A bare name takes the filter's extension; a name with one of its own
  // keeps it, whatever the filter.
  const std::vector<Row> rows = {
      {"/d/a", 1, "/d/a.zlka"},       {"/d/a", 2, "/d/a.exe"},          {"/d/a", 3, "/d/a.dat"},
      {"/d/a", 4, "/d/a"},            {"/d/a.EXE", 1, "/d/a.EXE"},      {"/d/a.ZLKA", 1, "/d/a.ZLKA"},
      {"/d/a.txt", 1, "/d/a.txt"},    {"/d/a.zlka", 2, "/d/a.zlka"},    {"/d/a.dat", 2, "/d/a.dat"},
      {"/d/a.Exe", 3, "/d/a.Exe"},    {"/d/a.exe", 4, "/d/a.exe"},      {"/d/.a", 2, "/d/.a"},
      {"/d/v1.2/a", 2, "/d/v1.2/a.exe"},
  };
  for (const Row& row : rows) EXPECT_EQ(CompleteArchiveExtension(row.name, row.filter), row.completed) << row.name;

  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  ui.CancelFile();
  TOpenCommand command;
  EXPECT_EQ(RunOpenCommand(command), ocUnchanged);
  EXPECT_EQ(ui.FileDialogs.at(0).Title, "Select archive to open");

  ui.ChooseFile(temp / "missing", 1);
  ui.Answer({mbCancel});
  EXPECT_EQ(RunOpenCommand(command), ocFailed);
  EXPECT_EQ(ui.MessageTexts().back(), "File " + (temp / "missing.zlka") + " does not exist");
  EXPECT_TRUE(keys.Purposes.empty());
}

TEST_F(OpenArchiveTest, SelfDecryptingSplitEmptyAndForeignArchives) {
  struct Row {
    const char* what;
    std::string name;
    bool selfDecrypting;
    int64_t volumeSize;
    std::vector<TTestItem> items;
    bool localNames;
    int32_t volumes;
  };
  const std::vector<Row> rows = {
      {"exe", "s.exe", true, UnsplitVolumeSize, {{kindChosenFile, "/x/a", "abc"}}, true, 1},
      {"split", "p.zlka", false, 200, {{kindChosenFile, "/x/a", std::string(500, 'q')}}, true, 4},
      {"empty", "e.zlka", false, UnsplitVolumeSize, {}, true, 1},
      {"foreign", "f.zlka", false, UnsplitVolumeSize, {{kindChosenFile, "C:/x/a", "abc"}}, false, 1},
      {"network", "n.zlka", false, UnsplitVolumeSize, {{kindChosenFile, "//srv/x/a", "abc"}}, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TTestArchive plan;
    plan.Path = temp / row.name;
    plan.SelfDecrypting = row.selfDecrypting;
    plan.VolumeSize = row.volumeSize;
    plan.Items = row.items;
    BuildTestArchive(plan);
    if (row.selfDecrypting) {
      EXPECT_GT(FileSizeOf(plan.Path), StubBlockSize);
    }
    TScriptedInterface ui;
    OpenArchive = {};
    OpenArchive.Path = plan.Path;
    OpenArchive.SelfDecrypting = IsSelfDecryptingName(plan.Path);
    ASSERT_EQ(OpenArchiveHeader(orInteractive, OpenArchive), oaOpened);
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(FileListCount(), row.items.size());
    EXPECT_EQ(OpenArchive.LocalNames, row.localNames);
    EXPECT_EQ(OpenArchive.VolumeCount, row.volumes);
    ResetEngineUnits();
  }
}

// Answers every question as the program does without a display, and stops a
// question that keeps coming back.
struct TNeutralAnswers : TScriptedInterface {
  int Repeats = 0;
  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override {
    if (!Messages.empty() && Messages.back().Text == text && ++Repeats >= 50) return mbContinue;
    const int32_t answer = NeutralAnswer(buttons);
    Messages.push_back({text, buttons, kind, DefaultButton, answer});
    return answer;
  }
};

// A comment that cannot be read (its volume is gone) is asked about once:
// the neutral answer goes on without it instead of reading again for ever.
TEST_F(OpenArchiveTest, UnreadableCommentIsAskedAboutOnceWithoutADisplay) {
  TTestArchive plan;
  plan.Path = temp / "p.zlka";
  plan.VolumeSize = 200;
  plan.Comment = std::string(1000, 'c');
  plan.Items = {{kindChosenFile, "/x/a", "abc"}};
  const TTestLayout layout = BuildTestArchive(plan);
  const int64_t missing = (layout.CommentPos + 500) / 200;
  ASSERT_GT(missing, 0);
  ASSERT_TRUE(DeleteFile(plan.Path + std::to_string(missing)));
  TNeutralAnswers ui;
  UseKeyText(plan.Key);
  OpenArchive = {};
  OpenArchive.Path = plan.Path;
  EXPECT_EQ(OpenArchiveHeader(orInteractive, OpenArchive), oaOpened);
  EXPECT_EQ(ui.Repeats, 0);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_TRUE(ui.Messages[0].Text.starts_with("Error in reading encrypted comment from archive")) << ui.Messages[0].Text;
  EXPECT_EQ(ui.Messages[0].Answer, mbContinue);
  EXPECT_TRUE(OpenArchive.CommentDamaged);
  EXPECT_EQ(FileListCount(), 1u);
}

// A set whose sealed header claims far more than its volume files hold: volume
// 0 of 204 bytes (an empty archive) and an empty volume 1, with a volume size
// of 2^40 and two volumes. Lengths are checked against the bytes on disk, so
// the open fails at once instead of reserving the claimed comment or name
// block.
TEST_F(OpenArchiveTest, LengthsBeyondTheVolumeFilesFailBeforeAnythingIsReserved) {
  struct Row {
    const char* what;
    int64_t nameBlockPos;
    int64_t commentPos;
  };
  constexpr int64_t Tb = int64_t{1} << 40;
  const std::vector<Row> rows = {
      {"comment of about 2^32 bytes", HeaderReserveSize + BlockFrameSize + (int64_t{1} << 32) - 100, HeaderReserveSize},
      {"name block far out", Tb - 1000, Tb - 1000},
      {"name block just past the files", 205, 205},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TTestArchive plan;
    plan.Path = temp / "a.zlka";
    BuildTestArchive(plan);
    ASSERT_EQ(FileSizeOf(plan.Path), 204);
    {
      TFile empty = OpenFile(plan.Path + "1", ofCreate);
      ASSERT_TRUE(empty.IsOpen());
      ASSERT_TRUE(empty.Close());
    }
    ClearReadOnlyAttribute(plan.Path);
    VolumeSets[0].BaseName = plan.Path;
    VolumeSets[0].VolumeSize = Tb;
    VolumeSets[0].VolumeCount = 2;
    NameBlockPos = row.nameBlockPos;
    CommentPos = row.commentPos;
    ASSERT_EQ(CloseVolumeSet(0, true), 0);

    TScriptedInterface ui;
    ui.Answer({mbBreak});
    EXPECT_EQ(OpenWith(plan.Key), oaFailed);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Error in determining size of archive " + plan.Path + ". Archive cannot be open");
    EXPECT_TRUE(OpenArchive.Comment.empty());
    EXPECT_EQ(FileListCount(), 0u);
    UseKeyText(plan.Key);
    ui.Answer({mbBreak});
    EXPECT_EQ(TestOpenArchive(plan.Path, false), 1);
    ResetEngineUnits();
  }
}

}  // namespace
