/*
 * Tests the rules of the file chooser and how chosen items enter the file list. It covers mask
 * matching, the folder listing, the location edit and search, and the relation a new item has to
 * existing entries. It also covers root numbering and adding items in files mode and in update
 * mode, including folder walks, cancellation, memory failure and re-chosen files. Helpers turn
 * TEntrySpec rows into list entries with BuildList, and read them back with ListNow as lines of
 * text via Describe, so a whole list can be compared as one string. TFakeMainWindow records the
 * calls the code makes in Main.Calls and supplies the mode, the locations setting, the root-item
 * map and the shown folder.
 */
#include "mainwindow/ChooserRules.h"

#include "../platform/TempFolder.h"
#include "FakeMainWindow.h"
#include "dialogs/ScriptedInterface.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One file-list entry as written and as read back; Status and StoredPath have defaults so most
// rows give only kind, path and selection.
struct TEntrySpec {
  uint8_t Kind;
  std::string Path;
  uint8_t Selection;
  uint16_t Status = stSettled;
  std::string StoredPath = "";
};

// AppendEntry takes the kind, path and status; Selection and StoredPath are set on the returned
// entry afterwards.
void BuildList(const std::vector<TEntrySpec>& specs) {
  for (const TEntrySpec& s : specs) {
    TFileListEntry* e = AppendEntry(s.Kind, s.Path, 0, s.Status, 0, 0);
    e->Selection = s.Selection;
    e->StoredPath = s.StoredPath;
  }
}

// Walks FileList from Head; entries with an empty path are skipped, so they never appear in the
// compared lists.
std::vector<TEntrySpec> ListNow() {
  std::vector<TEntrySpec> out;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (!e->Path.empty()) out.push_back({e->Kind, e->Path, e->Selection, e->Status, e->StoredPath});
  return out;
}

// Example line: kind 1, path "/a/", selection 4, status 1 gives "1 /a/ sel 4 st 1", with " <-
// stored" added only when StoredPath is set.
std::string Describe(const std::vector<TEntrySpec>& list) {
  std::string s;
  for (const TEntrySpec& e : list)
    s += std::to_string(e.Kind) + " " + e.Path + " sel " + std::to_string(e.Selection) + " st " +
         std::to_string(e.Status) + (e.StoredPath.empty() ? "" : " <- " + e.StoredPath) + "\n";
  return s;
}

// Only lines ending in '\n' are collected. Sorting lets two lists be compared regardless of entry
// order.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Captions() {
  std::vector<std::string> out;
  for (const TChooserItem& item : ChooserItems) out.push_back(item.Caption);
  return out;
}

struct ChooserTest : ::testing::Test {
  TTempFolder Temp;
  TScriptedInterface Ui;
  TFakeMainWindow Main;

  void SetUp() override {
    ResetFileListUnit();
    ResetFolderWalk();
    ResetChooserState();
    ResetUserInterfaceState();
  }
  void TearDown() override {
    ResetFileListUnit();
    ResetChooserState();
  }
  std::string P(const std::string& name) const { return Temp / name; }
  // T/d/f1 (10 bytes), T/d/e/f2 (5 bytes), T/g.txt (3 bytes).
  void MakeTree() const {
    fs::create_directories(P("d/e"));
    TTempFolder::Write(P("d/f1"), "0123456789");
    TTempFolder::Write(P("d/e/f2"), "01234");
    TTempFolder::Write(P("g.txt"), "abc");
  }
  // A chosen folder always carries size 0; a file carries the size given.
  static TChosenItem Folder(const std::string& path) { return {path, true, 0}; }
  static TChosenItem File(const std::string& path, int64_t size) { return {path, false, size}; }
};

