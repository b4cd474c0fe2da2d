/*
 * Tests the file list unit: entries linked by Next from the global FileList, which has Head, Tail
 * and Cursor, alongside LastAddedEntry, RootIndex, SelectionTotals and an allocation budget.
 * Entries are added with AppendEntry or AddEntryUnlessPresent, then settled or purged by status,
 * counted and summed by selection, numbered by root and looked up through the root index. The
 * path-text, size-formatting and state-image helpers are checked on their own. Each fixture test
 * starts and ends with ResetFileListUnit, and loops that rebuild a list call it again.
 */
#include "mainwindow/FileList.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

struct FileListTest : ::testing::Test {
  void SetUp() override { ResetFileListUnit(); }
  void TearDown() override { ResetFileListUnit(); }

  // Appends with selection argument 0 and then overwrites Selection, so the stored value is
  // exactly the one given rather than one AppendEntry derives from its argument.
  static TFileListEntry* Add(uint8_t kind, const std::string& path, uint8_t selection = selQualified,
                             uint16_t status = stSettled, int64_t size = 0) {
    TFileListEntry* e = AppendEntry(kind, path, 0, status, 0, size);
    e->Selection = selection;
    return e;
  }
  static std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next) out.push_back(e->Path);
    return out;
  }
  static TFileListEntry* Find(const std::string& path) {
    for (TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (e->Path == path) return e;
    return nullptr;
  }
};

TEST_F(FileListTest, AddsMapTheSelectionArgument) {
  struct Row { int arg; uint8_t appended, addedUnlessPresent; };
  // Arguments 2 and 3 store 4 in both calls. Argument 4 stores 4 when appended but 0 through
  // AddEntryUnlessPresent. Argument 5 stores 5 only when appended. Arguments 0, 1 and 6 store 0.
  const Row rows[] = {{0, 0, 0}, {1, 0, 0}, {2, 4, 4}, {3, 4, 4}, {4, 4, 0}, {5, 5, 0}, {6, 0, 0}};
  for (const Row& r : rows) {
    const std::string n = std::to_string(r.arg);
    // Each path is new, so AddEntryUnlessPresent adds every time and LastAddedEntry is the new
    // entry.
    TFileListEntry* e = AppendEntry(kindChosenFile, "/a" + n, r.arg, stSettled, 7, 9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Selection, r.appended) << r.arg;
    EXPECT_EQ(e->DataPosition, 7);
    EXPECT_EQ(e->Size, 9);
    EXPECT_TRUE(AddEntryUnlessPresent(kindChosenFile, "/b" + n, r.arg, stSettled, 0, 0));
    EXPECT_EQ(LastAddedEntry->Selection, r.addedUnlessPresent) << r.arg;
  }
}

TEST_F(FileListTest, EmptyHeadIsFilledAndNothingIsHalfLinked) {
  // CreateListHead makes a head that counts as no entry; the first append fills that head instead
  // of linking a new one.
  ASSERT_TRUE(CreateListHead());
  EXPECT_EQ(FileListCount(), 0u);
  TFileListEntry* head = FileList.Head;
  EXPECT_EQ(AppendEntry(kindChosenFile, "/x/a", 2, stSettled, 0, 1), head);
  EXPECT_EQ(FileList.Tail, head);
  Add(kindChosenFile, "/x/b");
  EXPECT_EQ(FileList.Head, head);
  EXPECT_EQ(FileList.Tail->Path, "/x/b");

  // With no allocations left, the append fails, ListMemoryOk goes false and LastAddedEntry is
  // cleared. The entries already linked stay intact, and the tail still ends the list.
  ListAllocationsLeft = 0;
  EXPECT_EQ(AppendEntry(kindChosenFile, "/x/c", 2, stSettled, 0, 1), nullptr);
  EXPECT_FALSE(ListMemoryOk);
  EXPECT_EQ(LastAddedEntry, nullptr);
  EXPECT_FALSE(AddEntryUnlessPresent(kindChosenFile, "/x/d", 2, stSettled, 0, 1));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/x/a", "/x/b"}));
  EXPECT_EQ(FileList.Tail->Next, nullptr);

  // After DisposeFileList there is no head, and appending does not create one.
  DisposeFileList();
  EXPECT_EQ(AppendEntry(kindChosenFile, "/x/e", 2, stSettled, 0, 1), nullptr);  // no head either
  EXPECT_EQ(FileList.Head, nullptr);
}

