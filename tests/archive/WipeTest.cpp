/*
 * Tests for the wipe unit, driven through WipeSelectedItems, WipeFileContent, WipeFile, WipeFolder
 * and ConfirmWipeSelected. The WipeTest fixture installs wipe hooks that record every block
 * written, per path and round, and every rename. Each test builds files and folders in a temporary
 * folder, appends file-list entries, queues the answers the scripted interface gives to questions,
 * and can make chosen file calls fail through SetFileFaultHook. It then checks what is left on
 * disk, what the hooks saw and the exact message texts. Tests that loop over rows reset the shared
 * file list with ResetFileListUnit and clear the recorded messages, writes and renames first,
 * because these persist across rows.
 */
#include "archive/Wipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "archive/FileOperation.h"
#include "engine/QelmCipher.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/RandomName.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "dialogs/ScriptedInterface.h"
#include "tests/archive/FileOpsState.h"
#include "tests/platform/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct WipeTest : ::testing::Test {
  TFileOpsState state;
  TTempFolder dir;
  // Answers the wipe's questions from the queue filled by Answer, and records every message so
  // MessageTexts can be compared with the expected list.
  TScriptedInterface ui;
  // Per path, the data written in each round, as the file held it right after.
  std::map<std::string, std::map<uint32_t, Bytes>> written;
  // Each rename the Renamed hook reports, in call order, as (old path, new path); tests follow a
  // file through its random names by chaining these pairs.
  std::vector<std::pair<std::string, std::string>> renames;

  // The Written hook checks two things for every block. The block is already in the file when the
  // hook runs, read back at the same offset. Blocks of one round arrive in order with no gap: each
  // offset equals the bytes recorded so far. Example: a file of BlockSize + 7 bytes reports offset
  // 0 with BlockSize bytes, then offset BlockSize with 7 bytes.
  void SetUp() override {
    SetWipeHooks({[this](const std::string& path, uint32_t round, int64_t offset, const uint8_t* data, uint32_t n) {
                    TFile f = OpenFile(path, ofRead);
                    Bytes onDisk(n);
                    ASSERT_TRUE(ReadExactlyAt(f, onDisk.data(), n, offset));
                    ASSERT_EQ(onDisk, Bytes(data, data + n)) << "block not in the file when the hook ran";
                    // operator[] creates the path's and the round's entries on first use, so the
                    // first block of a round must come at offset 0.
                    Bytes& all = written[path][round];
                    ASSERT_EQ(int64_t(all.size()), offset);
                    all.insert(all.end(), data, data + n);
                  },
                  [this](const std::string& from, const std::string& to) { renames.emplace_back(from, to); }});
  }
  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir / name;
    TTempFolder::Write(path, content);
    return path;
  }
  // Adds a file-list entry whose size column is the file's current size. A path that does not
  // exist on disk gives a negative FileSizeOf, and the entry then records 0.
  TFileListEntry* Add(uint8_t kind, const std::string& path, uint8_t selection = selQualified,
                      uint16_t status = stSettled) {
    TFileListEntry* e = AppendEntry(kind, path, 2, status, 0, FileSizeOf(path) < 0 ? 0 : FileSizeOf(path));
    e->Selection = selection;
    return e;
  }
};

TEST_F(WipeTest, EveryRoundWritesFreshKeystreamOverTheWholeFileThenRenamesAndDeletes) {
  // One byte more than a block would already need a second block; seven makes the second block
  // partial.
  const std::string original(BlockSize + 7, 'x');  // two blocks
  const std::string path = Make("secret.txt", original);
  Add(kindChosenFile, path);

  // With three rounds, the hooks must see three full passes and three renames; passing true also
  // asks for the closing report checked at the end.
  ASSERT_EQ(WipeSelectedItems(3, true), wsDone);

  // Each round covers every byte, differs from the original and differs from every other round, so
  // no round reuses a keystream.
  ASSERT_EQ(written[path].size(), 3u);
  std::set<Bytes> rounds;
  for (auto& [round, data] : written[path]) {
    EXPECT_EQ(data.size(), original.size()) << round;
    EXPECT_NE(data, Bytes(original.begin(), original.end())) << round;
    rounds.insert(data);
  }
  EXPECT_EQ(rounds.size(), 3u) << "a round repeated another";

  // One rename per round. The first starts from the original path, and each later one starts from
  // the name the previous one gave. Every name stays in the same folder, keeps the original's
  // length and uses only RandomNameAlphabet.
  ASSERT_EQ(renames.size(), 3u);
  EXPECT_EQ(renames[0].first, path);
  for (size_t i = 0; i < renames.size(); ++i) {
    const std::string name = NameOfPath(renames[i].second);
    EXPECT_EQ(FolderOfPath(renames[i].second), dir.Path());
    EXPECT_EQ(name.size(), std::string("secret.txt").size());
    EXPECT_EQ(name.find_first_not_of(RandomNameAlphabet), std::string::npos) << name;
    if (i > 0) {
      EXPECT_EQ(renames[i].first, renames[i - 1].second);
    }
  }
  // Deletion happens under the last random name, so neither that name nor the original remains.
  EXPECT_FALSE(FileExists(renames.back().second));
  EXPECT_EQ(FileList.Head->Kind, kindDropped);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Wiping files with 3 rounds finished successfully"});
}

