/*
 * Checks how dropped names are routed and handled. The first test calls RouteDrop with a list mode
 * and a fake existence check, and calls TrimDroppedName on its own. The fixture tests call
 * HandleDroppedFiles on real files in a temporary folder. They then read back the shared FileList
 * and the calls the fake main window recorded. In the fake, entering text mode sets mode 4 and
 * leaving it sets mode 1.
 */
#include "mainwindow/DropRouting.h"

#include "../platform/TempFolder.h"
#include "FakeMainWindow.h"
#include "dialogs/ScriptedInterface.h"
#include "mainwindow/ChooserRules.h"
#include "mainwindow/FileList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

TEST(DropRoute, KindModeAndExistenceChooseTheRoute) {
  const std::set<std::string> existing = {"/n/a.txt", "/n/a.zlka", "/n/b.ZLKB", "/n/c.TXT"};
  // Existence is decided by this set alone, so routes are checked without touching the disk.
  const auto exists = [&](const std::string& p) { return existing.count(p) > 0; };
  struct Row {
    std::vector<std::string> names;
    uint8_t mode;
    TDropAction action;
  };
  // Extensions match without regard to case (c.TXT, b.ZLKB). A name missing from the set is added
  // to the list, and so is any drop of two names, even two archives.
  const std::vector<Row> rows = {
      {{}, 1, dropNothing},
      {{"/n/a.txt"}, 4, dropOpenText},
      {{"/n/c.TXT"}, 4, dropOpenText},
      {{"/n/a.txt"}, 1, dropAddToList},  // a text file outside text mode is a file to work on
      {{"/n/gone.txt"}, 4, dropAddToList},
      {{"/n/a.zlka"}, 1, dropOpenArchive},
      {{"/n/a.zlka"}, 4, dropOpenArchive},
      {{"/n/a.zlka", "/n/a.zlka"}, 1, dropAddToList},  // two archives are two files
      {{"/n/gone.zlka"}, 2, dropAddToList},
      {{"/n/b.ZLKB"}, 3, dropOpenBook},
      {{"/n"}, 1, dropAddToList},
  };
  for (const Row& r : rows)
    EXPECT_EQ(RouteDrop(r.names, r.mode, exists), r.action) << (r.names.empty() ? "" : r.names[0]) << " mode "
                                                             << int(r.mode);
  // Trailing separators are removed, doubled ones included, but the root keeps its one.
  EXPECT_EQ(TrimDroppedName("/"), "/");
  EXPECT_EQ(TrimDroppedName("/home/u/dir//"), "/home/u/dir");
}

struct DropTest : ::testing::Test {
  TTempFolder Temp;
  TScriptedInterface Ui;
  TFakeMainWindow Main;
  void SetUp() override {
    ResetFileListUnit();
    ResetChooserState();
  }
  void TearDown() override { ResetFileListUnit(); }
  // Entries with an empty path are left out of the result.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (!e->Path.empty()) out.push_back(e->Path);
    return out;
  }
};

TEST_F(DropTest, OpeningDropsGoToTheirCommandsAndFocusFollows) {
  TTempFolder::Write(Temp / "a.zlka", "x");
  TTempFolder::Write(Temp / "b.zlkb", "x");
  TTempFolder::Write(Temp / "c.txt", "x");
  struct Row {
    uint8_t mode;
    std::string name;
    std::vector<std::string> calls;
  };
  // A text file in text mode opens at once. An archive dropped in text mode first leaves text
  // mode. A book outside text mode enters it, opens and shows the book window. Each ends by
  // focusing.
  const std::vector<Row> rows = {
      {4, Temp / "c.txt", {"hide notice", "open text " + (Temp / "c.txt"), "focus"}},
      {4, Temp / "a.zlka", {"hide notice", "leave text", "open archive " + (Temp / "a.zlka"), "focus"}},
      {1, Temp / "b.zlkb", {"hide notice", "enter text", "open book " + (Temp / "b.zlkb"), "show book", "focus"}},
  };
  for (const Row& r : rows) {
    Main.Mode = r.mode;
    Main.Calls.clear();
    HandleDroppedFiles({r.name});
    EXPECT_EQ(Main.Calls, r.calls) << r.name;
  }
  // Drops that open something add nothing to the list.
  EXPECT_TRUE(Paths().empty());
}

TEST_F(DropTest, OtherDropsAreAddedAfterTheArchiveIsClosed) {
  TTempFolder::Write(Temp / "c.txt", "abc");
  std::filesystem::create_directories(Temp / "dir");
  Main.Mode = 2;
  // With the archive staying open, the drop stops after ExitCloseCommand and nothing is added.
  Main.CloseArchive = false;
  HandleDroppedFiles({Temp / "c.txt"});
  EXPECT_TRUE(Paths().empty());
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"hide notice", "exit close", "focus"}));

  Main.CloseArchive = true;
  Main.Calls.clear();
  // The missing name and the repeated c.txt add nothing, the folder keeps its trailing slash, and
  // the file's size is read from disk as 3.
  HandleDroppedFiles({Temp / "c.txt", Temp / "dir/", Temp / "missing", Temp / "c.txt"});
  EXPECT_EQ(Paths(), (std::vector<std::string>{Temp / "c.txt", Temp / "dir/"}));
  EXPECT_EQ(FileList.Head->Size, 3);
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"hide notice", "exit close", "totals", "refresh 1", "focus"}));
}

TEST_F(DropTest, ADroppedRootFolderKeepsItsOneSeparator) {
  // The root is added as a chosen folder that is not yet walked, with its separator kept.
  HandleDroppedFiles({"/"});
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/"}));
  EXPECT_EQ(FileList.Head->Kind, kindChosenFolder);
  EXPECT_EQ(FileList.Head->Status, stNotWalked);
}

}  // namespace
