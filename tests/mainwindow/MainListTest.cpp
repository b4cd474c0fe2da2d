/*
 * Tests the main list's selection commands, decryption cuts, sorting, level building, first-entry
 * walks, search, step counts and three small helpers. Each test fills the global FileList through
 * Load or AppendEntry, drives the MainList functions, then reads back selection codes, statuses,
 * StoredPath or the captions in DisplayList. FileList and the display state (DisplayList,
 * ViewLevel, CurrentFolder, VisitedFolders, ListSteps) are shared globals, so both units are reset
 * around every test. BuildLevel has to run before SortDisplayList, EnterItem or SearchDisplayList,
 * because they all read DisplayList.
 */
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowState.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One row of a tree to load. Status defaults to stSettled and Size to 0, so most rows name only
// kind, path and selection.
struct TNode {
  uint8_t Kind;
  std::string Path;
  uint8_t Selection;
  uint16_t Status = stSettled;
  int64_t Size = 0;
};

// Replaces the whole list with the nodes, in the given order. AppendEntry takes no selection, so
// it is set on the returned entry afterwards.
void Load(const std::vector<TNode>& nodes) {
  ResetFileListUnit();
  for (const TNode& n : nodes) {
    TFileListEntry* e = AppendEntry(n.Kind, n.Path, 0, n.Status, 0, n.Size);
    e->Selection = n.Selection;
  }
}

// Linear search for the first entry whose path matches exactly. It throws rather than returning
// null, so a missing path fails the test at the lookup.
TFileListEntry& At(const std::string& path) {
  for (TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (e->Path == path) return *e;
  throw std::runtime_error("no entry " + path);
}

// Maps each path to its selection code. If a path occurs twice, the later entry's code wins.
std::map<std::string, int> Codes() {
  std::map<std::string, int> out;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) out[e->Path] = e->Selection;
  return out;
}

// Captions in DisplayList order, so a comparison also checks the order left by the last build or
// sort.
std::vector<std::string> Captions() {
  std::vector<std::string> out;
  for (const TListDisplayItem& item : DisplayList) out.push_back(item.Caption);
  return out;
}

// Both units keep global state, so they are reset before each test and after it. This stops one
// test's list or level from reaching the next.
struct MainListTest : ::testing::Test {
  void SetUp() override {
    ResetFileListUnit();
    ResetMainListUnit();
  }
  void TearDown() override {
    ResetFileListUnit();
    ResetMainListUnit();
  }
};

// A chosen folder in files mode, walked, with one sub-folder.
const std::vector<TNode> DiskTree = {
    {kindChosenFolder, "/a/", selQualified},    {kindFoundFolder, "/a/b/", selQualified},
    {kindFoundFile, "/a/b/f.txt", selQualified}, {kindFoundFile, "/a/g.txt", selQualified},
    {kindChosenFile, "/h.txt", selQualified}};

// An archive with relative names: ?1/ holding d/ with two files, and a file.
const std::vector<TNode> ArchiveTree = {{kindChosenFolder, "?1/", selKept}, {kindFoundFolder, "?1/d/", selKept},
                                        {kindFoundFile, "?1/d/x", selKept}, {kindFoundFile, "?1/d/y", selKept},
                                        {kindFoundFile, "?1/z", selKept}};