// The recorded size comes from the entry and the actual size from the file on disk; whichever is
// larger is written.
TEST_F(WipeTest, OverwritesTheLargerOfRecordedAndActualSize) {
  struct Row {
    int64_t recorded;
    size_t actual;
  };
  // Rows: recorded 10, actual 100 overwrites 100 bytes; recorded 100, actual 10 grows the file to
  // 100 bytes; 0 and 0 writes nothing and still drops the entry.
  for (const Row& r : {Row{10, 100}, Row{100, 10}, Row{0, 0}}) {
    const std::string path = Make("f", std::string(r.actual, 'x'));
    TFileListEntry entry;
    entry.Kind = kindChosenFile;
    entry.Selection = selQualified;
    entry.Path = path;
    entry.Size = r.recorded;
    written.clear();
    ASSERT_EQ(WipeFileContent(entry, 1), wcDone);
    const int64_t expected = std::max<int64_t>(r.recorded, r.actual);
    EXPECT_EQ(FileSizeOf(path), expected);
    EXPECT_EQ(int64_t(written[path][1].size()), expected);
    EXPECT_EQ(entry.Kind, kindDropped);
    // WipeFileContent only overwrites and leaves the file at its path, so the next row's "f"
    // starts fresh only after this delete.
    DeleteFile(path);
  }
}

TEST_F(WipeTest, OneCharacterNameNeverReplacesANeighbour) {
  // Most one-character names are taken, so random names often collide.
  std::map<std::string, std::string> neighbours;
  // Takes every alphabet character except the last eight as one-character neighbours, so most
  // random one-character names the wipe draws are already taken.
  for (size_t i = 0; i + 8 < RandomNameAlphabetSize; ++i) {
    const std::string name(1, RandomNameAlphabet[i]);
    neighbours[name] = "n" + name;
    Make(name, neighbours[name]);
  }
  const std::string path = Make("~", "wipe me");
  Add(kindChosenFile, path);

  // Twenty rounds make repeated collisions almost certain. The wipe must draw again rather than
  // rename over an existing name.
  ASSERT_EQ(WipeSelectedItems(20, true), wsDone);

  EXPECT_EQ(renames.size(), 20u);
  for (auto& [from, to] : renames) EXPECT_EQ(NameOfPath(to).size(), 1u);
  // Every neighbour keeps its own content, and the folder holds only the neighbours afterwards:
  // the wiped file is gone and nothing extra was added.
  for (auto& [name, content] : neighbours) EXPECT_EQ(TTempFolder::Read(dir / name), content) << name;
  TFolderListing listing;
  ASSERT_EQ(ListFolder(dir.Path(), listing), 0);
  EXPECT_EQ(listing.Items.size(), neighbours.size());
}

TEST_F(WipeTest, SymbolicLinkIsNeverWrittenThrough) {
  const std::string target = Make("target", "keep this");
  struct Row {
    int32_t rounds;
    bool linkRemains;
    int result;
    std::vector<std::string> messages;
  };
  const std::string link = dir / "link";
  // The open of the link is refused with the ELOOP reason, so the target is never written through
  // the link.
  const std::string refused = "No access in opening file " + link + ReasonText(ELOOP) +
                              ". The file was not wiped and not deleted. Abort wiping this file?";
  // With two rounds, the first refusal is answered Retry and fails again; the second is answered
  // Yes, which aborts that file. The link stays and the run reports problems. With zero rounds,
  // only the link's name is deleted.
  const std::vector<Row> rows = {
      {2, true, wsProblems, {refused, refused, "Wiping files proceeded with errors but was finished"}},
      {0, false, wsDone, {"Deleting files finished successfully"}},  // the link goes, not what it points to
  };
  for (const Row& r : rows) {
    ResetFileListUnit();
    ui.Messages.clear();
    // The link target is relative, so it resolves to the "target" file next to the link.
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    Add(kindChosenFile, link);
    ui.Answer({mbRetry, mbYes});
    ASSERT_EQ(WipeSelectedItems(r.rounds, true), r.result);
    EXPECT_EQ(TTempFolder::Read(target), "keep this");
    EXPECT_EQ(FileExists(link), r.linkRemains);
    EXPECT_EQ(ui.MessageTexts(), r.messages) << r.rounds;
    DeleteFile(link);
    // The zero-round row asks no question, so answers left over from it are dropped before the
    // next row.
    ui.Answers.clear();
  }
}

TEST_F(WipeTest, ChosenFolderGoesWithItsEmptiedSubfoldersAndAFolderWithAnUnselectedFileStays) {
  for (const char* d : {"c", "c/sub", "c/sub/deep", "c/empty", "k"}) ASSERT_TRUE(CreateFolder(dir / d));
  Make("c/sub/deep/a", "aaa");
  Make("c/b", "b");
  const std::string kept = Make("k/keep", "k");
  const std::string ro = Make("k/ro", "r");
  // A read-only file among the found files; the wipe still has to overwrite and remove it.
  chmod(ro.c_str(), 0444);
  // c is chosen but not walked yet; k was walked and one file of it ignored.
  AppendEntry(kindChosenFolder, dir / "c/", 2, stNotWalked, 0, -1);
  Add(kindChosenFolder, dir / "k/");
  Add(kindFoundFile, kept, selIgnored);
  Add(kindFoundFile, ro);

  ASSERT_EQ(WipeSelectedItems(1, true), wsDone);

  EXPECT_FALSE(FileExists(dir / "c"));
  EXPECT_TRUE(FileExists(kept));
  EXPECT_FALSE(FileExists(ro));  // read-only only delays it
  TFolderListing listing;
  ASSERT_EQ(ListFolder(dir.Path(), listing), 0);
  ASSERT_EQ(listing.Items.size(), 1u);
  EXPECT_EQ(listing.Items[0].Name, "k");
  // Every removed folder had its name wiped first.
  EXPECT_EQ(renames.size(), 4u + 2u + 1u);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Wiping files with 1 round finished successfully"});
}