TEST(ChooserMask, WildcardsFoldAsciiCaseAndAllMasksMatchEverything) {
  struct Row {
    const char* name;
    const char* mask;
    bool match;
  };
  const std::vector<Row> rows = {
      {"readme", "*.*", true},        {"readme", " *.* ", true},        {"x.bin", "", true},
      {"KEY1.TXT", "KEY*.TX?", true}, {"key12.txt", "KEY*.TX?", true},  {"KEY1.TX", "KEY*.TX?", false},
      {"KEY1.TEXT", "KEY*.TX?", false}, {"a.ZLKC", "*.zlkc", true},     {"a.zlkc.txt", "*.zlkc", false},
      {"abcbc", "a*bc", true},        {"abcb", "a*bc", false},          {"ab", "a?", true},
      {"a", "a?", false},             {"ä.txt", "Ä.TXT", false},        {"aXbXc", "a*b*c", true},
  };
  // Rows show that an empty or space-padded mask matches all names, and that ASCII letters match
  // regardless of case. "ä" and "Ä" do not match each other. "?" stands for exactly one character,
  // and "*" may match across repeats, as in "abcbc" against "a*bc".
  for (const Row& r : rows) EXPECT_EQ(MaskMatches(r.name, r.mask), r.match) << r.name << " / " << r.mask;
  // With false the file is listed when it does not match the mask, so a.txt shows and a.zlkc does
  // not.
  EXPECT_TRUE(FileIsListed("a.txt", "*.zlkc", false));
  EXPECT_FALSE(FileIsListed("a.zlkc", "*.zlkc", false));
}

TEST_F(ChooserTest, ListingFiltersFilesOnlySortsAndOffersTheUpEntryBelowTheRoot) {
  fs::create_directories(P("sub"));
  fs::create_directories(P("Zed"));
  for (const char* name : {"a.zlkc", "B.ZLKC", "c.txt"}) TTempFolder::Write(P(name), "x");
  fs::create_symlink(P("c.txt"), P("link.txt"));
  fs::create_directory_symlink(P("sub"), P("linkdir"));
  BrowsedFolder = Temp.Path();

  ASSERT_TRUE(BuildChooserList("*.zlkc", false));
  // The up entry " . ." comes first, then folders ("sub" before "Zed", ignoring case), then files.
  // Neither symlink appears in either listing.
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "sub", "Zed", "c.txt"}));
  ASSERT_TRUE(BuildChooserList("*.ZLKC", true));
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "sub", "Zed", "a.zlkc", "B.ZLKC"}));
  EXPECT_EQ(ChooserItems[3].SizeText, "1 B");
  EXPECT_EQ(ChooserItems[1].SizeText, "--");

  BrowsedFolder = "/";
  ASSERT_TRUE(BuildChooserList("*.*", true));
  ASSERT_FALSE(ChooserItems.empty());
  // At "/" there is no up entry to place first.
  EXPECT_NE(ChooserItems.front().ImageIndex, TChooserItem::Up);
}

TEST_F(ChooserTest, LocationEditAcceptsOnlyAnotherExistingFullFolder) {
  fs::create_directories(P("sub"));
  BrowsedFolder = Temp.Path();
  EXPECT_EQ(LocationEditTarget("/"), "/");
  // Trailing slashes are dropped before the folder is compared and returned.
  EXPECT_EQ(LocationEditTarget(P("sub") + "//"), P("sub"));
  EXPECT_EQ(LocationEditTarget(Temp.Path() + "/"), "");  // the same folder
  EXPECT_EQ(LocationEditTarget(P("missing")), "");
  EXPECT_EQ(LocationEditTarget("sub"), "");  // not a full path
  TTempFolder::Write(P("file"), "x");
  EXPECT_EQ(LocationEditTarget(P("file")), "");
}

TEST_F(ChooserTest, SearchSkipsTheUpEntryAndStartsAgainAfterNotFound) {
  ChooserItems = {{" . .", "", 0, TChooserItem::Up}, {"Notes", "--", 0, TChooserItem::Folder},
                  {"a.txt", "1 B", 1, TChooserItem::File}, {"note.txt", "1 B", 1, TChooserItem::File}};
  EXPECT_EQ(SearchChooserItems(" ."), -1);
  EXPECT_EQ(SearchChooserItems("NOTE"), 1);
  // Each search continues after the previous hit: "NOTE" finds Notes at 1, then "note" finds
  // note.txt at 3. The next search finds nothing, sets the index back to -1 and so starts over at
  // 1.
  EXPECT_EQ(SearchChooserItems("note"), 3);
  EXPECT_EQ(SearchChooserItems("note"), -1);
  EXPECT_EQ(ChooserSearchIndex, -1);
  EXPECT_EQ(SearchChooserItems("note"), 1);
}