TEST_F(MainListTest, SelectionCommandsFollowTheFolderRules) {
  struct TStep {
    TSelectionCommand Command;
    std::vector<std::string> Items;
  };
  struct TRow {
    const char* Name;
    uint8_t Mode;
    bool Locations;
    std::vector<TNode> Tree;
    std::vector<TStep> Steps;
    std::map<std::string, int> Expected;  // only the paths named
  };
  // In the first row, ignoring /a/b/f.txt moves it from 4 to 5, and both folders above it become
  // 8. The sibling /a/g.txt and the separate /h.txt stay at 4.
  const std::vector<TRow> rows = {
      {"ignoring a file marks every folder above", modeFiles, true, DiskTree,
       {{scIgnore, {"/a/b/f.txt"}}},
       {{"/a/", 8}, {"/a/b/", 8}, {"/a/b/f.txt", 5}, {"/a/g.txt", 4}, {"/h.txt", 4}}},
      {"clearing it again keeps the folders at 8", modeFiles, true, DiskTree,
       {{scIgnore, {"/a/b/f.txt"}}, {scClear, {"/a/b/f.txt"}}},
       {{"/a/", 8}, {"/a/b/", 8}, {"/a/b/f.txt", 4}}},
      {"ignoring a folder takes everything below", modeFiles, true, DiskTree,
       {{scIgnore, {"/a/b/"}}},
       {{"/a/", 8}, {"/a/b/", 5}, {"/a/b/f.txt", 5}, {"/a/g.txt", 4}}},
      {"a prefix that is no folder boundary matches nothing", modeFiles, true,
       {{kindChosenFolder, "/a/", selQualified}, {kindChosenFolder, "/ab/", selQualified},
        {kindFoundFile, "/ab/x", selQualified}},
       {{scIgnore, {"/a/"}}},
       {{"/a/", 5}, {"/ab/", 4}, {"/ab/x", 4}}},
      {"selecting the last file of a folder selects the folders", modeDecrypt, false, ArchiveTree,
       {{scSelectDecrypt, {"?1/d/x"}}, {scSelectDecrypt, {"?1/d/y"}}},
       {{"?1/", 9}, {"?1/d/", 6}, {"?1/d/x", 6}, {"?1/d/y", 6}, {"?1/z", 0}}},
      {"one selected file leaves its folders at 9", modeDecrypt, false, ArchiveTree,
       {{scSelectDecrypt, {"?1/d/x"}}},
       {{"?1/", 9}, {"?1/d/", 9}, {"?1/d/x", 6}, {"?1/d/y", 0}}},
      {"unselecting the last selected file clears the folders", modeDecrypt, false, ArchiveTree,
       {{scSelectDecrypt, {"?1/d/x"}}, {scClear, {"?1/d/x"}}},
       {{"?1/", 0}, {"?1/d/", 0}, {"?1/d/x", 0}}},
      {"unselecting one of two keeps the folders at 9", modeDecrypt, false, ArchiveTree,
       {{scSelectDecrypt, {"?1/d/x", "?1/d/y"}}, {scClear, {"?1/d/y"}}},
       {{"?1/", 9}, {"?1/d/", 9}, {"?1/d/x", 6}, {"?1/d/y", 0}}},
      {"overwrite with locations takes archive items, brings back ignored new ones", modeUpdate, true,
       {{kindChosenFolder, "/p/", selKept}, {kindFoundFile, "/p/a", selRemove}, {kindFoundFile, "/p/b", selKept},
        {kindChosenFile, "/new", selIgnored}},
       {{scOverwrite, {"/p/", "/new"}}},
       {{"/p/", 3}, {"/p/a", 3}, {"/p/b", 3}, {"/new", 4}}},
      {"overwrite without locations only brings back ignored new items", modeUpdate, false,
       {{kindChosenFile, "?1", selKept}, {kindChosenFile, "/new", selIgnored}},
       {{scOverwrite, {"?1", "/new"}}},
       {{"?1", 0}, {"/new", 4}}},
      {"keyboard overwrite needs stored locations", modeUpdate, false,
       {{kindChosenFolder, "?1/", selKept}, {kindFoundFile, "?1/a", selKept}},
       {{scKeyOverwrite, {"?1/a"}}},
       {{"?1/", 0}, {"?1/a", 0}}},
      {"keyboard overwrite marks the folders above with 9", modeUpdate, true,
       {{kindChosenFolder, "/p/", selKept}, {kindFoundFile, "/p/a", selKept}},
       {{scKeyOverwrite, {"/p/a"}}},
       {{"/p/", 9}, {"/p/a", 3}}},
      {"remove then clear in update mode resolves the folder", modeUpdate, true,
       {{kindChosenFolder, "/p/", selKept}, {kindFoundFile, "/p/a", selKept}, {kindFoundFile, "/p/b", selKept}},
       {{scIgnore, {"/p/a"}}, {scClear, {"/p/a"}}},
       {{"/p/", 0}, {"/p/a", 0}, {"/p/b", 0}}},
      {"removing a file keeps its folder at 9", modeUpdate, true,
       {{kindChosenFolder, "/p/", selKept}, {kindFoundFile, "/p/a", selKept}},
       {{scIgnore, {"/p/a"}}},
       {{"/p/", 9}, {"/p/a", 1}}},
  };
  // Load resets the list, so every row starts from its own tree. Codes().at throws if an expected
  // path is not in the list.
  for (const TRow& row : rows) {
    Load(row.Tree);
    // The steps run in order, each with the row's mode and locations flag. Later steps therefore
    // see the codes left by earlier ones.
    for (const TStep& step : row.Steps) ApplySelectionCommand(step.Command, step.Items, row.Mode, row.Locations);
    const std::map<std::string, int> codes = Codes();
    for (const auto& [path, code] : row.Expected) EXPECT_EQ(codes.at(path), code) << row.Name << ": " << path;
  }
}