TEST_F(FileListTest, AddEntryUnlessPresentFindsLiveEntriesAndRaisesReChosenFiles) {
  struct Row { uint8_t kind, selection; int arg; bool added; uint8_t after; };
  // A live entry with the same path is not added again. With argument 3, a file with or without
  // kindTagNew whose selection is kept, remove, overwrite or ignored is raised by 100
  // (selOverwrite becomes 103). A qualified file, a folder or argument 2 leaves the entry as it
  // was. Dead and dropped entries do not count as present, so a new entry is added.
  const Row rows[] = {
      {kindChosenFile, selOverwrite, 3, false, 103},
      {kindFoundFile, selKept, 3, false, 100},
      {kindFoundFile + kindTagNew, selIgnored, 3, false, 105},
      {kindChosenFile + kindTagNew, selRemove, 3, false, 101},
      {kindChosenFile, selQualified, 3, false, selQualified},
      {kindFoundFolder, selKept, 3, false, selKept},
      {kindChosenFile, selOverwrite, 2, false, selOverwrite},
      {kindDead, selKept, 3, true, selKept},
      {kindDropped, selDropped, 3, true, selDropped},
  };
  for (const Row& r : rows) {
    ResetFileListUnit();
    Add(kindChosenFile, "/other");
    TFileListEntry* old = Add(r.kind, "/x/f", r.selection);
    EXPECT_EQ(AddEntryUnlessPresent(kindFoundFile, "/x/f", r.arg, stSettled, 0, 5), r.added) << int(r.kind);
    EXPECT_EQ(old->Selection, r.after) << int(r.kind);
    EXPECT_EQ(FileListCount(), r.added ? 3u : 2u);
    if (!r.added) {
      // When nothing is added, LastAddedEntry points at the entry that was already there.
      EXPECT_EQ(LastAddedEntry, old);
    }
  }
  // Paths are compared byte for byte.
  EXPECT_TRUE(AddEntryUnlessPresent(kindFoundFile, "/x/F", 3, stSettled, 0, 5));
}