TEST_F(WipeTest, ZeroRoundsDeletesWithoutWriting) {
  const std::string ro = Make("ro", "content");
  // With zero rounds, a read-only file is deleted without being made writable for writes; neither
  // hook fires.
  chmod(ro.c_str(), 0444);
  const std::string empty = Make("empty", "");
  Add(kindChosenFile, ro);
  Add(kindChosenFile, empty);
  ASSERT_EQ(WipeSelectedItems(0, true), wsDone);
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(renames.empty());
  EXPECT_FALSE(FileExists(ro));
  EXPECT_FALSE(FileExists(empty));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Deleting files finished successfully"});
}

TEST_F(WipeTest, EmptyFileIsRenamedAndDeletedWithoutWrites) {
  const std::string path = Make("empty", "");
  Add(kindChosenFile, path);
  // False turns off the closing report: the run ends with no message. The empty file still gets
  // one random name per round and no writes.
  ASSERT_EQ(WipeSelectedItems(2, false), wsDone);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(renames.size(), 2u);
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(ui.Messages.empty());  // no report without the setting
}

TEST_F(WipeTest, BreakWhileOverwritingLeavesTheFileUnderItsName) {
  // One byte past a block, so the overwrite needs a second block and progress moves past zero
  // before it ends.
  const std::string path = Make("big", std::string(BlockSize + 1, 'x'));
  Add(kindChosenFile, path);
  // The cancel flag is raised again on every message pump once progress has started. Taking the
  // cancel back with No therefore leads to a second question, which is answered Break.
  ui.OnProcessMessages = [] {
    if (ProgressPos > 0) CancelRequested = true;
  };
  ui.Answer({mbNo, mbBreak});  // the first cancel is taken back
  ASSERT_EQ(WipeSelectedItems(1, true), wsProblems);
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(renames.empty());
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Abort operation?", "Abort operation?",
                                                          "Wiping files aborted on file " + path +
                                                              ". The file could be partially wiped and can still exist"}));
  // The aborted file keeps its entry as a chosen file, while a finished file would be dropped.
  EXPECT_EQ(FileList.Head->Kind, kindChosenFile);
}

TEST_F(WipeTest, AfterOperationModeTakesOnlyProcessedFiles) {
  const std::string done = Make("done", "d");
  const std::string other = Make("other", "o");
  const std::string stored = Make("stored", "s");
  Add(kindChosenFile, done, selQualified, stProcessed);
  Add(kindChosenFile, other, selQualified, stSettled);
  // An entry whose list path does not exist on disk and whose data sits at StoredPath; with this
  // selection and status, WipeFile must remove StoredPath.
  TFileListEntry* e = Add(kindChosenFile, "?1/stored", selOverwrite, stAddedWritten);
  e->StoredPath = stored;
  // In after-operation mode, only entries marked processed are taken: done is removed, other
  // stays, and 0 means no problem bits were returned.
  EXPECT_EQ(WipeFile(false, 0), 0);
  EXPECT_FALSE(FileExists(done));
  EXPECT_TRUE(FileExists(other));
  EXPECT_FALSE(FileExists(stored));
}

TEST_F(WipeTest, EveryFailedRemovalOrRenameIsAProblemOfTheRun) {
  // Each step made to fail for the whole run; the file may then stay, under
  // its own or a random name, and the run must not count as clean.
  struct Row {
    const char* what;
    int32_t rounds;
    TFileCall call;
    int error;
    std::string message;  // the first question, up to the path
  };
  // Each row makes one kind of call fail for the whole run. The file may then stay under its own
  // name or under a random one, and the run must still end with problems.
  const std::vector<Row> rows = {
      {"unlink after wiping", 2, TFileCall::Delete, EIO, "No access in logical deleting of file "},
      {"every rename", 2, TFileCall::Rename, EXDEV, "No access in wiping the name of file "},
      {"sync of the new name", 1, TFileCall::SyncFolder, EIO, "No access in wiping the name of file "},
      {"unlink without wiping", 0, TFileCall::Delete, EPERM, "No access in logical deleting of file "},
      {"making it writable", 1, TFileCall::Chmod, EPERM, "No access in setting attributes of file "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResetFileListUnit();
    ui.Messages.clear();
    written.clear();
    const std::string path = Make("last.txt", "the last source");
    ::chmod(path.c_str(), 0444);
    Add(kindChosenFile, path);
    SetFileFaultHook([&](TFileCall call, const std::string&) { return call == r.call ? r.error : 0; });
    // Two Yes to all answers cover the question per failing call and any follow-up; only the first
    // and the last message are checked.
    ui.Answer({mbYesToAll, mbYesToAll});
    EXPECT_EQ(WipeSelectedItems(r.rounds, true), wsProblems);
    SetFileFaultHook(nullptr);
    ASSERT_GE(ui.Messages.size(), 2u);
    EXPECT_TRUE(ui.Messages[0].Text.starts_with(r.message + path + " (" + std::strerror(r.error) + ")"))
        << ui.Messages[0].Text;
    EXPECT_EQ(ui.Messages.back().Text, std::string(r.rounds ? "Wiping" : "Deleting") +
                                           " files proceeded with errors but was finished");
    // Removes whatever name the file was left under, random or not, so the next row's Make finds
    // an empty folder.
    for (const std::string& name : NamesIn(dir.Path())) DeleteFile(dir / name);
  }
}

TEST_F(WipeTest, AFileSwappedInUnderTheNameIsNeitherRenamedNorDeleted) {
  const std::string path = Make("wiped", "wipe me");
  const std::string victim = Make("victim", "someone else's file");
  Add(kindChosenFile, path);
  // These hooks replace the fixture's, so nothing is recorded in written here, and only renames
  // are logged.
  TWipeHooks hooks;
  hooks.Written = [&](const std::string&, uint32_t round, int64_t, const uint8_t*, uint32_t) {
    // Someone who can write to the folder swaps the entry once it is overwritten.
    if (round == 2) ::rename(victim.c_str(), path.c_str());
  };
  hooks.Renamed = [&](const std::string& from, const std::string& to) { renames.emplace_back(from, to); };
  // After round 2 the file under the path is no longer the one that was opened. The wipe must
  // notice and refuse both the rename and the delete, giving the ESTALE reason. The third message
  // is the run's summary.
  SetWipeHooks(hooks);
  ui.Answer({mbYes, mbYes});
  EXPECT_EQ(WipeSelectedItems(2, true), wsProblems);
  EXPECT_TRUE(renames.empty());
  // The swapped-in file keeps its content under the path, untouched by the wipe.
  EXPECT_EQ(TTempFolder::Read(path), "someone else's file");
  const std::string stale = ReasonText(ESTALE);
  const auto texts = ui.MessageTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(texts[0].starts_with("No access in wiping the name of file " + path + stale)) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("No access in logical deleting of file " + path + stale)) << texts[1];
}