// Checks where selection in decrypt mode without stored locations cuts the stored names.
// StoredPath holds, as text, how many leading characters are cut.
TEST_F(MainListTest, DecryptionWithoutLocationsCutsFromTheHighestSelectedFolder) {
  Load(ArchiveTree);
  ApplySelectionCommand(scSelectDecrypt, {"?1/d/x"}, modeDecrypt, false);
  // The selected file becomes stRelative. Its cut is 5, the length of "?1/d/".
  EXPECT_EQ(At("?1/d/x").Status, stRelative);
  EXPECT_EQ(At("?1/d/x").StoredPath, "5");  // "?1/d/" stays behind

  // Once d/ itself is selected, the cut for it and for every entry below becomes 3, the length of
  // "?1/".
  ApplySelectionCommand(scSelectDecrypt, {"?1/d/"}, modeDecrypt, false);
  for (const char* path : {"?1/d/", "?1/d/x", "?1/d/y"}) EXPECT_EQ(At(path).StoredPath, "3") << path;  // keeps d/

  // Reselecting a file below an already selected folder keeps the folder's cut.
  ApplySelectionCommand(scClear, {"?1/d/x"}, modeDecrypt, false);
  // Clearing puts the file back to stSettled and empties its stored cut.
  EXPECT_EQ(At("?1/d/x").Status, stSettled);
  EXPECT_EQ(At("?1/d/x").StoredPath, "");
  ApplySelectionCommand(scSelectDecrypt, {"?1/d/x"}, modeDecrypt, false);
  // The file's parent d/ is still selected, so the cut is 3 again, not the 5 it got on its own.
  EXPECT_EQ(At("?1/d/x").StoredPath, "3");

  // With stored locations nothing is cut.
  Load(ArchiveTree);
  // When locations are stored, the file only gets selDecrypt and keeps stSettled, with no cut.
  ApplySelectionCommand(scSelectDecrypt, {"?1/d/x"}, modeDecrypt, true);
  EXPECT_EQ(At("?1/d/x").Selection, selDecrypt);
  EXPECT_EQ(At("?1/d/x").Status, stSettled);
}

TEST_F(MainListTest, SortPutsUpEntryFoldersFilesAndLocationsOnlyAtTheRoot) {
  auto item = [](const char* caption, const char* location, int8_t image) {
    TListDisplayItem i;
    i.Caption = caption;
    i.Location = location;
    i.ImageIndex = image;
    return i;
  };
  const std::vector<TListDisplayItem> items = {item("b.txt", "/x", imgFile), item("Z", "/a", imgFolder),
                                               item("A.txt", "/y", imgFile), item(" . .", "", imgUp),
                                               item("c", "/b", imgFolder), item("a.TXT", "/x", imgFile)};
  struct TRow {
    int Level;
    uint8_t Mode;
    bool Locations;
    std::vector<std::string> Expected;
  };
  const TRow rows[] = {
      {0, modeFiles, false, {" . .", "Z", "c", "a.TXT", "b.txt", "A.txt"}},  // by location first
      {0, modeDecrypt, false, {" . .", "c", "Z", "A.txt", "a.TXT", "b.txt"}},  // names only, case folded
      {0, modeDecrypt, true, {" . .", "Z", "c", "a.TXT", "b.txt", "A.txt"}},
      {1, modeFiles, false, {" . .", "c", "Z", "A.txt", "a.TXT", "b.txt"}},
  };
  // SortDisplayList works in place, so DisplayList is copied fresh from items for each row.
  for (const TRow& row : rows) {
    DisplayList = items;
    ViewLevel = row.Level;
    SortDisplayList(row.Mode, row.Locations);
    EXPECT_EQ(Captions(), row.Expected) << row.Level << " " << int(row.Mode);
  }
}

