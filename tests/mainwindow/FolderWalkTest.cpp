#include "mainwindow/SelDir_SearchDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/UserInterface.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "tests/platform/LeftOutItems.h"

namespace {

// Progress window stand-in: a click on Cancel arrives when the walk shows the
// chosen folder.
struct TCancelAt : TUserInterface {
  std::string cancelAt;
  std::function<void(const std::string&)> onCaption;  // someone else acts while the walk shows a folder
  int32_t MessageDialog(const std::string&, int32_t buttons, int32_t) override { return NeutralAnswer(buttons); }
  void ProgressShow(const std::string&) override {}
  void ProgressCaption(const std::string& text) override {
    if (text == cancelAt) CancelRequested = true;
    if (onCaption) onCaption(text);
  }
  void ProgressHeading(const std::string&) override {}
  void ProgressBar(int) override {}
  void ProgressClose() override {}
  void ProcessMessages() override {}
};

// R/t: a.txt (10), .hidden (3), sub/b.bin (100), sub/deep/c (1000), empty/,
//      link -> sub, flink -> a.txt, fifo
// R/u: x (5), in/y (6)
struct FolderWalkTest : ::testing::Test {
  TCancelAt ui;
  std::string R, T, U;

  void SetUp() override {
    ResetUserInterfaceState();
    ResetFileListUnit();
    ResetFolderWalk();
    SetUserInterface(&ui);
    char dir[] = "/tmp/qwalkXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    R = dir;
    T = R + "/t";
    U = R + "/u";
    for (const std::string& d : {T, T + "/sub", T + "/sub/deep", T + "/empty", U, U + "/in"})
      ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    File(T + "/a.txt", 10);
    File(T + "/.hidden", 3);
    File(T + "/sub/b.bin", 100);
    File(T + "/sub/deep/c", 1000);
    File(U + "/x", 5);
    File(U + "/in/y", 6);
    ASSERT_EQ(symlink("sub", (T + "/link").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", (T + "/flink").c_str()), 0);
    ASSERT_EQ(mkfifo((T + "/fifo").c_str(), 0644), 0);
  }
  void TearDown() override {
    SetUserInterface(nullptr);
    ResetFileListUnit();
    ResetFolderWalk();
    std::filesystem::remove_all(R);
  }

  static void File(const std::string& path, size_t size) { std::ofstream(path) << std::string(size, 'q'); }

  void Choose(uint8_t kind, const std::string& path, uint8_t selection, uint16_t status, int64_t size) {
    ASSERT_NE(AppendEntry(kind, path, 0, status, 0, size), nullptr);
    LastAddedEntry->Selection = selection;
  }

  // The list as sorted lines "kind selection status size path|stored", with
  // the tree's folder written as T (or U).
  std::vector<std::string> Dump() const {
    auto shorten = [&](std::string s) {
      for (const auto& [from, to] : {std::pair{T, std::string("T")}, std::pair{U, std::string("U")}})
        if (s.starts_with(from)) s = to + s.substr(from.size());
      return s;
    };
    std::vector<std::string> out;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
      char head[64];
      std::snprintf(head, sizeof head, "%d %d %X %lld ", e->Kind, e->Selection, e->Status,
                    static_cast<long long>(e->Size));
      out.push_back(head + shorten(e->Path) + (e->StoredPath.empty() ? "" : "|" + shorten(e->StoredPath)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // UnlistedFolders as "path" + the reason's text.
  static std::vector<std::string> Unlisted() {
    std::vector<std::string> out;
    for (const TFileListEntry* e : UnlistedFolders()) out.push_back(e->Path + std::strerror(e->ListError));
    return out;
  }

  // Every found entry comes after the entry of the folder that holds it.
  static void ExpectParentsFirst() {
    std::vector<std::string> seen;
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
      if (e->Kind == kindFoundFolder || e->Kind == kindFoundFile) {
        std::string parent = e->Path.substr(0, e->Path.size() - 1);
        parent.resize(parent.rfind('/') + 1);
        EXPECT_NE(std::find(seen.begin(), seen.end(), parent), seen.end()) << e->Path;
      }
      seen.push_back(e->Path);
    }
  }
};

TEST_F(FolderWalkTest, ExpandWalksChosenFoldersOnceAndSkipsLinksAndSpecialFiles) {
  Choose(kindChosenFolder, T + "/", selQualified, stNotWalked, -1);
  Choose(kindChosenFolder, "/nonexistent/ignored/", selIgnored, stNotWalked, -1);
  Choose(kindChosenFolder, R + "/gone/", selQualified, stNotWalked, -1);
  Choose(kindChosenFile, U + "/x", selQualified, stSettled, 5);

  EXPECT_EQ(ExpandChosenFolders(), expandDone);
  EXPECT_TRUE(ListMemoryOk);
  EXPECT_EQ(Unlisted(), (std::vector<std::string>{R + "/gone/" + std::strerror(ENOENT)}));
  const std::vector<std::string> expected = {
      "1 4 0 0 " + R + "/gone/",
      "1 4 0 1113 T/",
      "1 5 1 -1 /nonexistent/ignored/",
      "2 4 0 5 U/x",
      "3 4 0 0 T/empty/",
      "3 4 0 1000 T/sub/deep/",
      "3 4 0 1100 T/sub/",
      "4 4 0 10 T/a.txt",
      "4 4 0 100 T/sub/b.bin",
      "4 4 0 1000 T/sub/deep/c",
      "4 4 0 3 T/.hidden",
  };
  EXPECT_EQ(Dump(), expected);
  ExpectParentsFirst();

  EXPECT_EQ(ExpandChosenFolders(), expandDone);
  EXPECT_EQ(Dump(), expected);
}

// What the walk leaves out stays known in the entry of the folder that holds
// it, the top folder included, for the operation that takes the folder.
TEST_F(FolderWalkTest, LinksAndSpecialFilesLeftOutAreCountedInTheFolderThatHoldsThem) {
  const std::vector<TLeftOutItem> made = MakeLeftOutItems(T + "/sub", T + "/a.txt", T + "/empty");
  ASSERT_FALSE(made.empty());
  ASSERT_EQ(symlink("x", (U + "/in/ulink").c_str()), 0);
  Choose(kindChosenFolder, T + "/", selQualified, stNotWalked, -1);
  Choose(kindChosenFolder, U + "/", selIgnored, stNotWalked, -1);
  ASSERT_EQ(ExpandChosenFolders(), expandDone);
  // An ignored folder, walked as the list view walks it: not taken, nothing said.
  TFileListEntry* ignored = FileList.Head->Next;
  FolderScanItem(U, walkExpandIgnored);
  NoteWalkedTop(*ignored);
  ClearPendingItemStates();

  // "path: count: names", the names in listing order, so sorted here.
  const auto leftOut = [] {
    std::vector<std::string> out;
    for (const TFileListEntry* e : FoldersWithLeftOutItems()) {
      std::vector<std::string> named = e->LeftOut->Named;
      std::sort(named.begin(), named.end());
      std::string line = e->Path + ": " + std::to_string(e->LeftOut->Count) + ":";
      for (const std::string& name : named) line += " " + name;
      out.push_back(line);
    }
    return out;
  };
  std::vector<std::string> inSub;
  for (const TLeftOutItem& item : made) inSub.push_back(item.Name + " (" + item.Kind + ")");
  std::sort(inSub.begin(), inSub.end());
  std::vector<std::string> named = leftOut();
  ASSERT_EQ(named.size(), 2u) << testing::PrintToString(named);
  EXPECT_EQ(named[0], T + "/: 3: fifo (FIFO) flink (symbolic link) link (symbolic link)");
  // Counted all; the first three named.
  EXPECT_TRUE(named[1].starts_with(T + "/sub/: " + std::to_string(made.size()) + ":")) << named[1];
  int found = 0;
  for (const std::string& name : inSub) found += named[1].find(name) != std::string::npos;
  EXPECT_EQ(found, 3) << named[1];
  // Nothing was added for them, nothing followed.
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    for (const char* name : {"link", "fifo", "sock", "dev", "flink"})
      EXPECT_FALSE(e->Path.ends_with(std::string("/") + name) || e->Path.ends_with(std::string("/") + name + "/"))
          << e->Path;

  // Walked again once they are gone, the folders hold nothing left out.
  for (const TLeftOutItem& item : made) ASSERT_EQ(unlink((T + "/sub/" + item.Name).c_str()), 0);
  for (const char* name : {"/link", "/flink", "/fifo"}) ASSERT_EQ(unlink((T + name).c_str()), 0);
  ResetFileListUnit();
  Choose(kindChosenFolder, T + "/", selQualified, stNotWalked, -1);
  ASSERT_EQ(ExpandChosenFolders(), expandDone);
  EXPECT_EQ(leftOut(), std::vector<std::string>{});
}

TEST_F(FolderWalkTest, CancelKeepsEarlierFoldersAndEmptiesTheInterruptedOne) {
  Choose(kindChosenFolder, U + "/", selQualified, stNotWalked, -1);
  Choose(kindChosenFolder, T + "/", selQualified, stNotWalked, -1);
  ui.cancelAt = T + "/sub/deep";  // by then entries of T are in the list

  EXPECT_EQ(ExpandChosenFolders(), expandCancelled);
  EXPECT_EQ(Dump(), (std::vector<std::string>{
                        "1 4 0 11 U/",
                        "1 4 1 -1 T/",
                        "3 4 0 6 U/in/",
                        "4 4 0 5 U/x",
                        "4 4 0 6 U/in/y",
                    }));

  // The next operation walks the interrupted folder again.
  ResetUserInterfaceState();
  ui.cancelAt.clear();
  EXPECT_EQ(ExpandChosenFolders(), expandDone);
  EXPECT_EQ(FileListCount(), 5u + 7u);
}

TEST_F(FolderWalkTest, ModesStoreFoundItemsTheirOwnWay) {
  struct TPre { uint8_t kind; std::string path; uint8_t selection; int64_t size; };
  struct Row {
    int mode;
    std::vector<TPre> pre;
    std::string lastNew, mapped, real;
    std::vector<std::string> expected;
  };
  // Each walk lists T/sub (b.bin 100, deep/c 1000).
  const std::string t = T, s = T + "/sub";
  const std::vector<Row> rows = {
      // Chooser: duplicate check where the path is not below LastNewFolder
      // (here a folder elsewhere whose text occurs in the paths); the new
      // folder deep/ becomes LastNewFolder and its file is appended.
      {walkChooser,
       {{kindFoundFolder, s + "/", selQualified, 0}, {kindFoundFile, s + "/b.bin", selIgnored, 100}},
       "/sub/", "", "",
       {"3 4 0 0 T/sub/", "3 4 FFFE 1000 T/sub/deep/", "4 105 0 100 T/sub/b.bin",
        "4 4 FFFE 1000 T/sub/deep/c"}},
      // Entering an ignored chosen folder: its content is ignored too.
      {walkExpandIgnored, {}, "", "", "",
       {"3 5 FFFE 1000 T/sub/deep/", "4 5 FFFE 100 T/sub/b.bin", "4 5 FFFE 1000 T/sub/deep/c"}},
      // Update with locations: archive items are found, not added again.
      {walkUpdate,
       {{kindFoundFile, s + "/b.bin", selKept, 7}, {kindFoundFolder, s + "/deep/", selQualifiedBelow, 5}},
       "", "", "",
       {"3 9 0 1000 T/sub/deep/", "4 100 0 7 T/sub/b.bin", "4 4 FFFE 1000 T/sub/deep/c"}},
      // Update under another name: mapped names, real paths kept aside.
      {walkMapped, {{kindFoundFile, "?7/sub/b.bin", selKept, 7}}, "", "?7/", t + "/",
       {"3 4 FFF4 1000 ?7/sub/deep/|T/sub/deep/", "4 100 A 7 ?7/sub/b.bin|T/sub/b.bin",
        "4 4 FFF4 1000 ?7/sub/deep/c|T/sub/deep/c"}},
  };
  for (const Row& r : rows) {
    ResetFileListUnit();
    ResetFolderWalk();
    for (const TPre& p : r.pre) Choose(p.kind, p.path, p.selection, stSettled, p.size);
    LastNewFolder = r.lastNew;
    MappedPrefix = r.mapped;
    RealPrefix = r.real;
    EXPECT_EQ(FolderScanItem(s, r.mode), 1100) << r.mode;
    EXPECT_EQ(Dump(), r.expected) << r.mode;
    if (r.mode == walkChooser) {
      EXPECT_EQ(LastNewFolder, s + "/deep/");
    }
  }
}

TEST_F(FolderWalkTest, EntriesKeepTheIdentityTheWalkSawAndAFolderSwappedMeanwhileIsNotEntered) {
  // While the walk is in T/sub (after T/sub/deep was listed there), someone
  // who can write T puts a link to a folder elsewhere in place of sub.
  ASSERT_EQ(mkdir((R + "/else").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((R + "/else/deep").c_str(), 0755), 0);
  File(R + "/else/deep/z", 7);
  struct Seen {
    uint64_t device = 0, inode = 0;
  };
  std::map<std::string, Seen> before;
  for (const std::string& path : {T + "/", T + "/a.txt", T + "/sub/", T + "/sub/b.bin", T + "/sub/deep/"}) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    before[path] = {st.st_dev, st.st_ino};
  }
  ui.onCaption = [&](const std::string& folder) {
    if (folder != T + "/sub/deep") return;
    ASSERT_EQ(rename((T + "/sub").c_str(), (T + "/sub.orig").c_str()), 0);
    ASSERT_EQ(symlink((R + "/else").c_str(), (T + "/sub").c_str()), 0);
  };
  Choose(kindChosenFolder, T + "/", selQualified, stNotWalked, -1);

  EXPECT_EQ(ExpandChosenFolders(), expandDone);
  EXPECT_EQ(Unlisted(), (std::vector<std::string>{T + "/sub/deep/" + std::strerror(ESTALE)}));
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    EXPECT_EQ(e->Path.find("/z"), std::string::npos) << e->Path;
    if (!before.count(e->Path)) continue;
    EXPECT_EQ(e->Device, before[e->Path].device) << e->Path;
    EXPECT_EQ(e->Inode, before[e->Path].inode) << e->Path;
    before.erase(e->Path);
  }
  EXPECT_TRUE(before.empty());
}

TEST_F(FolderWalkTest, AFolderThatCannotBeListedStaysEmptyWithItsReasonWhoeverWalksIt) {
  struct Row {
    const char* what;
    TFileCall call;
    std::string at;  // the name the call fails at
    int error;
    int mode;        // 0: ExpandChosenFolders over T; else FolderScanItem of T in that mode
    std::vector<std::string> unlisted;
    int64_t total;   // T's size
    size_t entries;  // in the list, T's own included
  };
  const std::string denied = std::strerror(EACCES);
  const std::vector<Row> rows = {
      {"a folder below", TFileCall::ListFolder, T + "/sub", EACCES, 0, {T + "/sub/" + denied}, 13, 5},
      {"an item in it", TFileCall::ListItem, T + "/sub/b.bin", EACCES, 0, {T + "/sub/" + denied}, 13, 5},
      {"a vanished item", TFileCall::ListItem, T + "/sub/b.bin", ENOENT, 0, {}, 1013, 7},
      {"the chosen folder", TFileCall::ListFolder, T, EACCES, 0, {T + "/" + denied}, 0, 1},
      {"in the chooser", TFileCall::ListFolder, T, EACCES, walkChooser, {T + "/" + denied}, 0, 1},
      {"ignored", TFileCall::ListFolder, T + "/sub", EACCES, walkExpandIgnored, {}, 13, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResetFileListUnit();
    ResetFolderWalk();
    SetFileFaultHook([&](TFileCall call, const std::string& name) { return call == r.call && name == r.at ? r.error : 0; });
    TFileListEntry* top = AppendEntry(kindChosenFolder, T + "/", 0, stNotWalked, 0, -1);
    top->Selection = r.mode == walkExpandIgnored ? selIgnored : selQualified;
    if (r.mode == 0) {
      EXPECT_EQ(ExpandChosenFolders(), expandDone);
    } else {
      top->Size = FolderScanItem(T, r.mode);
      NoteWalkedTop(*top);
      ClearPendingItemStates();
    }
    SetFileFaultHook(nullptr);
    EXPECT_EQ(Unlisted(), r.unlisted);
    EXPECT_EQ(top->Size, r.total);
    EXPECT_EQ(FileListCount(), r.entries);

    // Listed by a later walk, it counts as listed.
    if (r.mode == walkChooser) {
      top->Size = FolderScanItem(T, r.mode);
      NoteWalkedTop(*top);
      EXPECT_TRUE(Unlisted().empty());
    }
  }
}

TEST_F(FolderWalkTest, AllocationFailureUnwindsTheWalk) {
  Choose(kindChosenFolder, T + "/", selQualified, stNotWalked, -1);
  ListAllocationsLeft = 2;
  EXPECT_EQ(ExpandChosenFolders(), expandNoMemory);
  EXPECT_FALSE(ListMemoryOk);
  EXPECT_EQ(FileListCount(), 3u);
  EXPECT_EQ(FileList.Head->Status, stNotWalked);
}

}  // namespace