TEST_F(WipeTest, FoldersAreSyncedOncePerStepAndEveryStepOfAFileWaitsForTheSyncOfTheOneBefore) {
  // Four files in each of three folders. Every step that changes a folder
  // (a name round, the removals) is followed by one sync of that folder,
  // however many files it touched, and a file's next step comes only after
  // that sync.
  for (const int32_t rounds : {0, 2}) {
    SCOPED_TRACE(rounds);
    ResetFileListUnit();
    renames.clear();
    std::vector<std::string> folders, files;
    for (const char* f : {"a", "b", "c"}) {
      // Folder names carry the round count, so the two passes of the loop never share a folder.
      const std::string folder = dir / (std::string(f) + std::to_string(rounds));
      ASSERT_TRUE(CreateFolder(folder));
      folders.push_back(folder);
      for (int i = 0; i < 4; ++i) {
        files.push_back(folder + "/f" + std::to_string(i));
        TTempFolder::Write(files.back(), "content " + files.back());
        Add(kindChosenFile, files.back());
      }
    }
    // The events as they happen: a sync names its folder, a rename or a
    // removal the file's current path.
    std::vector<std::pair<char, std::string>> events;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      // The sync call gets the folder with a trailing separator; dropping the last character makes
      // it equal to FolderOfPath.
      if (call == TFileCall::SyncFolder) events.emplace_back('s', name.substr(0, name.size() - 1));
      if (call == TFileCall::Delete) events.emplace_back('d', name);
      return 0;
    });
    TWipeHooks hooks;
    hooks.Renamed = [&](const std::string& from, const std::string& to) {
      renames.emplace_back(from, to);
      events.emplace_back('r', from);
    };
    SetWipeHooks(hooks);
    MakeInitVector();
    EXPECT_EQ(WipeFile(true, uint32_t(rounds)), 0);
    SetFileFaultHook(nullptr);

    for (const std::string& folder : folders) {
      EXPECT_TRUE(NamesIn(folder).empty()) << folder;
      // One sync per step that changes the folder: rounds name steps plus one removal step.
      // Example: two rounds give 3 syncs per folder, even though each step touched four files.
      const auto syncs = std::count(events.begin(), events.end(), std::make_pair('s', folder));
      EXPECT_EQ(syncs, rounds + 1) << folder;
    }
    // One rename per file per round: 12 files × 2 rounds = 24, or none with zero rounds.
    EXPECT_EQ(renames.size(), files.size() * size_t(rounds));
    // Follow each file through its names: between two of its steps, and
    // after its removal, its folder is synced.
    for (const std::string& file : files) {
      const std::string folder = FolderOfPath(file);
      std::string current = file;
      size_t steps = 0, renamed = 0;
      bool waitsForSync = false;
      for (const auto& [kind, name] : events) {
        if (kind == 's') {
          if (name == folder) waitsForSync = false;
          continue;
        }
        // renamed counts every rename event in order, so it stays the index into renames whether
        // or not the event belongs to this file.
        const size_t rename = kind == 'r' ? renamed++ : 0;
        if (name != current) continue;
        // A step on this file while its previous step is still waiting for a sync of its folder
        // breaks the ordering rule.
        EXPECT_FALSE(waitsForSync) << file << ": step " << steps << " before its folder was synced";
        ++steps;
        waitsForSync = true;
        // After a rename, the file is followed under its new name.
        if (kind == 'r') current = renames[rename].second;
      }
      // Each file has rounds renames plus one removal, and the last step must also be followed by
      // a sync.
      EXPECT_EQ(steps, size_t(rounds) + 1) << file;
      EXPECT_FALSE(waitsForSync) << file << ": removed but its folder not synced";
    }
  }
}