TEST_F(FileListTest, PendingEntriesArePurgedOrSettled) {
  Add(kindFoundFile, "/p1", selQualified, stPending);
  Add(kindFoundFile, "/p2", selQualified, stPendingMapped);
  Add(kindChosenFolder, "/k1/", selQualified, stSettled);
  Add(kindChosenFile, "/p3", selQualified, stPending);
  Add(kindFoundFile, "/k2", selQualified, stAddedFromDisk);
  TFileListEntry* last = Add(kindFoundFile, "/p4", selQualified, stPending);
  // Cursor points at the last entry, which is pending, so the purge has to clear it. Before the
  // purge the root index holds the two chosen entries, /k1/ and /p3.
  FileList.Cursor = last;
  ASSERT_TRUE(BuildRootIndex());
  EXPECT_EQ(RootIndex.size(), 2u);

  // The purge relinks the survivors, moves Tail to the last of them and clears Cursor and
  // LastAddedEntry; the root index loses /p3.
  PurgePendingEntries();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/k1/", "/k2"}));
  EXPECT_EQ(FileList.Tail, Find("/k2"));
  EXPECT_EQ(FileList.Tail->Next, nullptr);
  EXPECT_EQ(FileList.Cursor, nullptr);
  EXPECT_EQ(LastAddedEntry, nullptr);
  ASSERT_EQ(RootIndex.size(), 1u);
  EXPECT_EQ(RootIndex[0], Find("/k1/"));
  // An append after the purge links to the new tail.
  Add(kindChosenFile, "/k3");
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/k1/", "/k2", "/k3"}));

  // A list of pending entries only becomes empty and can be filled again.
  ResetFileListUnit();
  Add(kindFoundFile, "/p1", selQualified, stPending);
  Add(kindFoundFile, "/p2", selQualified, stPending);
  PurgePendingEntries();
  EXPECT_EQ(FileList.Head, nullptr);
  EXPECT_EQ(FileList.Tail, nullptr);
  Add(kindChosenFile, "/n");
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/n"}));

  // ClearPendingItemStates keeps every entry, turning stPending into stSettled and stPendingMapped
  // into stAddedFromDisk; the other states are left unchanged.
  const uint16_t before[] = {stPending, stPendingMapped, stNotWalked, stRelative, stSettled};
  const uint16_t after[] = {stSettled, stAddedFromDisk, stNotWalked, stRelative, stSettled};
  ResetFileListUnit();
  for (uint16_t s : before) Add(kindFoundFile, "/s" + std::to_string(s), selQualified, s);
  ClearPendingItemStates();
  size_t i = 0;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) EXPECT_EQ(e->Status, after[i++]);
}

TEST_F(FileListTest, TotalsCountBySelectionAndBytesOfFilesOnly) {
  Add(kindChosenFolder, "/a/", selQualified, stNotWalked, -1);  // counts, no bytes, lower bound
  Add(kindChosenFolder, "/b/", selIgnored, stNotWalked, -1);
  Add(kindChosenFolder, "/c/", selQualified, stSettled, 500);   // folder bytes are not added
  Add(kindFoundFile, "/c/1", selQualified, stSettled, 300);
  Add(kindFoundFile, "/c/2", selIgnored, stSettled, 200);
  Add(kindFoundFolder, "/c/d/", selIgnoredBelow, stSettled, 0);  // counts as qualified
  Add(kindChosenFile, "/e", selKept, stSettled, 10);
  Add(kindChosenFile, "/f", selRemove, stSettled, 20);
  Add(kindChosenFile, "/g", selOverwrite, stSettled, 40);
  Add(kindChosenFile, "/h", selDecrypt, stSettled, 80);
  Add(kindFoundFolder, "/i/", selQualifiedBelow, stSettled, 0);  // not counted
  Add(kindChosenFile, "/j", 103, stSettled, 1000);               // waiting: not counted
  Add(kindDead, "/k", selQualified, stSettled, 1000);            // dead: not counted
  Add(kindDropped, "/l", selDropped, stSettled, 1000);

  // The returned counts cover unwalked entries by selection (here /a/ qualified and /b/ ignored),
  // while SelectionTotals is filled per selection index.
  const TUnanalysedCounts pending = CountSelectionTotals();
  EXPECT_EQ(pending.Qualified, 1u);
  EXPECT_EQ(pending.Ignored, 1u);
  // Qualified count 4 is /a/, /c/, /c/1 and /c/d/. Ignored count 2 is /b/ and /c/2. Bytes come
  // from files only, so qualified bytes are just /c/1's 300.
  const uint32_t counts[7] = {1, 1, 0, 1, 4, 2, 1};
  const int64_t bytes[7] = {10, 20, 0, 40, 300, 200, 80};
  for (int s = 0; s < 7; ++s) {
    EXPECT_EQ(SelectionTotals.Count[s], counts[s]) << s;
    EXPECT_EQ(SelectionTotals.Bytes[s], bytes[s]) << s;
  }
  // ">" marks a lower bound because a qualified folder is still unwalked; 1536 bytes show as 1.54
  // KB, in units of 1000.
  EXPECT_EQ(TotalsCaption(4, 1536, pending.Qualified > 0), "> 4  (1.54 KB)");
  EXPECT_EQ(TotalsCaption(0, 0, false), "= 0  (0 B)");

  // With no list, counting leaves every slot at zero.
  DisposeFileList();
  CountSelectionTotals();
  for (int s = 0; s < 7; ++s) EXPECT_EQ(SelectionTotals.Count[s] + SelectionTotals.Bytes[s], 0) << s;
}