TEST_F(ChooserTest, RelationOfANewItemToTheList) {
  struct Row {
    const char* what;
    std::vector<TEntrySpec> list;
    int8_t image;
    std::string path;
    int relation;
    std::vector<uint8_t> kindsAfter;
    std::vector<uint8_t> selectionsAfter;
  };
  // Each row starts from a fresh list. Besides the relation code, the call may change the kind and
  // selection of existing entries, and the rows check those changes. "/ab" is not under "/a/", so
  // a shared prefix alone does not put an entry under a folder.
  const std::vector<Row> rows = {
      {"up entry", {}, TChooserItem::Up, "/a", relUpEntry, {}, {}},
      {"inside a folder not walked (ignored one is qualified again)",
       {{1, "/a/", 5, stNotWalked}}, TChooserItem::File, "/a/b/f", relInsideUnwalked, {1}, {4}},
      {"inside a walked folder", {{1, "/a/", 4}}, TChooserItem::Folder, "/a/b", relInsideWalked, {1}, {4}},
      {"the chosen folder itself", {{1, "/a/", 4}}, TChooserItem::Folder, "/a", relInsideWalked, {1}, {4}},
      {"the same chosen file", {{2, "/a/f", 4}}, TChooserItem::File, "/a/f", relSameFile, {2}, {4}},
      {"a folder over chosen items absorbs them",
       {{2, "/a/f", 4}, {1, "/a/b/", 5, stNotWalked}, {2, "/x", 4}}, TChooserItem::Folder, "/a", relAbsorbs,
       {248, 247, 2}, {4, 5, 4}},
      {"a folder over archive items tags them",
       {{1, "/a/b/", 0}, {4, "/a/b/f", 3}, {2, "/a/g", 4}}, TChooserItem::Folder, "/a", relOverArchive,
       {21, 24, 248}, {0, 3, 4}},
      {"a name sharing a prefix is unrelated", {{1, "/a/", 4}, {2, "/ab/f", 4}}, TChooserItem::Folder, "/ab",
       relAbsorbs, {1, 248}, {4, 4}},
      {"the root folder holds everything", {{2, "/x/f", 4}}, TChooserItem::Folder, "/", relAbsorbs, {248}, {4}},
  };
  for (const Row& r : rows) {
    ResetFileListUnit();
    BuildList(r.list);
    EXPECT_EQ(RelationToList(r.image, r.path), r.relation) << r.what;
    std::vector<uint8_t> kinds, selections;
    for (const TEntrySpec& e : ListNow()) {
      kinds.push_back(e.Kind);
      selections.push_back(e.Selection);
    }
    EXPECT_EQ(kinds, r.kindsAfter) << r.what;
    EXPECT_EQ(selections, r.selectionsAfter) << r.what;
  }
}

TEST_F(ChooserTest, NextRootNumberFollowsTheHighestNumberedTopLevelName) {
  struct Row {
    std::vector<TEntrySpec> list;
    uint64_t next;
  };
  // Only "?number" top-level names of kind 1 and 2 count. In the fourth row ?2 and ?10 give 11
  // while the kind-4 ?50 entry is ignored. A number too big for uint64_t is skipped, which leaves
  // 1.
  const std::vector<Row> rows = {
      {{}, 1},
      {{{2, "?3/a", 0}}, 4},
      {{{1, "?x/a/", 0}, {2, "?/b", 0}}, 1},
      {{{1, "?2/b/", 0}, {2, "?10/c", 0}, {4, "?50/c/d", 0}}, 11},
      {{{2, "?99999999999999999999/a", 0}}, 1},
  };
  for (const Row& r : rows) {
    ResetFileListUnit();
    BuildList(r.list);
    EXPECT_EQ(NextRootNumber(), r.next) << Describe(r.list);
  }
}

TEST_F(ChooserTest, FilesModeAddsEachItemOnceAndNothingInsideAFolderNotWalked) {
  MakeTree();
  // f1 lies inside the chosen folder and g.txt is chosen twice, yet the list ends with one folder
  // entry and one g.txt entry.
  AddItemsToFileList({Folder(P("d")), File(P("d/f1"), 10), File(P("g.txt"), 3), File(P("g.txt"), 3)});
  EXPECT_EQ(Describe(ListNow()), "1 " + P("d") + "/ sel 4 st 1\n2 " + P("g.txt") + " sel 4 st 0\n");
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"totals", "refresh 1"}));
  EXPECT_TRUE(Ui.Messages.empty());
}