TEST_F(WipeTest, AFolderWhoseSyncFailsAfterRemovalsIsNamedAndMakesTheRunFail) {
  for (const int32_t rounds : {0, 1}) {
    SCOPED_TRACE(rounds);
    ResetFileListUnit();
    ui.Messages.clear();
    const std::string good = dir / ("good" + std::to_string(rounds));
    const std::string bad = dir / ("bad" + std::to_string(rounds));
    for (const std::string& folder : {good, bad}) {
      ASSERT_TRUE(CreateFolder(folder));
      for (const char* name : {"x", "y"}) {
        TTempFolder::Write(folder + "/" + name, name);
        Add(kindChosenFile, folder + "/" + name);
      }
    }
    // The name rounds' syncs work; the sync after the removals fails.
    bool removing = false;
    // Before any removal, syncs of both folders succeed. From the first Delete on, only the sync
    // of bad fails, and the fault matches bad with its trailing separator.
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Delete) removing = true;
      return removing && call == TFileCall::SyncFolder && name == bad + "/" ? EIO : 0;
    });
    // The single question about bad is answered Yes; both folders still end empty, since the
    // removals happened and only their sync failed.
    ui.Answer({mbYes});
    EXPECT_EQ(WipeSelectedItems(rounds, true), wsProblems);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "No access in logical deleting of files in folder " + bad + " (" + std::strerror(EIO) +
                      "). The files are deleted, but their deletion could still be lost. Abort further attempts to "
                      "delete them?",
                  std::string(rounds ? "Wiping" : "Deleting") + " files proceeded with errors but was finished"}));
    EXPECT_TRUE(NamesIn(good).empty());
    EXPECT_TRUE(NamesIn(bad).empty());
  }
}

TEST_F(WipeTest, BreakOnALaterFileStillFinishesTheFilesWipedBeforeIt) {
  const std::string first = Make("first", "wiped before the break");
  const std::string second = Make("second", std::string(BlockSize + 1, 'x'));
  Add(kindChosenFile, first);
  Add(kindChosenFile, second);
  TWipeHooks hooks;
  // The break is raised while the second file is written, after the first file has been
  // overwritten in both rounds.
  hooks.Written = [&](const std::string& path, uint32_t, int64_t, const uint8_t*, uint32_t) {
    if (path == second) CancelRequested = true;
  };
  hooks.Renamed = [&](const std::string& from, const std::string& to) { renames.emplace_back(from, to); };
  SetWipeHooks(hooks);
  ui.Answer({mbBreak});
  EXPECT_EQ(WipeSelectedItems(2, true), wsProblems);
  // The first file still gets both its names and its removal after the break; only the second
  // stays under its own name.
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"second"});
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0].first, first);
  EXPECT_EQ(FileList.Head->Kind, kindDropped);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{
                "Abort operation?",
                "Wiping files aborted on file " + second + ". The file could be partially wiped and can still exist"}));
}

TEST_F(WipeTest, ALinkSwappedInForAFolderBetweenTheWalkAndTheWipeLeadsNowhere) {
  // TOP/q and TOP/r each hold c/target.txt and an empty folder c/e; once the
  // wipe has begun on one of them, someone who can write TOP puts a link to
  // a folder elsewhere (with the same names) in place of the other.
  struct Row {
    const char* what;
    int32_t rounds;
    bool afterOperation;
  };
  for (const Row& r : {Row{"wipe", 2, false}, Row{"delete", 0, false}, Row{"wipe after an operation", 1, true}}) {
    SCOPED_TRACE(r.what);
    ResetFileListUnit();
    ui.Messages.clear();
    // Each row has its own folder, named after the row, with a folder "elsewhere" that has the
    // same inner layout.
    const std::string top = dir / r.what, elsewhere = dir / (std::string(r.what) + "-elsewhere");
    for (const std::string& f : {top, top + "/q", top + "/q/c", top + "/q/c/e", top + "/r", top + "/r/c", top + "/r/c/e",
                                 elsewhere, elsewhere + "/c", elsewhere + "/c/e"})
      ASSERT_TRUE(CreateFolder(f));
    for (const std::string& f : {top + "/q", top + "/r", elsewhere}) TTempFolder::Write(f + "/c/target.txt", f);
    AppendEntry(kindChosenFolder, top + "/", 2, stNotWalked, 0, -1);
    // The walk happens now, before the swap, so the list holds paths through the real folder that
    // is later replaced.
    ASSERT_EQ(ExpandChosenFolders(), expandDone);
    std::string other;
    auto swapOther = [&](const std::string& path) {
      // Swaps only once, and only for the first write or delete under top.
      if (!other.empty() || !path.starts_with(top + "/")) return;
      // The sibling the wipe is not working on is replaced: work under q swaps r, and anything
      // else swaps q.
      other = path.starts_with(top + "/q/") ? "r" : "q";
      ASSERT_EQ(::rename((top + "/" + other).c_str(), (top + "/" + other + ".orig").c_str()), 0);
      ASSERT_EQ(::symlink(elsewhere.c_str(), (top + "/" + other).c_str()), 0);
    };
    SetWipeHooks({[&](const std::string& path, uint32_t, int64_t, const uint8_t*, uint32_t) { swapOther(path); }, {}});
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Delete) swapOther(name);
      return 0;
    });
    // The file, the folder below the link, and the link itself, which cannot be listed as a folder.
    ui.Answer({mbYesToAll, mbYesToAll, mbYesToAll});
    if (r.afterOperation) {
      for (TFileListEntry* e = FileList.Head; e; e = e->Next)
        if (IsSelectedFile(*e)) e->Status = stProcessed;
      MakeInitVector();
      // After an operation, files and folders are wiped by separate calls; their problem bits are
      // ORed, and the combined result must be exactly wipeProblem.
      EXPECT_EQ(WipeFile(false, uint32_t(r.rounds)) | WipeFolder(uint32_t(r.rounds)), wipeProblem);
    } else {
      EXPECT_EQ(WipeSelectedItems(r.rounds, true), wsProblems);
    }
    SetFileFaultHook(nullptr);
    ASSERT_FALSE(other.empty());

    // Nothing elsewhere changed; the wiped side is gone.
    EXPECT_EQ(NamesIn(elsewhere + "/c"), (std::vector<std::string>{"e", "target.txt"}));
    EXPECT_EQ(TTempFolder::Read(elsewhere + "/c/target.txt"), elsewhere);
    EXPECT_EQ(TTempFolder::Read(top + "/" + other + ".orig/c/target.txt"), top + "/" + other);
    // top ends with only the link and the moved original; the side that was wiped first is gone.
    EXPECT_EQ(NamesIn(top), (std::vector<std::string>{other, other + ".orig"}));
    // The file reached through the link is named with the ELOOP reason in some message, so its
    // open was refused.
    const std::string refused = top + "/" + other + "/c/target.txt" + ReasonText(ELOOP);
    const auto texts = ui.MessageTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.find(refused) != std::string::npos; }))
        << ::testing::PrintToString(texts);
  }
}