TEST_F(FileListTest, FolderSizesSumTheCountedFilesBelow) {
  struct Row { uint8_t kind; const char* path; uint8_t selection; int64_t size, expected; };
  // A counted folder's size becomes the sum of the found files below it, at any depth, whose
  // selection is qualified, kept or overwrite. For example, /d/a/ gets 1 + 2 + 8 = 11, and /d/
  // adds /d/ab's 4 for 15. Below means after a separator, so /d/ab is not under /d/a/. An ignored
  // folder keeps its 77. /D/ matches nothing and becomes 0.
  const Row rows[] = {
      {kindChosenFolder, "/d/", selQualified, -1, 1 + 2 + 4 + 8},
      {kindFoundFolder, "/d/a/", selIgnoredBelow, 0, 1 + 2 + 8},
      {kindFoundFile, "/d/a/x", selQualified, 1, 1},
      {kindFoundFile, "/d/a/y", selKept, 2, 2},
      {kindFoundFile, "/d/a/z", selIgnored, 16, 16},       // ignored: not summed
      {kindFoundFile, "/d/ab", selOverwrite, 4, 4},        // beside /d/a/, not below it
      {kindFoundFolder, "/d/a/b/", selQualifiedBelow, 0, 8},
      {kindFoundFile, "/d/a/b/w", selQualified, 8, 8},
      {kindFoundFile, "/d/a/b/v", selRemove, 32, 32},      // removed: not summed
      {kindFoundFolder, "/d/e/", selIgnored, 77, 77},      // ignored folder keeps its size
      {kindFoundFile, "/d/e/u", selIgnored, 64, 64},
      {kindChosenFile, "/d/a/q", selQualified, 128, 128},  // chosen files are not summed
      {kindChosenFolder, "/D/", selQualified, 99, 0},      // case differs: nothing below it
  };
  for (const Row& r : rows) Add(r.kind, r.path, r.selection, stSettled, r.size);
  AccumulateFolderSizes();
  for (const Row& r : rows) EXPECT_EQ(Find(r.path)->Size, r.expected) << r.path;
}