// The chooser's All adds a folder's items with work in proportion to them:
// eight times the items, about eight times the steps, also when they are
// chosen again.
TEST_F(ChooserTest, AllAddsManyItemsInProportionToThem) {
  uint64_t steps[2];
  for (int k = 0; k < 2; ++k) {
    const int n = k == 0 ? 1000 : 8000;
    ResetFileListUnit();
    std::vector<TChosenItem> items;
    for (int i = 0; i < n / 2; ++i) {
      items.push_back(Folder(P("c/d" + std::to_string(i))));
      items.push_back(File(P("c/f" + std::to_string(i)), 1));
    }
    const uint64_t before = ListSteps;
    AddItemsToFileList(items);
    AddItemsToFileList(items);  // the same again: nothing more
    steps[k] = ListSteps - before;
    EXPECT_EQ(FileListCount(), static_cast<size_t>(n));
  }
  // With eight times the items, a linear cost gives about 8x the steps and a quadratic one about
  // 64x; the limit of 12x leaves room for the first but not the second.
  EXPECT_LT(steps[1], steps[0] * 12) << steps[0] << " then " << steps[1];
}

TEST_F(ChooserTest, AFolderOverChosenFilesLeavesThemDeadAndShowsTheRootLevel) {
  MakeTree();
  std::vector<size_t> done;
  // The first callback receives each item's index once, in order, and the second is not given.
  AddItemsToFileList({File(P("d/e/f2"), 5), File(P("d/f1"), 10), Folder(P("d"))},
                     {[&](size_t i) { done.push_back(i); }, nullptr});
  // The folder added after its own files turns both file entries into kind 157 and is appended
  // after them.
  EXPECT_EQ(Describe(ListNow()), "157 " + P("d/e/f2") + " sel 4 st 0\n157 " + P("d/f1") + " sel 4 st 0\n1 " +
                                     P("d") + "/ sel 4 st 1\n");
  EXPECT_EQ(done, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(Main.Calls.back(), "root level");
}

TEST_F(ChooserTest, AFolderInsideAWalkedFolderGetsItsParentsAndIsWalked) {
  MakeTree();
  BuildList({{1, Temp.Path() + "/", 4}});
  int busy = 0;
  // The busy callback is switched on and off equally often, so the counter ends at zero.
  AddItemsToFileList({Folder(P("d/e"))}, {nullptr, [&](bool on) { busy += on ? 1 : -1; }});
  EXPECT_EQ(Describe(ListNow()), "1 " + Temp.Path() + "/ sel 4 st 0\n3 " + P("d") + "/ sel 4 st 0\n3 " + P("d/e") +
                                     "/ sel 4 st 0\n4 " + P("d/e/f2") + " sel 4 st 0\n");
  // The third entry, d/e/, carries size 5, the size of f2 found below it.
  EXPECT_EQ(FileList.Head->Next->Next->Size, 5);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(Ui.Progress.front(), "show:Analysing folder structure...");
}

// Whatever way an item comes into the list from disk, its entry keeps the
// identity it had then, so that later steps can refuse another file.
TEST_F(ChooserTest, ItemsAddedFromDiskKeepTheirIdentity) {
  MakeTree();
  // Every entry after the first skipped ones has the identity its path has.
  auto expectIdentities = [](size_t skipped, size_t expected) {
    size_t checked = 0;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
      // `skipped` is decremented only while positive, so exactly the first `skipped` entries are
      // passed over before identities are checked.
      if (skipped > 0 && skipped--) continue;
      struct stat st {};
      // lstat reads the entry itself without following a link, so its device and inode must match
      // what the list stored.
      ASSERT_EQ(::lstat(e->Path.c_str(), &st), 0) << e->Path;
      EXPECT_EQ(e->Device, st.st_dev) << e->Path;
      EXPECT_EQ(e->Inode, st.st_ino) << e->Path;
      ++checked;
    }
    EXPECT_EQ(checked, expected);
  };
  AddItemsToFileList({File(P("g.txt"), 3)});
  expectIdentities(0, 1);
  // A folder inside a walked folder, with its parent and what the walk finds.
  ResetFileListUnit();
  BuildList({{1, Temp.Path() + "/", 4}});
  AddItemsToFileList({Folder(P("d/e")), File(P("g.txt"), 3)});
  expectIdentities(1, 4);  // d/, d/e/, d/e/f2, g.txt
}