TEST_F(WipeTest, AChosenFolderSwappedForAnotherWhileTheWipeRunsIsNamedAndTheWipeFails) {
  // Once the files of c are wiped, someone who can write its parent moves c
  // away and puts another folder, not empty, in its place.
  const std::string c = dir / "c", moved = dir / "c.moved";
  for (const std::string& f : {c, c + "/sub", c + "/empty"}) ASSERT_TRUE(CreateFolder(f));
  Make("c/a", "a");
  Make("c/sub/b", "b");
  AppendEntry(kindChosenFolder, c + "/", 2, stNotWalked, 0, -1);
  bool removed = false, swapped = false;
  // The first folder listing after any removal triggers the swap: c is moved away and a new c
  // holding a planted file is put in its place.
  SetFileFaultHook([&](TFileCall call, const std::string&) {
    if (call == TFileCall::Delete) removed = true;
    if (call == TFileCall::ListFolder && removed && !swapped) {
      swapped = true;
      EXPECT_EQ(::rename(c.c_str(), moved.c_str()), 0);
      EXPECT_TRUE(CreateFolder(c));
      TTempFolder::Write(c + "/planted", "planted");
    }
    return 0;
  });
  // One Yes to all covers the question about c; the other folders are then reported together in
  // one message.
  ui.Answer({mbYesToAll});
  EXPECT_EQ(WipeSelectedItems(1, true), wsProblems);
  SetFileFaultHook(nullptr);
  ASSERT_TRUE(swapped);

  // Nothing in the folder put in place was touched; what the wipe emptied
  // stays where it was moved, and every folder of it is named.
  EXPECT_EQ(NamesIn(c), std::vector<std::string>{"planted"});
  EXPECT_EQ(TTempFolder::Read(c + "/planted"), "planted");
  // What was emptied before the swap stays under the moved name, with its empty subfolders left in
  // place.
  EXPECT_EQ(NamesIn(moved), (std::vector<std::string>{"empty", "sub"}));
  EXPECT_EQ(NamesIn(moved + "/sub"), std::vector<std::string>{});
  const std::string why = ReasonText(ESTALE);
  const auto texts = ui.MessageTexts();
  ASSERT_EQ(texts.size(), 3u) << testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "No access in listing folder " + c + why + ". The folder was not deleted. Abort deleting this folder?");
  EXPECT_TRUE(texts[1].starts_with("No access in listing folders. They were not deleted: ")) << texts[1];
  // The summary message names each subfolder under its path inside c, with the ESTALE reason.
  for (const char* sub : {"/sub", "/empty"}) EXPECT_NE(texts[1].find(c + sub + why), std::string::npos) << texts[1];
  EXPECT_EQ(texts[2], "Wiping files proceeded with errors but was finished");
}

TEST_F(WipeTest, AFileWithOtherNamesKeepsItsContentAndLosesOnlyTheChosenName) {
  struct Row {
    int32_t rounds;
    int result;
    std::vector<std::string> messages;
  };
  const std::string chosen = dir / "w/a.txt";
  const std::vector<Row> rows = {
      {1, wsProblems,
       {"File " + chosen + " has other names (hard links): only this name was deleted. The content stays reachable "
        "through the other names and was not wiped",
        "Wiping files proceeded with errors but was finished"}},
      {0, wsDone, {"Deleting files finished successfully"}},  // deleting a name is all that was asked
  };
  ASSERT_TRUE(CreateFolder(dir / "w"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rounds);
    ResetFileListUnit();
    ui.Messages.clear();
    written.clear();
    // A read-only original with a second name made by link; the wipe is given only the second
    // name.
    const std::string original = Make("orig.txt", "shared content");
    ::chmod(original.c_str(), 0444);
    ASSERT_EQ(::link(original.c_str(), chosen.c_str()), 0);
    Add(kindChosenFile, chosen);
    EXPECT_EQ(WipeSelectedItems(r.rounds, true), r.result);
    // With more names than the chosen one, nothing is written: the content stays reachable, so one
    // round ends with a problem. Zero rounds only deleted a name, which is a success.
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(TTempFolder::Read(original), "shared content");
    EXPECT_EQ(ModeOf(original), 0444);  // not made writable either
    EXPECT_FALSE(FileExists(chosen));
    EXPECT_EQ(ui.MessageTexts(), r.messages);
    DeleteFile(original);
  }
}