TEST_F(FileListTest, SizesStatedByAnArchiveNeverWrapTheSums) {
  // A damaged or hostile archive can state any size for its entries.
  const int64_t huge = int64_t{1} << 62;
  Add(kindChosenFolder, "/d/", selQualified, stSettled, 0);
  Add(kindFoundFile, "/d/a", selQualified, stSettled, huge);
  Add(kindFoundFile, "/d/b", selQualified, stSettled, huge);
  Add(kindFoundFile, "/d/c", selQualified, stSettled, huge);
  AccumulateFolderSizes();
  // Three files of 2^62 would overflow, so the folder size stops at INT64_MAX.
  EXPECT_EQ(Find("/d/")->Size, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(SaturatingSum(huge, huge), std::numeric_limits<int64_t>::max());
  // A negative addend leaves the sum unchanged, and a negative factor gives 0.
  EXPECT_EQ(SaturatingSum(5, -3), 5);
  EXPECT_EQ(SaturatingProduct(huge, 3), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(SaturatingProduct(-1, 3), 0);
}

TEST_F(FileListTest, RootEntriesGetNumberedRelativeNames) {
  struct Row { uint8_t kind; const char* path; const char* stored; };
  // Each chosen root gets the next number in list order. Entries under a root store ?n plus the
  // path from the root's parent folder: /Data/Mail/ is root 2, so /Data/Mail/in/a.txt stores
  // ?2/Mail/in/a.txt. Entries outside every root, and dead entries, store nothing.
  const Row rows[] = {
      {kindChosenFile, "/x/notes.txt", "?1/notes.txt"},
      {kindChosenFolder, "/Data/Mail/", "?2/Mail/"},
      {kindFoundFolder, "/Data/Mail/in/", "?2/Mail/in/"},
      {kindFoundFile, "/Data/Mail/in/a.txt", "?2/Mail/in/a.txt"},
      {kindFoundFile, "/Data/Mailbox/b", ""},  // not below /Data/Mail/
      {kindDead, "/Data/Mail/old", ""},
  };
  for (const Row& r : rows) Add(r.kind, r.path);
  ASSERT_TRUE(NumberRootEntries());
  for (const Row& r : rows) EXPECT_EQ(Find(r.path)->StoredPath, r.stored) << r.path;

  // The root has no parent folder; a later chosen folder that holds an
  // entry's path names it.
  Add(kindChosenFolder, "/");
  // Numbering again rewrites StoredPath even for entries already numbered, so a.txt moves from ?2
  // to ?3.
  ASSERT_TRUE(NumberRootEntries());
  EXPECT_EQ(Find("/")->StoredPath, "?3/");
  EXPECT_EQ(Find("/Data/Mail/in/a.txt")->StoredPath, "?3/Data/Mail/in/a.txt");
  EXPECT_EQ(Find("/Data/Mailbox/b")->StoredPath, "?3/Data/Mailbox/b");
}

TEST_F(FileListTest, RootIndexFindsTheTopLevelEntryOfAnItem) {
  // FindRootEntry returns the root entry that equals the item or holds it below a separator, so
  // /a/bc is its own root rather than an item under /a/b/.
  Add(kindChosenFolder, "/a/b/");
  Add(kindFoundFile, "/a/b/c");
  Add(kindChosenFile, "/a/bc");
  ASSERT_TRUE(BuildRootIndex());
  EXPECT_EQ(FindRootEntry("/a/b/c"), Find("/a/b/"));
  EXPECT_EQ(FindRootEntry("/a/b/"), Find("/a/b/"));
  EXPECT_EQ(FindRootEntry("/a/bc"), Find("/a/bc"));
  EXPECT_EQ(FindRootEntry("/a/x"), nullptr);
  // After FreeListBlocks the index finds nothing.
  FreeListBlocks();
  EXPECT_EQ(FindRootEntry("/a/b/c"), nullptr);
}

TEST(PathTextTest, NestingComparison) {
  struct Row { const char *a, *b; int result; };
  // ComparePathNesting gives 1 when the first path is a folder holding the second, 2 for the
  // reverse, 0 when they are equal and -1 otherwise. Holding needs a trailing separator and
  // matching case, so /A does not hold /A/x and /A/ does not hold /a/x.
  const Row rows[] = {
      {"/A/", "/A/x", 1},   {"/A/x", "/A/", 2},   {"/A/", "/A/", 0},     {"/A/x", "/A/x", 0},
      {"/A/", "/AB/x", -1}, {"/A", "/A/x", -1},   {"/A/x", "/A", -1},    {"/A/", "/a/x", -1},
      {"/", "/etc/x", 1},   {"", "/x", -1},       {"/a/", "/b/", -1},    {"/A/x", "/A/y", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(ComparePathNesting(r.a, r.b), r.result) << r.a << " " << r.b;
  // SamePathText gives 0 only for identical bytes, and 1 when the case or the length differs.
  EXPECT_EQ(SamePathText("/x/a", "/x/a"), 0);
  EXPECT_EQ(SamePathText("/x/a", "/x/A"), 1);
  EXPECT_EQ(SamePathText("/x/a", "/x/ab"), 1);
}

TEST(PathTextTest, SeparatorSearchAndFullPaths) {
  struct Row { const char* s; size_t pos, back, found; };
  // The search goes back from pos, skips back matches of '/' and returns a 1-based position, or 0
  // when none is left. For example, "/ab/cd/" from 7 with one skip passes index 6 and returns 4
  // for index 3. A pos past the end is clamped, as "/ab" with 99 shows.
  const Row rows[] = {
      {"/ab/cd/", 7, 0, 7}, {"/ab/cd/", 7, 1, 4}, {"/ab/cd/", 3, 0, 1},
      {"/ab/cd/", 1, 1, 0}, {"abc", 3, 0, 0},     {"/ab", 99, 0, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(FindPrevBackslash(r.s, r.pos, r.back), r.found) << r.s << r.pos;
  // Only names starting with '/' are full paths.
  for (const char* s : {"/", "/home/u/a.txt", "/x/"}) EXPECT_TRUE(IsFullPath(s)) << s;
  for (const char* s : {"", "?1/a", "home/u", "C:\\x"}) EXPECT_FALSE(IsFullPath(s)) << s;
  EXPECT_EQ(UpperCaseText("abz/AÄ1"), "ABZ/AÄ1");
}

TEST(FormatCountTest, DecimalUnitsWithDecimalsByMagnitude) {
  struct Row { int64_t bytes; const char* text; };
  // Sizes step in units of 1000, with two decimals below 10, one below 100 and none above, so 9999
  // is 9.999 and prints as 10.00 KB. Values in a unit do not roll over, so 999999999 gives 1000
  // MB, and TB is the largest unit. -1 shows as "--".
  const Row rows[] = {
      {-1, "--"},
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.00 KB"},
      {1536, "1.54 KB"},
      {1005, "1.01 KB"},  // halves round up
      {9999, "10.00 KB"},
      {10000, "10.0 KB"},
      {99949, "99.9 KB"},
      {100000, "100 KB"},
      {999499, "999 KB"},
      {1000000, "1.00 MB"},
      {12345678, "12.3 MB"},
      {999999999, "1000 MB"},
      {1000000000, "1.00 GB"},
      {25500000000, "25.5 GB"},
      {1000000000000, "1.00 TB"},
      {99990000000000, "100.0 TB"},
      {100000000000000, "100 TB"},
      {INT64_MAX, "9223372 TB"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatCount(r.bytes), r.text) << r.bytes;
}

TEST(StateImageTest, FollowsSelectionModeAndLocations) {
  struct Row { uint8_t selection; uint16_t status; uint8_t mode; bool locations; int image; };
  // In mode 2, selKept has no image (-1). selDecrypt and selQualifiedBelow give 3 and 5 in mode 2
  // when locations are stored or the entry is stRelative, and 4 and 6 otherwise. selQualifiedBelow
  // gives 9 in mode 3. The selections 103, selDropped and 2 give 10.
  const Row rows[] = {
      {selKept, 0, 2, false, -1},        {selRemove, 0, 3, true, 7},     {selOverwrite, 0, 3, true, 8},
      {selQualified, 0, 1, false, 0},    {selIgnored, 0, 1, false, 1},   {selIgnoredBelow, 0, 1, false, 2},
      {selDecrypt, 0, 2, true, 3},       {selDecrypt, stRelative, 2, false, 3},
      {selDecrypt, 0, 2, false, 4},      {selQualifiedBelow, 0, 2, true, 5},
      {selQualifiedBelow, stRelative, 2, false, 5},
      {selQualifiedBelow, 0, 2, false, 6},
      {selQualifiedBelow, 0, 3, false, 9},
      {103, 0, 3, true, 10},             {selDropped, 0, 1, false, 10},  {2, 0, 1, false, 10},
  };
  for (const Row& r : rows)
    EXPECT_EQ(StateImageOf(r.selection, r.status, r.mode, r.locations), r.image) << int(r.selection);
}

}  // namespace