TEST_F(ChooserTest, ACancelledWalkRemovesWhatItAddedAndTellsTheUser) {
  MakeTree();
  BuildList({{1, Temp.Path() + "/", 4}});
  // Every message-processing pass during the walk sets the cancel flag, so the walk of d stops.
  // Its entries are removed, while g.txt is still added.
  Ui.OnProcessMessages = [] { CancelRequested = true; };
  const TAddOutcome out = AddItemsToFileList({Folder(P("d")), File(P("g.txt"), 3)});
  EXPECT_TRUE(out.Cancelled);
  EXPECT_EQ(out.Processed, 2u);  // the run goes on with the next item
  EXPECT_EQ(Describe(ListNow()), "1 " + Temp.Path() + "/ sel 4 st 0\n4 " + P("g.txt") + " sel 4 st 0\n");
  EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{"Analysing folder structure aborted"}));
}

TEST_F(ChooserTest, MemoryFailureResetsTheListAndSaysSo) {
  MakeTree();
  // No allocation may succeed, so adding the first item fails and the list is reset.
  ListAllocationsLeft = 0;
  const TAddOutcome out = AddItemsToFileList({File(P("g.txt"), 3)});
  EXPECT_EQ(out.Result, addNoMemory);
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"reset 1", "focus list"}));
  ASSERT_EQ(Ui.Messages.size(), 1u);
  EXPECT_EQ(Ui.Messages[0].Text, "Memory allocation error. Operations on archive content are not possible");
  EXPECT_EQ(Ui.Messages[0].Kind, mkError);
}

TEST_F(ChooserTest, UpdateWithLocationsTakesArchiveItemsUnderTheNewFolder) {
  MakeTree();
  struct Row {
    int32_t answer;
    uint8_t selectionOfF1;
  };
  for (const Row r : {Row{mbYes, selOverwrite}, Row{mbNo, selKept}}) {
    ResetFileListUnit();
    Main.Mode = 3;
    Main.Locations = true;
    Main.Calls.clear();
    Ui.Messages.clear();
    // An archive already holds d/ and d/f1. Adding the temp folder with locations on finds them
    // again and asks about f1.
    BuildList({{1, P("d") + "/", 0}, {4, P("d/f1"), 0}});
    Ui.Answer({r.answer});
    AddItemsToFileList({Folder(Temp.Path())});
    const std::vector<TEntrySpec> list = ListNow();
    ASSERT_GE(list.size(), 6u) << Describe(list);
    EXPECT_EQ(list[0].Kind, kindFoundFolder);
    EXPECT_EQ(list[1].Kind, kindFoundFile);
    // Yes turns f1 into selOverwrite and No into selKept. The newly added temp folder follows at
    // index 2, and everything after it is qualified.
    EXPECT_EQ(list[1].Selection, r.selectionOfF1);
    EXPECT_EQ(list[2].Path, Temp.Path() + "/");
    EXPECT_EQ(list[2].Selection, selIgnoredBelow);
    EXPECT_EQ(list[2].Status, stSettled);
    for (size_t i = 3; i < list.size(); ++i) EXPECT_EQ(list[i].Selection, selQualified) << list[i].Path;
    EXPECT_EQ(Ui.MessageTexts(),
              (std::vector<std::string>{"File " + P("d/f1") + " already exists in archive. Replace it with new file?"}));
    EXPECT_EQ(Main.Calls.back(), "root level");
  }
}