TEST_F(MainListTest, LevelShowsOnlyItsOwnFolderWithSiblingsOfTheSameNameLength) {
  Load({{kindChosenFolder, "/r/", selQualified},
        {kindFoundFolder, "/r/ab/", selQualified},
        {kindFoundFile, "/r/ab/1.txt", selQualified, stSettled, 1500},
        {kindFoundFolder, "/r/ab/in/", selQualified},
        {kindFoundFile, "/r/ab/in/deep.txt", selQualified},
        {kindFoundFolder, "/r/cd/", selQualified},
        {kindFoundFile, "/r/cd/2.txt", selIgnored}});
  // At level 0 only the chosen folder "r" is shown. FullPath joins its Location "/" and its name
  // back into "/r/".
  ASSERT_EQ(BuildLevel(modeFiles, false, nullptr), levelBuilt);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"r"}));
  EXPECT_EQ(DisplayList[0].Location, "/");
  EXPECT_EQ(DisplayList[0].FullPath(), "/r/");

  // Entering "r" lists only its direct children. The up entry sorts first, then ab and cd, and
  // nothing from /r/ab/in/ appears.
  EnterItem(DisplayList[0]);
  ASSERT_EQ(BuildLevel(modeFiles, false, nullptr), levelBuilt);
  SortDisplayList(modeFiles, false);
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "ab", "cd"}));

  EnterItem(DisplayList[1]);
  // CurrentFolder is held without a trailing slash.
  EXPECT_EQ(CurrentFolder, "/r/ab");
  ASSERT_EQ(BuildLevel(modeFiles, false, nullptr), levelBuilt);
  SortDisplayList(modeFiles, false);
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "in", "1.txt"}));
  // 1500 bytes shows as "1.50 KB". A qualified file has StateIndex 0.
  EXPECT_EQ(DisplayList[2].SizeText, "1.50 KB");
  EXPECT_EQ(DisplayList[2].StateIndex, 0);
  EXPECT_EQ(DisplayList[2].FullPath(), "/r/ab/1.txt");

  // Back up: the folder left is found again.
  EnterItem(DisplayList[0]);
  ASSERT_EQ(BuildLevel(modeFiles, false, nullptr), levelBuilt);
  SortDisplayList(modeFiles, false);
  // Going back up, "ab" is selected again at index 1, just after the up entry. VisitedFolders
  // shrinks to the single root folder.
  EXPECT_EQ(ReselectLeftFolder(), 1);
  EXPECT_EQ(VisitedFolders, (std::vector<std::string>{"/r"}));
}

TEST_F(MainListTest, ChosenFolderIsAnalysedOnFirstEntryAndACancelGoesBackToTheRoot) {
  Load({{kindChosenFolder, "/w/", selQualified, stNotWalked, -1}});
  int walks = 0;
  // Returns a walker that counts its calls, adds one stPending file to the folder and reports
  // finish. Passing false acts as a cancelled walk.
  auto walk = [&](bool finish) {
    return [&walks, finish](TFileListEntry& folder) {
      ++walks;
      AppendEntry(kindFoundFile, folder.Path + "n.txt", 4, stPending, 0, 3);
      return finish;
    };
  };
  ASSERT_EQ(BuildLevel(modeFiles, false, nullptr), levelBuilt);
  EnterItem(DisplayList[0]);
  // The cancelled first entry returns to level 0 with no visited folders. The folder keeps size -1
  // and stNotWalked, so the next entry walks it again.
  EXPECT_EQ(BuildLevel(modeFiles, false, walk(false)), levelCancelled);
  EXPECT_EQ(ViewLevel, 0);
  EXPECT_TRUE(VisitedFolders.empty());
  EXPECT_EQ(At("/w/").Size, -1);
  EXPECT_EQ(At("/w/").Status, stNotWalked);
  EXPECT_EQ(FileListCount(), 1u);  // the pending entries went
  EXPECT_EQ(Captions(), (std::vector<std::string>{"w"}));

  EnterItem(DisplayList[0]);
  // A finished walk settles both the folder and the pending entry it added.
  EXPECT_EQ(BuildLevel(modeFiles, false, walk(true)), levelBuilt);
  EXPECT_EQ(At("/w/").Status, stSettled);
  EXPECT_EQ(At("/w/n.txt").Status, stSettled);
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "n.txt"}));
  // Walked once: entering again does not walk.
  EXPECT_EQ(BuildLevel(modeFiles, false, walk(true)), levelBuilt);
  // Two walks: the cancelled one and the finished one. The third build found the folder already
  // walked.
  EXPECT_EQ(walks, 2);
}