// File times come from a clock that moves in ticks: waits until a change
// made now gives path a change time other than the one it has.
void AwaitLaterChangeTime(const std::string& path) {
  // The change time the file has now; the loop waits for the coarse clock to pass it.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  for (timespec now{};;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Busy-waits until the clock reads later than the stored change time. A change made in the
    // same tick would keep the same change time and could not be told apart.
    if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) break;
  }
}

TEST_F(WipeTest, AFileThatChangedAfterItWasReadIsNeitherWipedNorDeleted) {
  struct Row {
    const char* what;
    std::function<void(const std::string&)> change;
    // The wipe's own chmod changes the change time. The row checks that this alone is not taken as
    // a change made after the read.
    bool readOnly = false;  // the wipe gives the owner write permission itself
  };
  const std::vector<Row> rows = {
      {"unchanged", {}},
      {"unchanged, read-only", {}, true},
      {"grew", [](const std::string& path) { TTempFolder::Write(path, "read by the operation, then more"); }},
      {"written over", [](const std::string& path) {
         // Same length as the content that was read, with the modification time moved 5 seconds
         // ahead and the access time left as is.
         TTempFolder::Write(path, "READ BY THE OPERATION");
         const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
       }},
      {"written over, its time put back", [](const std::string& path) {
         struct stat st {};
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         // Same length, and both times restored afterwards, so only the change time shows the
         // write. The wait makes sure that time really moves.
         AwaitLaterChangeTime(path);
         TTempFolder::Write(path, "READ BY THE OPERATION");
         const timespec back[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), back, 0), 0);
       }},
  };
  for (const int32_t rounds : {1, 0}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + " " + std::to_string(rounds));
      ResetFileListUnit();
      ui.Messages.clear();
      written.clear();
      const std::string path = Make("source", "read by the operation");
      if (r.readOnly) {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
      }
      TFileListEntry* e = Add(kindChosenFile, path, selQualified, stProcessed);
      TFile read = OpenFile(path, ofRead);
      // Notes the entry's state as this read saw it; WipeFile later compares the file against it.
      ASSERT_GE(NoteRead(*e, read), 0);
      read.Close();
      if (r.change) r.change(path);
      const std::string now = TTempFolder::Read(path);
      // Makes any change the wipe itself makes fall on a later change time than the noted one, so
      // the unchanged read-only row shows that such a change is not counted.
      if (r.readOnly) AwaitLaterChangeTime(path);
      MakeInitVector();
      const int bits = WipeFile(false, uint32_t(rounds));
      if (!r.change) {
        EXPECT_EQ(bits, 0);
        EXPECT_FALSE(FileExists(path));
        EXPECT_TRUE(ui.Messages.empty());
        continue;
      }
      EXPECT_EQ(bits, wipeProblem);
      // A file found changed keeps exactly the content it had before the wipe, whether one or zero
      // rounds were asked.
      EXPECT_EQ(TTempFolder::Read(path), now);
      EXPECT_EQ(ui.MessageTexts(),
                std::vector<std::string>{"File " + path + " changed after it was read. The file was not " +
                                         (rounds ? "wiped and not deleted" : "deleted")});
      DeleteFile(path);
    }
  }
}

TEST_F(WipeTest, AfterABreakEveryWipedFileIsStillRemovedOrNamedWithItsCurrentName) {
  // Three wiped files wait for their names; the names of the second cannot
  // be given, and the user breaks off there.
  struct Row {
    const char* what;
    bool firstRemovalFails;
  };
  for (const Row& r : {Row{"all removed", false}, Row{"one stays", true}}) {
    SCOPED_TRACE(r.what);
    ResetFileListUnit();
    ui.Messages.clear();
    renames.clear();
    const std::string folder = dir / (r.firstRemovalFails ? "stays" : "removed");
    ASSERT_TRUE(CreateFolder(folder));
    for (const char* name : {"a", "b", "c"}) {
      TTempFolder::Write(folder + "/" + name, name);
      Add(kindChosenFile, folder + "/" + name);
    }
    bool removing = false;
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      // The first rename, a's first name, succeeds; every later rename fails, so b's name cannot
      // be given and the question about it is answered Break.
      if (call == TFileCall::Rename && !renames.empty()) return EIO;  // every name after the first
      // When the row asks for it, only the first removal fails, and that removal is a's.
      if (call == TFileCall::Delete && r.firstRemovalFails && !removing) {
        removing = true;
        return EIO;
      }
      return 0;
    });
    ui.Answer({mbBreak});
    EXPECT_EQ(WipeSelectedItems(2, true), wsProblems);
    SetFileFaultHook(nullptr);
    ASSERT_EQ(renames.size(), 1u);
    // a's single random name; a is named with it only if its removal fails.
    const std::string current = renames[0].second;  // of a
    EXPECT_EQ(NamesIn(folder), r.firstRemovalFails ? std::vector<std::string>{NameOfPath(current)}
                                                   : std::vector<std::string>{});
    auto texts = ui.MessageTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_TRUE(texts[0].starts_with("No access in wiping the name of file " + folder + "/b")) << texts[0];
    if (r.firstRemovalFails) {
      EXPECT_EQ(texts[1], "No access in logical deleting of wiped files. Their content was successfully wiped, but "
                          "they still exist under their current names: " +
                              folder + "/a: current name " + current);
    }
    // The final message says the run had errors and was aborted on b.
    EXPECT_EQ(texts.back(), "Wiping files proceeded with errors and was aborted on file " + folder +
                                "/b. The file could be partially wiped and can still exist");
  }
}