TEST_F(ChooserTest, UpdateWithoutLocationsNumbersNewTopLevelItemsAndMapsKnownOnes) {
  MakeTree();
  fs::create_directories(P("other/d"));
  TTempFolder::Write(P("other/a.jpg"), "jpg");
  Main.Mode = 3;
  // g.txt is already a known top-level item under ?1, so it is mapped there instead of getting a
  // new number.
  Main.RootItems[{"g.txt", false}] = "?1";
  BuildList({{1, "?1/photos/", 0}, {4, "?1/photos/a.jpg", 0}, {2, "?4/x", 0}});
  Ui.Answer({mbNo});

  AddItemsToFileList({Folder(P("d")), Folder(P("other/d")), File(P("g.txt"), 3)});
  Main.Shown = "?1/photos";
  // With ?1/photos shown, a.jpg lands at ?1/photos/a.jpg. That path already exists, and after the
  // No answer the entry keeps selection 0.
  AddItemsToFileList({File(P("other/a.jpg"), 3)});

  // New top-level folders get ?5 and ?6 after the highest existing ?4, and each new entry keeps
  // its disk path after "<-".
  EXPECT_EQ(SortedLines(Describe(ListNow())),
            SortedLines("1 ?1/photos/ sel 0 st 0\n"
            "4 ?1/photos/a.jpg sel 0 st 0\n"
            "2 ?4/x sel 0 st 0\n"
            "1 ?5/d/ sel 4 st 10 <- " + P("d") + "/\n"
            "3 ?5/d/e/ sel 4 st 10 <- " + P("d/e") + "/\n"
            "4 ?5/d/e/f2 sel 4 st 10 <- " + P("d/e/f2") + "\n"
            "4 ?5/d/f1 sel 4 st 10 <- " + P("d/f1") + "\n"
            "1 ?6/d/ sel 4 st 10 <- " + P("other/d") + "/\n"
            "4 ?1/g.txt sel 4 st 10 <- " + P("g.txt") + "\n"));
  EXPECT_EQ(Ui.MessageTexts(),
            (std::vector<std::string>{"File ?1/photos/a.jpg already exists in archive. Replace it with new file?"}));
}

TEST_F(ChooserTest, ResolvingLeavesFoldersMarkedForWhatLiesBelowThem) {
  BuildList({{1, "/a/", 5}, {4, "/a/f", 4}, {1, "/b/", 1}, {4, "/b/f", 1}, {3, "/c/", 1}, {4, "/c/f", 0},
             {248, "/dead", 4}, {1, "/e/", 5, stNotWalked}});
  // Folder selections change according to what lies below them: /a 5 over a file at 4 becomes 8,
  // /b stays 1, /c over a file at 0 becomes 9, and the unwalked /e stays 5.
  ResolveReChosenFiles(false);
  std::vector<uint8_t> kinds, selections;
  for (const TEntrySpec& e : ListNow()) {
    kinds.push_back(e.Kind);
    selections.push_back(e.Selection);
  }
  EXPECT_EQ(selections, (std::vector<uint8_t>{8, 4, 1, 1, 9, 0, 4, 5}));
  EXPECT_EQ(kinds[6], kindDead);
}

TEST_F(ChooserTest, ReChosenFilesAskOnceEachAndToAllAnswersHold) {
  BuildList({{4, "/a", 100}, {4, "/b", 103, stAddedFromDisk}, {4, "/c", 101}, {2, "/d", 105}});
  // /a is asked and answered No, which gives 0. /b is asked and answered Yes to all, so /c is not
  // asked and both get 3. The kind-2 /d entry is not asked and ends at 4.
  Ui.Answer({mbNo, mbYesToAll});
  ResolveReChosenFiles(false);
  std::vector<uint8_t> selections;
  for (const TEntrySpec& e : ListNow()) selections.push_back(e.Selection);
  EXPECT_EQ(selections, (std::vector<uint8_t>{0, 3, 3, 4}));
  EXPECT_EQ(Ui.Messages.size(), 2u);
  EXPECT_EQ(Ui.Messages[0].Buttons, mbYes + mbNo + mbCancel + mbYesToAll + mbNoToAll);

  ResetFileListUnit();
  Ui.Messages.clear();
  BuildList({{4, "/a", 100}, {4, "/b", 103, stAddedFromDisk}, {4, "/c", 101}});
  // Cancelling the first question leaves /b as selOverwrite with status stSettled, and no further
  // question is shown.
  Ui.Answer({mbCancel});
  ResolveReChosenFiles(false);
  const std::vector<TEntrySpec> list = ListNow();
  EXPECT_EQ(list[1].Selection, selOverwrite);
  EXPECT_EQ(list[1].Status, stSettled);
  EXPECT_EQ(Ui.Messages.size(), 1u);
}

}  // namespace