// No sort runs here, so DisplayList keeps load order: alpha.txt 0, beta.txt 1, ALPHA2.txt 2.
// Matching ignores case, and each search resumes after the previous hit.
TEST_F(MainListTest, SearchStepsOnAndStartsAtTheTopAfterARebuild) {
  Load({{kindChosenFile, "/s/alpha.txt", selQualified},
        {kindChosenFile, "/s/beta.txt", selQualified},
        {kindChosenFile, "/s/ALPHA2.txt", selQualified}});
  BuildLevel(modeFiles, false, nullptr);
  EXPECT_EQ(SearchDisplayList("alp"), 0);
  EXPECT_EQ(SearchDisplayList("alp"), 2);
  EXPECT_EQ(SearchDisplayList("alp"), -1);  // not found: next time from the top
  EXPECT_EQ(SearchDisplayList("alp"), 0);
  BuildLevel(modeFiles, false, nullptr);
  EXPECT_EQ(SearchDisplayList("alp"), 0);
}

// The work of every list command grows with the list: eight times the
// items take about eight times the steps (a little more for sorting), never
// sixty-four.
TEST_F(MainListTest, ListCommandsWorkInProportionToTheList) {
  // One level of n items under root (half folders holding a file each, half
  // files); in the archive modes with some folders marked for what lies
  // below them.
  auto load = [](int n, const std::string& root, uint8_t kept) {
    // n/2 folders, each holding one file, plus n/2 files, gives n items at the root's level.
    // Odd-numbered folders are qualified below, and their files are marked for decryption.
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, root, 0, stSettled, 0, 0)->Selection = kept;
    for (int i = 0; i < n / 2; ++i) {
      const std::string folder = root + "d" + std::to_string(i) + "/";
      AppendEntry(kindFoundFolder, folder, 0, stSettled, 0, 0)->Selection = i % 2 ? selQualifiedBelow : kept;
      AppendEntry(kindFoundFile, folder + "f", 0, stSettled, 0, 1)->Selection = i % 2 ? selDecrypt : kept;
      AppendEntry(kindFoundFile, root + "f" + std::to_string(i), 0, stSettled, 0, 1)->Selection = kept;
    }
  };
  // Full paths of every item at the level except the up entry, taken from DisplayList when called.
  auto levelItems = [] {
    std::vector<std::string> paths;
    for (const TListDisplayItem& item : DisplayList)
      if (!item.IsUp()) paths.push_back(item.FullPath());
    return paths;
  };
  struct TRow {
    const char* Name;
    uint8_t Mode;
    bool Locations;
    std::string Root;
    uint8_t Kept;
    std::function<void()> Command;  // on the level of the root folder, built
  };
  // levelItems is called inside the returned command, not when the row is built. It therefore sees
  // the DisplayList built for each size.
  auto all = [&](TSelectionCommand c, uint8_t mode, bool locations) {
    return [=, &levelItems] { ApplySelectionCommand(c, levelItems(), mode, locations); };
  };
  const std::vector<TRow> rows = {
      {"select all", modeFiles, false, "/r/", selIgnored, all(scClear, modeFiles, false)},
      {"unselect all", modeFiles, false, "/r/", selQualified, all(scIgnore, modeFiles, false)},
      {"select all for decryption", modeDecrypt, false, "?1/", selKept, all(scSelectDecrypt, modeDecrypt, false)},
      {"unselect all in decryption", modeDecrypt, false, "?1/", selDecrypt, all(scClear, modeDecrypt, false)},
      {"remove all", modeUpdate, true, "/u/", selKept, all(scIgnore, modeUpdate, true)},
      {"overwrite all", modeUpdate, true, "/u/", selKept, all(scOverwrite, modeUpdate, true)},
      {"clear all", modeUpdate, true, "/u/", selRemove, all(scClear, modeUpdate, true)},
      {"search", modeFiles, false, "/r/", selQualified, [] { SearchDisplayList("not there"); }},
      {"level change", modeFiles, false, "/r/", selQualified,
       [] {
         // After sorting, DisplayList[0] is the up entry, so this climbs to the root. There the
         // only item, the root folder, is DisplayList[0] again.
         EnterItem(DisplayList[0]);  // up to the root and into the folder again
         BuildLevel(modeFiles, false, nullptr);
         SortDisplayList(modeFiles, false);
         EnterItem(DisplayList[0]);
         BuildLevel(modeFiles, false, nullptr);
         SortDisplayList(modeFiles, false);
       }},
  };
  for (const TRow& row : rows) {
    uint64_t steps[2];
    for (int k = 0; k < 2; ++k) {
      const int n = k == 0 ? 1000 : 8000;
      load(n, row.Root, row.Kept);
      ResetMainListUnit();
      // Puts the view straight inside the root without EnterItem. "/r/" becomes the CurrentFolder
      // "/r".
      ViewLevel = 1;
      CurrentFolder = row.Root.substr(0, row.Root.size() - 1);
      VisitedFolders = {CurrentFolder};
      BuildLevel(row.Mode, row.Locations, nullptr);
      SortDisplayList(row.Mode, row.Locations);
      // n items plus the up entry.
      ASSERT_EQ(DisplayList.size(), static_cast<size_t>(n + 1)) << row.Name;
      const uint64_t before = ListSteps;
      row.Command();
      // Only the steps the command adds to ListSteps are measured, not those of the build and sort
      // above.
      steps[k] = ListSteps - before;
    }
    EXPECT_GT(steps[0], 0u) << row.Name;
    // Eight times the items may cost up to twelve times the steps. Sorting's n log n gives roughly
    // 8 × log 8000 / log 1000 ≈ 10.4, while quadratic work would give about 64.
    EXPECT_LT(steps[1], steps[0] * 12) << row.Name << ": " << steps[0] << " then " << steps[1];
  }
}