TEST_F(WipeTest, AfterYesToAllAFolderThatStaysUnderARandomNameIsNamedWithIt) {
  // c holds two empty folders, neither of which can be removed; the first
  // question is answered Yes to all.
  for (const int32_t rounds : {0, 1}) {
    SCOPED_TRACE(rounds);
    ResetFileListUnit();
    ui.Messages.clear();
    renames.clear();
    const std::string c = dir / ("c" + std::to_string(rounds));
    for (const std::string& f : {c, c + "/a", c + "/b"}) ASSERT_TRUE(CreateFolder(f));
    AppendEntry(kindChosenFolder, c + "/", 2, stNotWalked, 0, -1);
    // Every removal fails with EPERM, so neither empty folder can go. Yes to all means only the
    // first is asked about directly.
    SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::Delete ? EPERM : 0; });
    ui.Answer({mbYesToAll});
    EXPECT_EQ(WipeSelectedItems(rounds, true), wsProblems);
    SetFileFaultHook(nullptr);
    std::vector<std::string> found;  // in list order: the first was asked about
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (e->Kind == kindFoundFolder) found.push_back(e->Path.substr(0, e->Path.size() - 1));
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(renames.size(), rounds * 2u);
    const auto texts = ui.MessageTexts();
    ASSERT_EQ(texts.size(), rounds ? 3u : 2u) << testing::PrintToString(texts);
    EXPECT_TRUE(texts[0].starts_with("No access in deleting folder " + found[0])) << texts[0];
    if (rounds) {
      // The second folder's current name is the target of the rename that started from its path.
      const std::string current = renames[0].first == found[1] ? renames[0].second : renames[1].second;
      EXPECT_EQ(NamesIn(c).size(), 2u);
      EXPECT_TRUE(FileExists(current));
      EXPECT_EQ(texts[1], "No access in deleting folders. They are empty, but they still exist under their current "
                          "names: " +
                              found[1] + ": current name " + current);
    }
    EXPECT_EQ(texts.back(), std::string(rounds ? "Wiping" : "Deleting") + " files proceeded with errors but was finished");
  }
}

TEST_F(WipeTest, WhatTheFolderPassCannotFinishIsNamedAsWhatItIs) {
  // c, walked first, holds a file or an empty folder e; once the first
  // removal is made, one call on c fails.
  struct Row {
    const char* what;
    const char* inside;
    TFileCall call;
    std::string question;  // up to the reason, after c's path
    std::string rest;
    bool cStays;
  };
  const std::vector<Row> rows = {
      {"c cannot be listed once emptied", "f", TFileCall::ListFolder, "No access in listing folder ",
       ". The folder was not deleted. Abort deleting this folder?", true},
      {"the removal of e in c cannot be synced", "e/", TFileCall::SyncFolder, "No access in logical deleting of files in folder ",
       ". The files are deleted, but their deletion could still be lost. Abort further attempts to delete them?", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResetFileListUnit();
    ui.Messages.clear();
    const std::string c = dir / r.what;
    ASSERT_TRUE(CreateFolder(c));
    if (std::string(r.inside) == "e/") ASSERT_TRUE(CreateFolder(c + "/e"));
    else Make(std::string(r.what) + "/" + r.inside, "file");
    AppendEntry(kindChosenFolder, c + "/", 2, stNotWalked, 0, -1);
    bool removing = false;
    // Only after the first removal does one call on c fail, given with or without its trailing
    // separator.
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call == TFileCall::Delete) removing = true;
      return removing && call == r.call && (name == c || name == c + "/") ? EIO : 0;
    });
    ui.Answer({mbYes});
    EXPECT_EQ(WipeSelectedItems(0, true), wsProblems);
    SetFileFaultHook(nullptr);
    // A failed listing keeps c, empty. A failed sync after e's removal still lets c itself be
    // removed.
    EXPECT_EQ(FileExists(c), r.cStays);
    if (r.cStays) {
      EXPECT_EQ(NamesIn(c), std::vector<std::string>{});
    }
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{r.question + c + " (" + std::strerror(EIO) + ")" + r.rest,
                                                           "Deleting files proceeded with errors but was finished"}));
  }
}

TEST(WipeConfirm, BothQuestionsMustBeAnsweredYesWithNoFocused) {
  TScriptedInterface ui;
  struct Row {
    int32_t rounds;
    std::vector<int32_t> answers;
    bool confirmed;
    size_t asked;
  };
  // Two rounds of questions when rounds are asked: both must be Yes, and Cancel on the second
  // refuses. With zero rounds there is one question, and No refuses.
  for (const Row& r : {Row{3, {mbYes, mbYes}, true, 2}, Row{3, {mbYes, mbCancel}, false, 2},
                       Row{0, {mbNo}, false, 1}}) {
    ui.Messages.clear();
    for (int32_t a : r.answers) ui.Answer({a});
    EXPECT_EQ(ConfirmWipeSelected(r.rounds), r.confirmed);
    ASSERT_EQ(ui.Messages.size(), r.asked);
    // The first question always has No as the default button.
    EXPECT_EQ(ui.Messages[0].DefaultButton, mbNo);
    EXPECT_EQ(ui.Messages[0].Text, r.rounds ? "Are you sure to WIPE and DELETE selected files unrecoverably? "
                                              "Number of wipe rounds: 3"
                                            : "Are you sure to DELETE selected files");
  }
}

}  // namespace