TEST_F(MainListTest, SameSelectionStateNeedsOneSideOnly) {
  struct TRow {
    std::vector<int> States;
    int Expected;
  };
  const TRow rows[] = {{{0, 2}, 0},   {{1}, 1},       {{-1, 7, 8}, -1}, {{7, -1}, 7},      {{0, 7}, MixedSelection},
                       {{9}, MixedSelection}, {{3}, MixedSelection}, {{10, 0}, MixedSelection}, {{}, MixedSelection}};
  // Going by the rows: {0, 2} gives 0, {-1, 7, 8} gives -1 and {7, -1} gives 7. {0, 7}, a lone 9,
  // a lone 3, {10, 0} and an empty list each give MixedSelection.
  for (const TRow& row : rows) EXPECT_EQ(SameSelectionState(row.States), row.Expected);
}

TEST_F(MainListTest, WipeRoundsEntryKeepsThePreviousValueUnlessItIsANumberUpTo99) {
  const std::pair<const char*, int> rows[] = {{"0", 0},   {"7", 7},    {" 12 ", 12}, {"99", 99}, {"100", 3},
                                              {"-1", 3},  {"abc", 3},  {"", 3},      {"65536", 3}, {"4x", 3}};
  // Surrounding spaces are accepted, as " 12 " gives 12. "100", "-1", "abc", "", "65536" and "4x"
  // each give back the previous value, 3.
  for (const auto& [text, expected] : rows) EXPECT_EQ(ParseWipeRounds(text, 3), expected) << text;
}

TEST_F(MainListTest, EncryptCaptionFollowsTheOptions) {
  // Each caption starts with a space. Compress and wipe add their words before and after
  // "Encrypt".
  EXPECT_STREQ(EncryptButtonCaption(false, false), " Encrypt to archive");
  EXPECT_STREQ(EncryptButtonCaption(true, false), " Compress, Encrypt");
  EXPECT_STREQ(EncryptButtonCaption(false, true), " Encrypt, Wipe");
  EXPECT_STREQ(EncryptButtonCaption(true, true), " Compress, Encrypt, Wipe");
}

}  // namespace
