/*
 * Tests for DecryptArchive. Each test builds an archive with BuildTestArchive, opens it into the
 * global file list through BuildAndOpen, and scripts the dialog answers with a TScriptedInterface.
 * It then calls Decrypt and checks the contents, modes, dates and messages that result on disk.
 * The fixture's decrypt-location handler records what the location window was offered and answers
 * from the fields out, toFolder, proposed and acceptLocation, so a test sets those before it
 * decrypts. Fault hooks installed with SetFileFaultHook fail or interfere with chosen disk calls,
 * and each test clears its hook right after Decrypt. Tests that loop over rows clear out and call
 * ResetEngineUnits between rows so that no state carries from one row to the next.
 */
#include "archive/DecryptArchive.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "ArchiveBuilder.h"
#include "app/SettingsFile.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/DecryptTarget.h"
#include "dialogs/ScriptedInterface.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OutputFile.h"
#include "mainwindow/FileList.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/LeftOutItems.h"
#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t FolderStamp = 0x5A8C6000;  // 2025-04-12 12:00:00
constexpr int32_t FileStamp = 0x5A8C6421;    // 2025-04-12 12:33:02

// Converts a stored DOS date-time stamp to a time_t for comparison with file times. A stamp that
// does not convert records a non-fatal failure and yields 0, so any comparison made with it fails
// as well.
time_t TimeOf(int32_t stamp) {
  time_t t = 0;
  EXPECT_TRUE(TimeFromDosDateTime(stamp, t));
  return t;
}

// Reports whether any write bit is set, whether owner, group or other (mask 0222). It uses lstat,
// so for a link it reads the link's own mode, not its target's. A file stored read-only has no
// write bit at all.
bool Writable(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return (st.st_mode & 0222) != 0;
}

// Modification time read with lstat, so a link's own time is returned, not its target's.
time_t ModifiedAt(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// The fixture's fields configure the location answer that every Decrypt call gets. key holds the
// work key of the most recently built archive.
class DecryptArchiveTest : public ::testing::Test {
protected:
  // The engine, open-archive and settings state are all global. Resetting them here keeps one
  // test's choices from reaching the next.
  void SetUp() override {
    ResetEngineUnits();
    ResetOpenArchiveUnit();
    ResetSettingsState();
    // No drive questions unless a test asks for them.
    SetDriveProbe([](const std::string&, TTargetDrive&) { return false; });
    // The handler records FullPaths and OriginalFolders before it decides anything, so tests can
    // check what was offered even when the location is refused. Returning false refuses the
    // location. Otherwise the handler fills the request from the fixture fields, and OpenFolder is
    // always asked for. The previous handler is kept so TearDown can restore it.
    previousLocation = SetDecryptLocationHandler([this](TDecryptLocationRequest& r) {
      offeredOriginal = r.FullPaths;
      originalFolders = r.OriginalFolders;
      // A refusal leaves the request unfilled, which is how a cancelled location window is
      // modelled.
      if (!acceptLocation) return false;
      r.ToFolder = toFolder;
      r.Folder = out;
      r.OpenFolder = true;
      r.Proposed = proposed;
      return true;
    });
  }
  // Restores the handler saved in SetUp and clears the drive probe, so other suites see neither
  // the fixture's answers nor its drive.
  void TearDown() override {
    SetDecryptLocationHandler(previousLocation);
    SetDriveProbe(nullptr);
    ResetOpenArchiveUnit();
    ResetEngineUnits();
  }

  // Builds the planned archive at temp/a.zlka, opens it into the file list and chooses
  // every item for decryption the way the selection commands do.
  void BuildAndOpen(TTestArchive plan) {
    // The archive is always placed at temp/a.zlka. Tests that damage bytes, read the archive back,
    // or expect a Decrypt folder beside it depend on this path.
    plan.Path = temp / "a.zlka";
    BuildTestArchive(plan);
    // Decrypt later uses this copy of WorkKey, taken just after the build, rather than WorkKey
    // itself.
    std::memcpy(key, WorkKey, sizeof key);
    // This interface lives only while the archive opens, so any dialogs shown during the open
    // never land in the test's own interface.
    TScriptedInterface quiet;
    OpenArchive = {};
    OpenArchive.Path = plan.Path;
    // A fatal assertion in this void helper returns only from the helper. The calling test still
    // runs on, with failures already recorded.
    ASSERT_EQ(OpenArchiveHeader(orInteractive, OpenArchive), oaOpened);
    ASSERT_TRUE(BuildRootIndex());
    // Marks every item for decryption, as the selection commands would.
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      e->Selection = selDecrypt;
      if (!plan.FullPaths) {
        // For numbered paths, StoredPath holds the character offset where the target path starts.
        // For "?1/docs/", find('/') is 2, so the cut is "3" and the target begins at "docs/".
        e->Status = stRelative;  // the cut below the top-level item's "?n/"
        e->StoredPath = std::to_string(e->Path.find('/') + 1);
      }
    }
  }

  // Decrypts the currently open archive with the key copied in BuildAndOpen.
  TDecryptResult Decrypt() { return DecryptArchive(OpenArchive, key); }

  // Two top-level items. With full paths both lie under root; otherwise they are numbered "?1/"
  // and "?2/". The sub folder gets a stamp different from docs so the two dates can be told apart.
  // a.txt carries the attribute value that the tests expect to come out read-only. b.bin is 70000
  // bytes, and notes.txt has the stamp -1.
  static TTestArchive Tree(bool fullPaths, bool compressed, const std::string& root) {
    TTestArchive plan;
    plan.FullPaths = fullPaths;
    plan.Compressed = compressed;
    const std::string p = fullPaths ? root + "/" : "?1/";
    const std::string q = fullPaths ? root + "/" : "?2/";
    plan.Items = {{kindChosenFolder, p + "docs/", "", 0x30, FolderStamp},
                  {kindFoundFolder, p + "docs/sub/", "", 0x30, FolderStamp + 2},
                  {kindFoundFile, p + "docs/sub/a.txt", "alpha", 0x21, FileStamp},
                  {kindFoundFile, p + "docs/b.bin", std::string(70000, 'b'), 0x20, FileStamp},
                  {kindChosenFile, q + "notes.txt", "notes", 0x20, -1}};
    return plan;
  }

  TTempFolder temp;
  // temp is declared before out, so it is already constructed when out is built from its path.
  std::string out = temp / "out";
  bool toFolder = true;
  bool proposed = false;  // the window accepted the folder it proposed
  bool acceptLocation = true;
  bool offeredOriginal = false;
  std::vector<std::string> originalFolders;
  // 64 bytes, copied in full from WorkKey by the sizeof-based memcpy in BuildAndOpen.
  uint8_t key[64] = {};
  // The handler that was in place before SetUp, put back in TearDown.
  TDecryptLocationHandler previousLocation;
};

// Runs all four combinations of full versus numbered paths and stored versus compressed data. Each
// combination decrypts into the same out folder, which is removed after the checks.
TEST_F(DecryptArchiveTest, DecryptsTreesWithContentsDatesAndAttributes) {
  for (bool fullPaths : {true, false})
    for (bool compressed : {false, true}) {
      // The trace names the combination, so a failure shows which of the four runs it came from.
      SCOPED_TRACE(std::string(fullPaths ? "full paths" : "numbered") + (compressed ? ", compressed" : ""));
      BuildAndOpen(Tree(fullPaths, compressed, "/somewhere/else"));
      TScriptedInterface ui;
      const TDecryptResult r = Decrypt();
      EXPECT_EQ(r.ErrorState, dsNone);
      // A clean run shows exactly one message, the final success line, and asks no questions.
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"MAC: OK - Decryption finished successfully"});
      EXPECT_EQ(r.OpenFolder, out);
      // The original location is offered only when the archive holds full paths. Numbered paths
      // have no original to go back to.
      EXPECT_EQ(offeredOriginal, fullPaths);
      const std::vector<std::string> named = {"/somewhere/else/docs", "/somewhere/else"};
      // With full paths, the handler receives the original folders of the two chosen items in this
      // order. With numbered paths it receives none.
      EXPECT_EQ(originalFolders, fullPaths ? named : std::vector<std::string>());
      EXPECT_EQ(TTempFolder::Read(out + "/docs/sub/a.txt"), "alpha");
      EXPECT_EQ(TTempFolder::Read(out + "/docs/b.bin"), std::string(70000, 'b'));
      EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), "notes");
      // Files take their stored stamp as modification time.
      EXPECT_EQ(ModifiedAt(out + "/docs/sub/a.txt"), TimeOf(FileStamp));
      // a.txt was stored with the read-only attribute, so no write bit is left on it.
      EXPECT_FALSE(Writable(out + "/docs/sub/a.txt")) << "stored read-only";
      EXPECT_TRUE(Writable(out + "/docs/b.bin"));
      // Folder dates survive the files written into them; read-only never applies to folders.
      EXPECT_EQ(ModifiedAt(out + "/docs"), TimeOf(FolderStamp));
      EXPECT_EQ(ModifiedAt(out + "/docs/sub"), TimeOf(FolderStamp + 2));
      EXPECT_TRUE(Writable(out + "/docs/sub"));
      // Any name carrying the temporary-output prefix means a partial or hidden output was left
      // behind.
      for (auto& e : fs::recursive_directory_iterator(out))
        EXPECT_EQ(e.path().filename().string().find(".quorvane-"), std::string::npos) << "temporary file left";
      // a.txt is read-only, so its owner write bit is put back before the tree is removed for the
      // next combination.
      fs::permissions(out + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add);
      fs::remove_all(out);
      // Clears the engine state of this run so the next combination starts fresh.
      ResetEngineUnits();
    }
}

// Checks file modes in two ways: while files are being written, and once each file is complete.
TEST_F(DecryptArchiveTest, DecryptedFilesAreTheOwnersUntilCompleteThenTakeTheUmask) {
  struct Row {
    mode_t mask;
    bool unnamed;
  };
  // Two umasks, and both ways of writing output: unnamed, or under a hidden temporary name.
  for (const Row& r : {Row{022, true}, Row{022, false}, Row{077, true}}) {
    SCOPED_TRACE(testing::Message() << std::oct << r.mask << (r.unnamed ? " unnamed" : " hidden name"));
    // The umask holds only for this row and is restored when the scope ends.
    TUmaskScope mask(r.mask);
    // When unnamed output is not allowed, outputs are written under the hidden temporary prefix
    // and can be seen in the folder.
    SetUnnamedOutputAllowed(r.unnamed);
    BuildAndOpen(Tree(false, false, ""));
    TScriptedInterface ui;
    std::vector<std::string> seen;  // what stood in the tree while files were written
    // Called while decryption runs. It lists every regular file under out with its mode, so
    // partial outputs are caught in the state they are in mid-write.
    ui.OnProcessMessages = [&] {
      std::error_code ec;
      for (auto& e : fs::recursive_directory_iterator(out, ec))
        if (e.is_regular_file()) seen.push_back(e.path().filename().string() + " " + std::to_string(ModeOf(e.path())));
    };
    // The mode checks below are independent of the decryption result, but a failed decryption is
    // still reported.
    EXPECT_EQ(Decrypt().ErrorState, dsNone);
    // Restored at once so later rows and tests start with unnamed output allowed.
    SetUnnamedOutputAllowed(true);
    bool hidden = false;
    // Only entries with the hidden prefix are checked; files already complete under their real
    // names are skipped.
    for (const std::string& s : seen) {
      if (!s.starts_with(".quorvane-")) continue;
      hidden = true;
      // Both sides are decimal strings of the same mode: 0600 is 384, and ModeOf's result is
      // printed the same way.
      EXPECT_TRUE(s.ends_with(" " + std::to_string(0600))) << s;
    }
    // Hidden files appear only when unnamed output was not allowed.
    EXPECT_EQ(hidden, !r.unnamed);
    // Complete files: the umask on a new file's mode, read-only as stored.
    EXPECT_EQ(ModeOf(out + "/docs/b.bin"), int(0666 & ~r.mask));
    // The read-only file starts from 0444: with umask 022 it stays 0444, and with umask 077 it
    // becomes 0400.
    EXPECT_EQ(ModeOf(out + "/docs/sub/a.txt"), int(0444 & ~r.mask));
    fs::permissions(out + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

// The folders the windows propose (the default decryption folder, the
// archive's folder + "/Decrypt") are made for the owner alone, however they
// were chosen; other folders follow the umask.
TEST_F(DecryptArchiveTest, TheProposedFoldersForDecryptedFilesAreCreatedForTheOwnerAlone) {
  // With umask 022, a folder that follows the umask gets 0755. The proposed folders must still
  // come out 0700.
  TUmaskScope mask(022);
  BuildAndOpen(Tree(false, false, ""));
  struct Row {
    const char* what;
    std::string folder;
    bool proposed;
    int mode;
  };
  // The last two rows share one path and differ only in proposed. This shows that the folder's
  // mode depends on how it was chosen, not on where it is.
  const Row rows[] = {
      {"the default folder", temp / "Decrypted", false, 0700},
      {"the archive's Decrypt folder", temp / "Decrypt", false, 0700},
      {"proposed", temp / "out", true, 0700},
      {"another folder", temp / "out", false, 0755},
  };
  // Setting the default decryption folder makes the first row's folder the default one.
  DecryptionFolder = temp / "Decrypted";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row decrypts into its own target, which is removed again after its checks.
    out = r.folder;
    proposed = r.proposed;
    TScriptedInterface ui;
    EXPECT_EQ(Decrypt().ErrorState, dsNone);
    // The target folder itself, made by the run, gets the mode the row expects.
    EXPECT_EQ(ModeOf(out), r.mode);
    // Folders made inside the target follow the umask even when the target is 0700.
    EXPECT_EQ(ModeOf(out + "/docs"), 0755);  // folders inside follow the umask
    fs::permissions(out + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(out);
  }
}

// A proposed folder that another user made in the meantime (here: before the
// decryption creates it) is not used, nor is a link in its place, whatever it
// leads to; a folder the user chose is.
TEST_F(DecryptArchiveTest, AProposedFolderPreparedByOthersIsNotUsed) {
  // The proposed-folder checks apply whenever the run makes or looks at the target, so the archive
  // is built once for all rows.
  BuildAndOpen(Tree(false, false, ""));
  // The archive lies at temp/a.zlka, so temp/Decrypt is its Decrypt folder, one of the proposed
  // folders.
  out = temp / "Decrypt";
  const std::string own = temp / "own";
  // The folder the link row points to. It is owned by the test user, so only the link itself
  // counts against it.
  ASSERT_TRUE(CreateFolder(own, 0700));
  struct Row {
    const char* what;
    std::function<void()> prepare;
    std::string reason;
  };
  // Each row prepares one way a proposed folder could have been set up by someone else, together
  // with the reason the message must give.
  const std::vector<Row> rows = {
      {"another user's folder",
       [&] {
         ASSERT_TRUE(CreateFolder(out, 0700));
         // Gives the folder an owner id other than the test user's.
         ASSERT_EQ(::chown(out.c_str(), 12345, 12345), 0);
       },
       "belongs to another user"},
      {"open to everybody",
       [&] {
         ASSERT_TRUE(CreateFolder(out, 0700));
         ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
       },
       "can be written by other users"},
      {"a link to an own folder", [&] { fs::create_directory_symlink(own, out); }, "is a symbolic link"},
      {"another user may write by its access control list",
       [&] {
         ASSERT_TRUE(CreateFolder(out, 0755));
         // The named-user entry gives write access to another user although the mode bits do not.
         SetAccessList(out, "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x");
       },
       "can be written by other users through its access control list"},
      // What is made in it inherits the list, whatever the umask and the mode.
      {"its default access control list names another user",
       [&] {
         ASSERT_TRUE(CreateFolder(out, 0700));
         // The final argument sets the default list, the one that items made inside the folder
         // inherit.
         SetAccessList(out, "u::rwx,u:12345:rw-,g::---,m::rw-,o::---", true);
       },
       "has a default access control list that gives other users access to what is made in it"},
      {"made by the run in a folder whose default list names another user",
       [&] { SetAccessList(temp.Path(), "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x", true); },
       "has a default access control list that gives other users access to what is made in it"},
  };
  // Each row is prepared once and then used twice: proposed first, then chosen by the user.
  for (const Row& row : rows) {
    // If prepare stops on a failed ASSERT, it returns early and leaves the row partly set up.
    row.prepare();
    // The proposed case runs first, so the refusal is checked while out is still empty. The chosen
    // case then writes into the same folder.
    for (bool chosen : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (chosen ? ", chosen by the user" : ", proposed"));
      // The handler reports the folder as proposed only in the first pass.
      proposed = !chosen;
      TScriptedInterface ui;
      const TDecryptResult r = Decrypt();
      // A folder the user chose is used as it stands, however it was prepared.
      if (chosen) {
        EXPECT_EQ(r.ErrorState, dsNone);
        EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), "notes");
        continue;
      }
      // The refusal aborts the run: one message gives the reason and the final message states the
      // abort.
      EXPECT_EQ(r.ErrorState, dsAborted);
      EXPECT_EQ(ui.MessageTexts(),
                (std::vector<std::string>{"Folder " + out + " already exists and " + row.reason +
                                              ". Decrypted files are not saved in a folder that others could have "
                                              "prepared or can write to. Decryption to chosen location cannot proceed",
                                          "Decryption proceeded with errors and was aborted"}));
      // Nothing was written into the refused folder.
      EXPECT_TRUE(fs::is_empty(out));
    }
    // The chosen pass left a read-only a.txt, so its write bit is restored before cleanup.
    fs::permissions(out + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add);
    // For the link row, only the link is removed, because the chosen pass wrote through it into
    // own. own is then emptied and made again for the rows that follow.
    if (fs::is_symlink(out)) {
      fs::remove(out);
      fs::remove_all(own);
      ASSERT_TRUE(CreateFolder(own, 0700));
    } else {
      fs::remove_all(out);
    }
  }
}

// Once looked at (or made), the folder is the one the whole run writes into:
// another user who can write in its parent moves it aside and puts a folder
// of theirs under its name as soon as the run first acts inside it; nothing
// goes into theirs.
TEST_F(DecryptArchiveTest, TheCheckedFolderIsTheOneEveryOutputGoesInto) {
  // The swap happens at the run's first call inside the folder, after the folder has been checked.
  // Outputs must keep going to the folder that was checked, not to whatever then holds the name.
  struct Row {
    const char* what;
    bool proposed;
    bool existing;  // the user's own folder stood there before the run
  };
  // Covers a proposed folder that already existed, one the run makes itself, and a folder chosen
  // by the user.
  const Row rows[] = {{"proposed, existing", true, true},
                      {"proposed, made by the run", true, false},
                      {"chosen by the user", false, true}};
  // The proposed Decrypt folder beside the archive.
  out = temp / "Decrypt";
  // Where the swap moves the checked folder. All outputs are expected to arrive here.
  const std::string moved = out + ".moved";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BuildAndOpen(Tree(false, false, ""));
    proposed = row.proposed;
    // Only in the existing rows does the user's own folder stand there before the run.
    if (row.existing) {
      ASSERT_TRUE(CreateFolder(out, 0700));
    }
    bool swapped = false;
    // At the first call inside out, the hook moves out to moved and puts a 0777 folder under the
    // name out. It sets swapped when it has done so.
    SetFileFaultHook(SwapFolderAtFirstCallInside(out, moved, 0777, swapped));
    TScriptedInterface ui;
    const TDecryptResult r = Decrypt();
    SetFileFaultHook(nullptr);
    // Without the swap the test would prove nothing, so the swap itself is checked first.
    EXPECT_TRUE(swapped);
    EXPECT_EQ(r.ErrorState, dsNone);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"MAC: OK - Decryption finished successfully"});
    // The folder put in its place received nothing.
    EXPECT_TRUE(fs::is_empty(out)) << "written into the folder put in its place";
    EXPECT_EQ(TTempFolder::Read(moved + "/docs/sub/a.txt"), "alpha");
    EXPECT_TRUE(TTempFolder::Read(moved + "/docs/b.bin") == std::string(70000, 'b'));
    EXPECT_EQ(TTempFolder::Read(moved + "/notes.txt"), "notes");
    EXPECT_EQ(ModifiedAt(moved + "/docs/sub"), TimeOf(FolderStamp + 2));
    // The checked folder keeps its 0700 mode after being moved.
    EXPECT_EQ(ModeOf(moved), 0700);
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing, so cleanup goes on regardless.
    fs::permissions(moved + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(moved);
    // Both the moved folder and the one put in its place are removed, so the next row starts with
    // no folder at out.
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

// Each row fails one step of saving b.bin. The file either keeps its old content, or holds the new
// content if the step came after the file already stood under its name.
TEST_F(DecryptArchiveTest, SavingFailuresNameTheirReasonAndReplaceNothing) {
  struct Row {
    TFileCall call;
    int error;
    bool placed;  // the file already stood under its name when the step failed
  };
  // The write and chmod failures come before the file is named; the folder sync comes after. Only
  // the third row therefore leaves the new content in place.
  for (const Row& r : {Row{TFileCall::Write, ENOSPC, false}, Row{TFileCall::Chmod, EPERM, false},
                       Row{TFileCall::SyncFolder, EIO, true}}) {
    SCOPED_TRACE(std::strerror(r.error));
    BuildAndOpen(Tree(false, false, ""));
    fs::create_directories(out + "/docs");
    TTempFolder::Write(out + "/docs/b.bin", "older");
    TScriptedInterface ui;
    // Only the writing of b.bin fails; its replacement was accepted. The
    // hook tells the files apart by the questions shown so far: one thread,
    // so that each file is written before the next one is asked about.
    CompressionThreads = 1;
    // Fails only during b.bin. Just one message has been shown at that point, the question about
    // replacing it, and the list is already populated.
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      // In the hook's test, calls with no name and calls on out/docs count as b.bin's. Any other
      // name passes.
      const bool mine = name.empty() || name == out + "/docs";
      // The size of the file list together with the message count pins the failure to b.bin. Once
      // the error message appears, the count reaches 2 and nothing further fails.
      return call == r.call && mine && FileListCount() > 0 && ui.Messages.size() == 1 ? r.error : 0;
    });
    // The first Yes replaces b.bin; the second ignores the error that follows.
    ui.Answer({mbYes, mbYes});
    // The ignored error leaves the run finished with errors.
    EXPECT_EQ(Decrypt().ErrorState, dsErrors);
    SetFileFaultHook(nullptr);
    const auto texts = ui.MessageTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], "No access in saving decrypted file " + out + "/docs/b.bin on disk (" +
                            std::strerror(r.error) + "). The file could be partially decrypted. Ignore this problem?");
    // When the failing step came before the naming, the old file stays. After the naming, the new
    // content is already in place.
    EXPECT_EQ(TTempFolder::Read(out + "/docs/b.bin"), r.placed ? std::string(70000, 'b') : "older");
    EXPECT_EQ(TTempFolder::Read(out + "/docs/sub/a.txt"), "alpha");
    // No temporary output may remain after any of the failures.
    for (auto& e : fs::recursive_directory_iterator(out))
      EXPECT_EQ(e.path().filename().string().find(".quorvane-"), std::string::npos) << "temporary file left";
    fs::permissions(out + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

// A hidden output that could not be removed is named once, as this run's:
// the next file that meets it in its folder does not name it again as left
// by an earlier run.
TEST_F(DecryptArchiveTest, AHiddenOutputLeftByThisRunIsNamedOnce) {
  // Two files in one folder, so a second file meets the leftover hidden output of the first.
  TTestArchive plan;
  plan.FullPaths = false;
  plan.Items = {{kindChosenFolder, "?1/docs/", "", 0x30, FolderStamp},
                {kindFoundFile, "?1/docs/b.bin", std::string(70000, 'b'), 0x20, FileStamp},
                {kindFoundFile, "?1/docs/c.txt", "gamma", 0x20, FileStamp}};
  BuildAndOpen(plan);
  fs::create_directories(out + "/docs");
  TTempFolder::Write(out + "/docs/b.bin", "older");
  // Hidden names are needed to have a leftover that can be seen.
  SetUnnamedOutputAllowed(false);
  CompressionThreads = 1;
  TScriptedInterface ui;
  // The writing of b.bin fails (after the question about replacing it), and
  // nothing can be removed.
  SetFileFaultHook([&](TFileCall call, const std::string&) {
    // Every delete fails, so the temporary output of the failed b.bin cannot be removed.
    if (call == TFileCall::Delete) return EACCES;
    // The write fails only while one message has been shown, that is, during b.bin after the
    // question about replacing it.
    return call == TFileCall::Write && ui.Messages.size() == 1 ? EIO : 0;
  });
  // The first Yes replaces b.bin; the second ignores its write error.
  ui.Answer({mbYes, mbYes});
  EXPECT_EQ(Decrypt().ErrorState, dsErrors);
  SetFileFaultHook(nullptr);
  SetUnnamedOutputAllowed(true);
  // The expected leftover, the first hidden name used in the docs folder.
  const std::string left = out + "/docs/.quorvane-0.tmp";
  // The first message, the replace question, is taken as shown. The leftover appears only once,
  // added to b.bin's error, and c.txt's run adds nothing about it.
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{ui.MessageTexts().at(0),
                                      "No access in saving decrypted file " + out +
                                          "/docs/b.bin on disk (Input/output error). The file could be partially "
                                          "decrypted. Ignore this problem?. The temporary file " + left +
                                          " could not be removed",
                                      "Decryption proceeded with errors but was finished"}));
  // The leftover really remains, and the old b.bin is kept beside it.
  EXPECT_TRUE(FileExists(left));
  EXPECT_EQ(TTempFolder::Read(out + "/docs/b.bin"), "older");
  EXPECT_EQ(TTempFolder::Read(out + "/docs/c.txt"), "gamma");
}

// A commit can take its name and then fail (here its close): the output
// stands there, and the Retry replaces it, as the file's own, without
// asking whether it may.
TEST_F(DecryptArchiveTest, ARetryAfterACommitThatTookItsNameDoesNotAskAboutItsOwnOutput) {
  // Both ways of writing output are run, because a hidden name and an unnamed file take their
  // final name through different calls.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "hidden names");
    BuildAndOpen(Tree(false, false, ""));
    // Restored right after Decrypt, before the checks, so a failed check does not leave it
    // changed.
    SetUnnamedOutputAllowed(unnamed);
    const std::string target = out + "/notes.txt";
    bool failed = false;
    // Fails the close once the output has taken the target's name. failed records that this
    // happened.
    SetFileFaultHook(FailCloseOnceNamed(target, failed));
    TScriptedInterface ui;
    // The single answer, Retry, goes to the save error. No replace question is expected.
    ui.Answer({mbRetry});
    // The retry succeeds, so the run ends with no errors.
    EXPECT_EQ(Decrypt().ErrorState, dsNone);
    SetFileFaultHook(nullptr);
    SetUnnamedOutputAllowed(true);
    EXPECT_TRUE(failed);
    // Only the error and the final success are shown. The retry did not ask about the output the
    // first attempt had left.
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"No access in saving decrypted file " + target +
                                                               " on disk (Input/output error). The file could be "
                                                               "partially decrypted. Ignore this problem?",
                                                           "MAC: OK - Decryption finished successfully"}));
    // The retry's output is the one that stands.
    EXPECT_EQ(TTempFolder::Read(target), "notes");
    for (auto& e : fs::recursive_directory_iterator(out))
      EXPECT_EQ(e.path().filename().string().find(".quorvane-"), std::string::npos) << "temporary file left";
    fs::permissions(out + "/docs/sub/a.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

// All three files are covered by a single sync, and its failure counts against each of them.
TEST_F(DecryptArchiveTest, AFailedSyncFailsEveryFileItCoversAndLeavesNoneOfThem) {
  BuildAndOpen(Tree(false, false, ""));
  TScriptedInterface ui;
  int syncs = 0;
  // Counts the sync calls and fails every one of them.
  SetFileFaultHook([&](TFileCall call, const std::string&) {
    syncs += call == TFileCall::Sync;
    return call == TFileCall::Sync ? EIO : 0;
  });
  // Yes ignores the one error message, which stands for all the files.
  ui.Answer({mbYes});
  EXPECT_EQ(Decrypt().ErrorState, dsErrors);
  SetFileFaultHook(nullptr);
  // A second sync would mean the files were not covered together.
  EXPECT_EQ(syncs, 1) << "one sync for the run";
  // The message names a.txt and counts b.bin and notes.txt as the 2 more files hit by the same
  // sync.
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"No access in saving decrypted file " + out + "/docs/sub/a.txt on disk (" +
                                          std::strerror(EIO) +
                                          "). The same error hit 2 more files decrypted before it. The file could be "
                                          "partially decrypted. Ignore this problem?",
                                      "Decryption proceeded with errors but was finished"}));
  // Only folders remain. No file whose sync failed is left under its name.
  for (auto& e : fs::recursive_directory_iterator(out)) EXPECT_TRUE(e.is_directory()) << e.path();
}

// Decrypts to the original locations, then checks that names from another system are kept below a
// chosen folder.
TEST_F(DecryptArchiveTest, OriginalLocationsAndForeignNames) {
  const std::string orig = temp / "orig";
  BuildAndOpen(Tree(true, false, orig));
  // With toFolder false, the handler asks for the original locations.
  toFolder = false;
  {
    TScriptedInterface ui;
    EXPECT_EQ(Decrypt().ErrorState, dsNone);
    EXPECT_EQ(TTempFolder::Read(orig + "/docs/sub/a.txt"), "alpha");
    EXPECT_EQ(TTempFolder::Read(orig + "/notes.txt"), "notes");
    // The chosen folder is never made when the original locations are used.
    EXPECT_FALSE(fs::exists(out));
  }
  // Names written on another system go only below a chosen folder.
  TTestArchive foreign;
  // A drive-letter path and a double-slash network path, neither of which has a local original
  // location.
  foreign.Items = {{kindChosenFile, "C:/x/win.txt", "win"}, {kindChosenFile, "//srv/share/net.txt", "net"}};
  // Clears the first archive's run before the second archive is opened.
  ResetEngineUnits();
  BuildAndOpen(foreign);
  {
    TScriptedInterface ui;
    const TDecryptResult r = Decrypt();
    EXPECT_FALSE(offeredOriginal);
    // The refusal comes before anything runs: one message asks for a chosen folder.
    EXPECT_FALSE(r.Ran);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_NE(ui.Messages[0].Text.find("only to a chosen folder"), std::string::npos);
  }
  // Into a chosen folder, both foreign names keep only their file names.
  toFolder = true;
  TScriptedInterface ui;
  EXPECT_EQ(Decrypt().ErrorState, dsNone);
  EXPECT_EQ(TTempFolder::Read(out + "/win.txt"), "win");
  EXPECT_EQ(TTempFolder::Read(out + "/net.txt"), "net");
}

// Original locations lie on a way the user did not choose: from "/" down,
// a folder another user could have prepared, or another user's link, stops
// the files whose way goes through it, said once; the others are decrypted.
TEST_F(DecryptArchiveTest, OriginalLocationsGoOnlyThroughFoldersNobodyElseCouldHavePrepared) {
  // The original locations are used throughout, and each row prepares the way to them under its
  // own root.
  toFolder = false;
  // The nobody entry supplies a group other than the test user's, used below as a shared group.
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Row {
    const char* what;
    std::function<void(const std::string& root)> prepare;
    std::string refused;  // below root; empty: everything is decrypted
    std::string reason;
    std::string landed;  // where root/x leads
  };
  // Makes a folder, then sets its owner and then its mode, so the final mode is the one the row
  // asks for.
  const auto folder = [](const std::string& path, mode_t mode, uid_t owner, gid_t group) {
    ASSERT_TRUE(CreateFolder(path, 0700));
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  // The test user's ids, so that some folders count as the user's own.
  const uid_t self = ::geteuid();
  const gid_t group = ::getegid();
  // refused is the folder expected to be named in the message, relative to the row's root. landed
  // is where root/x actually leads once links are followed.
  const std::vector<Row> rows = {
      {"another user's folder below the chosen item's parent",
       [&](const std::string& root) {
         folder(root + "/x", 0755, self, group);
         folder(root + "/x/orig", 0777, 12345, 12345);
       },
       "/x/orig", "belongs to another user", "/x"},
      {"another user's link above it",
       [&](const std::string& root) {
         folder(root + "/theirs", 0777, 12345, 12345);
         fs::create_directory_symlink(root + "/theirs", root + "/x");
         // lchown changes the owner of the link itself, leaving its target alone.
         ASSERT_EQ(::lchown((root + "/x").c_str(), 12345, 12345), 0);
       },
       "/x", "is a symbolic link that belongs to another user", "/theirs"},
      {"a folder anybody may write in", [&](const std::string& root) { folder(root + "/x", 0777, self, group); },
       "/x", "can be written by other users", "/x"},
      {"a folder a shared group may write in",
       [&](const std::string& root) { folder(root + "/x", 0770, self, nobody->pw_gid); }, "/x",
       "can be written by other members of its group", "/x"},
      {"a folder another user may write in by its access control list",
       [&](const std::string& root) {
         folder(root + "/x", 0755, self, group);
         SetAccessList(root + "/x", "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x");
       },
       "/x", "can be written by other users through its access control list", "/x"},
      {"a folder a shared group may write in by its access control list",
       [&](const std::string& root) {
         folder(root + "/x", 0755, self, group);
         SetAccessList(root + "/x", "u::rwx,g::r-x,g:" + std::to_string(nobody->pw_gid) + ":rwx,m::rwx,o::r-x");
       },
       "/x", "can be written by other users through its access control list", "/x"},
      {"a sticky folder of the user's, as /tmp",
       [&](const std::string& root) { folder(root + "/x", 01777, self, group); }, "", "", "/x"},
      {"missing folders, made", [](const std::string&) {}, "", "", "/x"},
      {"the user's own links, absolute and relative, followed",
       [&](const std::string& root) {
         // A chain of the user's own links: x leads through hop to mine. The relative target
         // "hop/../hop/." resolves to mine as well.
         folder(root + "/mine", 0755, self, group);
         fs::create_directory_symlink(root + "/mine", root + "/hop");
         fs::create_directory_symlink("hop/../hop/.", root + "/x");
       },
       "", "", "/mine"},
  };
  // Each row gets its own root, so one row's folders and links never lie on another row's way.
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.what);
    // Named r0, r1 and so on by row index.
    const std::string root = temp / ("r" + std::to_string(i));
    ASSERT_TRUE(CreateFolder(root, 0755));
    // If an ASSERT fails inside prepare, only prepare returns and the row goes on with its setup
    // incomplete.
    r.prepare(root);
    // Reset before each row's archive is built, so the previous row's run leaves nothing behind.
    ResetEngineUnits();
    TTestArchive plan;
    plan.FullPaths = true;
    plan.Items = {{kindChosenFolder, root + "/x/orig/", "", 0x30, FolderStamp},
                  {kindFoundFile, root + "/x/orig/secret.txt", "secret", 0x20, FileStamp},
                  {kindChosenFile, root + "/x/note.txt", "note", 0x20, FileStamp}};
    BuildAndOpen(plan);
    TScriptedInterface ui;
    const TDecryptResult result = Decrypt();
    const std::string landed = root + r.landed;
    // Rows with no refusal expect both files at the place root/x actually leads to.
    if (r.refused.empty()) {
      EXPECT_EQ(result.ErrorState, dsNone);
      EXPECT_EQ(TTempFolder::Read(landed + "/orig/secret.txt"), "secret");
      EXPECT_EQ(TTempFolder::Read(landed + "/note.txt"), "note");
      continue;
    }
    // A refusal is reported once and the run goes on, finishing with errors.
    EXPECT_EQ(result.ErrorState, dsErrors);
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{"Folder " + root + r.refused + " " + r.reason +
                                            ". Decrypted files are not saved on a way that another user could "
                                            "have prepared: nothing is decrypted into this folder or below it",
                                        "Decryption proceeded with errors but was finished"}));
    // secret.txt lies under orig, which sits below every refused folder, so it is never written.
    // note.txt is written only when the refused folder is /x/orig, because only then does its own
    // way avoid the refused folder.
    EXPECT_FALSE(fs::exists(landed + "/orig/secret.txt"));
    // A file whose way does not go through the refused folder is decrypted.
    EXPECT_EQ(fs::exists(landed + "/note.txt"), r.refused == "/x/orig");
  }
}

// A folder that cannot be made because a part of its path is a file says so.
TEST_F(DecryptArchiveTest, AFileInTheWayOfAFolderIsSaidToBeNoFolder) {
  // With full paths the chosen folder is required, and its parent is a file.
  BuildAndOpen(Tree(true, false, "/r"));
  TTempFolder::Write(temp / "file", "a file");
  // temp/file is a file, so the folder out cannot be made.
  out = temp / "file/out";
  TScriptedInterface ui;
  // The chosen location cannot be made, so the whole run is aborted.
  EXPECT_EQ(Decrypt().ErrorState, dsAborted);
  ASSERT_FALSE(ui.MessageTexts().empty());
  EXPECT_EQ(ui.MessageTexts()[0], "No access in creating folder " + out +
                                      " (a part of its path is a file, not a folder). Decryption to chosen location "
                                      "cannot proceed");
}

// A folder that cannot be made because it is itself a file says so too, and
// is named as separate decryption names one (without a trailing '/'): the
// chosen folder, and a folder of the archive below it.
TEST_F(DecryptArchiveTest, AFolderThatIsAFileIsSaidToBeOne) {
  // The first row makes the chosen folder itself a file; the second makes docs inside it a file.
  const std::string chosen = out;
  // The two messages differ: only a failure on the chosen folder says "to chosen location".
  const struct {
    std::string file;  // made as a file
    std::string said;
  } rows[] = {
      {chosen,
       "No access in creating folder " + chosen +
           " (it is a file, not a folder). Decryption to chosen location cannot proceed"},
      {chosen + "/docs", "No access in creating folder " + chosen +
                             "/docs (it is a file, not a folder). Decryption cannot proceed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    BuildAndOpen(Tree(true, false, "/r"));
    // Makes the parent of the file, which is temp for the first row and out for the second.
    fs::create_directories(FolderOfPath(row.file));
    TTempFolder::Write(row.file, "a file");
    TScriptedInterface ui;
    // The result is not checked here. Only the first message and the surviving file are.
    Decrypt();
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_EQ(ui.MessageTexts()[0], row.said);
    // The file standing in the way is left untouched.
    EXPECT_EQ(TTempFolder::Read(row.file), "a file");
    // Removes the chosen folder, or the file that stood in its place.
    fs::remove_all(chosen);
    ResetEngineUnits();
  }
}

// Runs ItemTargetOf on a table of entries, then checks a full run on a tampered list.
TEST_F(DecryptArchiveTest, TargetsStayBelowTheirBase) {
  BuildAndOpen(Tree(true, false, "/r"));
  struct Row {
    std::string path;
    uint8_t kind;
    bool fullPaths;
    bool toFolder;
    uint16_t status;
    std::string cut;
    std::string target;  // "" refused
  };
  // An empty target means the entry is refused. With numbered paths and a cut, "3" starts after
  // "?1/" and gives /out/a/b.txt, while "5" starts after "?1/a/" and gives /out/b.txt. Empty
  // segments, "." and "..", or nothing after the cut, are all refused.
  const std::vector<Row> rows = {
      {"/r/docs/sub/a.txt", 4, true, true, 0, "", "/out/docs/sub/a.txt"},
      {"/r/docs/sub/a.txt", 4, true, false, 0, "", "/r/docs/sub/a.txt"},
      {"/r/docs/", 1, true, true, 0, "", "/out/docs"},
      {"/elsewhere/x.txt", 2, true, true, 0, "", "/out/x.txt"},
      {"/", 1, true, true, 0, "", "/out"},
      {"C:/x/y.txt", 2, true, false, 0, "", ""},
      {"//srv/y.txt", 2, true, false, 0, "", ""},
      {"?1/a/b.txt", 4, false, true, stRelative, "3", "/out/a/b.txt"},
      {"?1/a/b.txt", 4, false, true, stRelative, "5", "/out/b.txt"},
      {"?1/a/b.txt", 4, false, true, stRelative, "4", "/out/a/b.txt"},  // not at a '/': the "?n/" cut
      {"?1/a/b.txt", 4, false, true, 0, "", "/out/a/b.txt"},
      {"?1/a/b.txt", 4, false, false, 0, "", ""},
      {"?1/../../etc/x", 4, false, true, stRelative, "3", ""},
      {"?1/a/./x", 4, false, true, stRelative, "3", ""},
      {"?1/a//x", 4, false, true, stRelative, "3", ""},
      {"?1/", 4, false, true, stRelative, "3", ""},
  };
  // Each row builds a standalone entry, so the table never touches the file list.
  for (const Row& row : rows) {
    TFileListEntry e;
    e.Path = row.path;
    e.Kind = row.kind;
    e.Status = row.status;
    e.StoredPath = row.cut;
    TItemTarget t;
    // Called with "/out" as the chosen folder. The expected targets all lie below it, apart from
    // the original locations.
    const bool ok = ItemTargetOf(e, row.fullPaths, row.toFolder, "/out", t);
    // A refused target prints as "", the same form the table uses.
    EXPECT_EQ(ok ? t.Path() : "", row.target) << row.path << " cut " << row.cut;
  }

  // A tampered list never writes outside the chosen folder.
  for (TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (e->Path.ends_with("notes.txt")) e->Path = "/r/../../escaped.txt";
  // The tampered entry now contains ".." segments that would climb out of out.
  TScriptedInterface ui;
  // The tampered entry gives an error, and the run still finishes with errors.
  EXPECT_EQ(Decrypt().ErrorState, dsErrors);
  // temp/escaped.txt is where the ".." would lead from out.
  EXPECT_FALSE(fs::exists(temp / "escaped.txt"));
  EXPECT_TRUE(ui.Messages.at(0).Text.starts_with("Name of file /r/../../escaped.txt in archive"));
}

// The target is replaced only after the new content passes its MAC. Otherwise the old file stays,
// whatever was answered.
TEST_F(DecryptArchiveTest, ExistingTargetsAreReplacedOnlyByVerifiedContent) {
  struct Row {
    const char* what;
    std::vector<int32_t> answers;
    bool damaged;
    std::string expected;  // content of the target afterwards
    int32_t state;
  };
  // The damaged rows answer Yes to the replace question and then either ignore or retry the MAC
  // error. Retry meets the same damage again, and Break aborts.
  const std::vector<Row> rows = {
      {"replace", {mbYes}, false, "notes", dsNone},
      {"keep", {mbNo}, false, "old", dsSkipped},
      {"replace all", {mbYesToAll}, false, "notes", dsNone},
      {"keep all", {mbNoToAll}, false, "old", dsSkipped},
      {"break", {mbBreak}, false, "old", dsSkipped},
      {"damaged, ignored", {mbYes, mbYes}, true, "old", dsErrors},
      {"damaged, retried then broken", {mbYes, mbRetry, mbBreak}, true, "old", dsAborted},
  };
  // The final message that goes with each end state.
  const std::map<int32_t, std::string> finals = {
      {dsNone, "MAC: OK - Decryption finished successfully"},
      {dsSkipped, "MAC: OK - Decryption finished successfully, but decryption of some files was cancelled"},
      {dsErrors, "Decryption proceeded with errors but was finished"},
      {dsAborted, "Decryption proceeded with errors and was aborted"}};
  // A single file. Its unit is damaged in some rows.
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/notes.txt", "notes"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BuildAndOpen(plan);
    // Flips one byte inside the file's data, so its MAC check fails after decryption.
    if (row.damaged) FlipByte(temp / "a.zlka", FileList.Head->DataPosition + 26);
    fs::create_directories(out);
    TTempFolder::Write(out + "/notes.txt", "old");
    TScriptedInterface ui;
    // The answers are given in the order the questions come.
    ui.Answers.assign(row.answers.begin(), row.answers.end());
    EXPECT_EQ(Decrypt().ErrorState, row.state);
    // Even a Yes to the replace question keeps "old" when the content fails verification.
    EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), row.expected);
    EXPECT_TRUE(ui.Messages.at(0).Text.starts_with("File " + out + "/notes.txt already exists."));
    if (row.damaged) {
      EXPECT_TRUE(ui.Messages.at(1).Text.starts_with("MAC: Error after decrypting file " + out + "/notes.txt"));
    }
    EXPECT_EQ(ui.MessageTexts().back(), finals.at(row.state));
    // One entry, notes.txt, means no temporary output was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "temporary file left";
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

// What the run reads from is never what it decrypts into: an entry whose
// target is the archive itself is left out, whatever was answered for all,
// and the archive stays whole, at one thread and with files prepared ahead.
TEST_F(DecryptArchiveTest, TheArchiveItselfIsNeverReplaced) {
  // The second entry's target is the archive itself.
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/notes.txt", "notes"}, {kindChosenFile, "/r/a.zlka", "not the archive"}};
  // Decrypting into temp puts the target of /r/a.zlka exactly where the archive lies.
  out = temp.Path();
  // At eight threads files are prepared ahead, and the check must still hold there.
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    BuildAndOpen(plan);
    // The thread count is set after the archive is built and opened, so it applies only to the
    // decryption.
    CompressionThreads = threads;
    TTempFolder::Write(out + "/notes.txt", "old");
    const std::string archive = TTempFolder::Read(temp / "a.zlka");
    TScriptedInterface ui;
    // Yes to all covers the replace question for notes.txt. It must not reach the archive.
    ui.Answers = {mbYesToAll};
    // The left-out entry counts as an error.
    EXPECT_EQ(Decrypt().ErrorState, dsErrors);
    EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), "notes");
    // The archive's bytes match the copy read before the run.
    EXPECT_EQ(TTempFolder::Read(temp / "a.zlka"), archive);
    // The replace question, the notice about the archive, and the final message.
    ASSERT_EQ(ui.Messages.size(), 3u) << ::testing::PrintToString(ui.MessageTexts());
    EXPECT_EQ(ui.Messages[1].Text,
              "File " + out + "/a.zlka is the archive being read (or one of its volumes): it will be skipped and kept");
    EXPECT_EQ(ui.Messages[2].Text, "Decryption proceeded with errors but was finished");
    ResetEngineUnits();
  }
}

// So is every volume of a split archive, not only its first: an entry whose
// target is any of them is left out.
TEST_F(DecryptArchiveTest, NoVolumeOfASplitArchiveIsReplaced) {
  // A split archive, so the entries aim at its first volume as well as at later ones.
  TTestArchive plan;
  // A small volume size, together with the 20000-byte file, spreads the archive over several
  // volumes.
  plan.VolumeSize = 4096;
  plan.Items = {{kindChosenFile, "/r/notes.txt", "notes"},
                {kindChosenFile, "/r/big.bin", std::string(20000, 'b')},
                {kindChosenFile, "/r/a.zlka", "not the archive"},
                {kindChosenFile, "/r/a.zlka1", "not volume 1"},
                {kindChosenFile, "/r/a.zlka3", "not volume 3"}};
  out = temp.Path();
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    BuildAndOpen(plan);
    // A third volume must exist, or the entry aimed at it would prove nothing.
    ASSERT_TRUE(FileExists(temp / "a.zlka3"));
    std::map<std::string, std::string> volumes;
    // Keeps the bytes of every volume, counting from 0 until a volume name is missing.
    for (int32_t k = 0; FileExists(VolumeName(temp / "a.zlka", k)); ++k)
      volumes[VolumeName(temp / "a.zlka", k)] = TTempFolder::Read(VolumeName(temp / "a.zlka", k));
    CompressionThreads = threads;
    TTempFolder::Write(out + "/notes.txt", "old");
    TScriptedInterface ui;
    // Yes to all for notes.txt, then OK for each of the three notices.
    ui.Answers = {mbYesToAll, mbOK, mbOK, mbOK};
    // Leaving the volume entries out counts as errors.
    EXPECT_EQ(Decrypt().ErrorState, dsErrors);
    EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), "notes");
    EXPECT_EQ(TTempFolder::Read(out + "/big.bin"), std::string(20000, 'b'));
    // Every volume is byte for byte as it was.
    for (const auto& [volume, bytes] : volumes) EXPECT_EQ(TTempFolder::Read(volume), bytes) << volume;
    // Each of them is named as left out.
    for (const char* volume : {"/a.zlka ", "/a.zlka1 ", "/a.zlka3 "}) {
      const std::vector<std::string> texts = ui.MessageTexts();
      EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                              [&](const std::string& t) {
                                return t.find(out + volume) != std::string::npos &&
                                       t.find("skipped and kept") != std::string::npos;
                              }),
                1)
          << volume << ::testing::PrintToString(texts);
    }
    // big.bin is removed between thread counts, while notes.txt is written again at the start of
    // each.
    fs::remove(out + "/big.bin");
    ResetEngineUnits();
  }
}

// A file that appears under the target's name after the question, or takes
// the place of the file the user agreed to replace, is never replaced
// unasked: the question comes again about it. Another process acts at the
// output's naming call.
TEST_F(DecryptArchiveTest, ATargetThatChangesAfterTheQuestionIsAskedAboutAgain) {
  // At the naming call, the hook puts someone else's file under the target's name. The run must
  // ask about it again rather than replace it.
  struct Row {
    const char* what;
    bool existing;  // "old" stood there when the user was asked
    bool unnamed;   // the way the output is written
    std::vector<int32_t> answers;
    size_t questions;
    std::string expected;  // the target afterwards
    int32_t state;
  };
  // Without an old file, the only question is about the file that appeared. With an old file there
  // are two: the first about the old one, the second about the one that took its place.
  const std::vector<Row> rows = {
      {"appears, kept", false, true, {mbNo}, 1, "theirs", dsSkipped},
      {"appears, kept (hidden name)", false, false, {mbNo}, 1, "theirs", dsSkipped},
      {"appears, replaced on Yes", false, true, {mbYes}, 1, "notes", dsNone},
      {"agreed file swapped, kept", true, true, {mbYes, mbNo}, 2, "theirs", dsSkipped},
      {"agreed file swapped, kept (hidden name)", true, false, {mbYes, mbNo}, 2, "theirs", dsSkipped},
      {"agreed file swapped, replaced on Yes", true, true, {mbYes, mbYes}, 2, "notes", dsNone},
      {"agreed file swapped, Break", true, true, {mbYes, mbBreak}, 2, "theirs", dsSkipped},
  };
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/notes.txt", "notes"}};
  const std::string target = out + "/notes.txt";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BuildAndOpen(plan);
    fs::create_directories(out);
    // existing decides whether the first question is asked before the naming.
    if (row.existing) TTempFolder::Write(target, "old");
    // Both ways of naming the output are covered.
    SetUnnamedOutputAllowed(row.unnamed);
    bool acted = false;
    // Puts the file "theirs" under the target at the output's naming call, and sets acted.
    SetFileFaultHook(TakeNameWhenNamed(target, temp / "theirs", acted));
    TScriptedInterface ui;
    ui.Answers.assign(row.answers.begin(), row.answers.end());
    EXPECT_EQ(Decrypt().ErrorState, row.state);
    SetFileFaultHook(nullptr);
    SetUnnamedOutputAllowed(true);
    EXPECT_TRUE(acted);
    // The questions plus the final message. Any further message counts as a failure.
    ASSERT_EQ(ui.Messages.size(), row.questions + 1) << testing::PrintToString(ui.MessageTexts());  // and the final one
    for (size_t i = 0; i < row.questions; ++i)
      EXPECT_TRUE(ui.Messages[i].Text.starts_with("File " + target + " already exists.")) << ui.Messages[i].Text;
    // "theirs" stays unless the last question was answered Yes.
    EXPECT_EQ(TTempFolder::Read(target), row.expected);
    // Only the target is left in out, and no temporary output.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "temporary file left";
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

// What stands under a target's name and is no file is never replaced, and
// the message says what it is, whether it stood there when the file was
// prepared or took the name as the output took it (then it is never asked
// about as an existing file), whichever way the output is written.
TEST_F(DecryptArchiveTest, WhatStandsInTheWayOfAnOutputIsSaid) {
  // Each kind of item in the way is tried with both naming ways, either made beforehand or made at
  // the naming call.
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/notes.txt", "notes"}};
  const std::string target = out + "/notes.txt";
  // InTheWay lists the kinds of item to put in the output's way, with the reason text for each.
  for (const TInTheWay& k : InTheWay)
    for (const bool unnamed : {true, false})
      for (const bool atNaming : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.kind << (unnamed ? ", unnamed" : ", hidden name")
                                        << (atNaming ? ", put there at the naming" : ", there before"));
        BuildAndOpen(plan);
        fs::create_directories(out);
        bool made = false;
        // made stays false if the kind cannot be made here. The checks that depend on it are then
        // skipped.
        if (!atNaming) made = MakeItemOfKind(target, k.kind);
        SetUnnamedOutputAllowed(unnamed);
        // The item is made only once, at the first link or rename call aimed at the target.
        SetFileFaultHook([&](TFileCall call, const std::string& name) {
          if (atNaming && !made && (call == TFileCall::Link || call == TFileCall::Rename) && name == target)
            made = MakeItemOfKind(target, k.kind);
          return 0;
        });
        TScriptedInterface ui;
        ui.Answer({mbYes});
        EXPECT_EQ(Decrypt().ErrorState, dsErrors);
        SetFileFaultHook(nullptr);
        SetUnnamedOutputAllowed(true);
        // Nothing is checked if no item was put in the way.
        if (made) {
          // An item put there at the naming call shows as a save error. One that was there before
          // shows as a create error, except that a folder gets its own message.
          const std::string said =
              atNaming ? "No access in saving decrypted file " + target + " on disk" + k.reason +
                             ". The file could be partially decrypted. Ignore this problem?"
              : std::string(k.kind) == "folder"
                  ? "Folder " + target +
                        " exists with the same name as name of decrypted file. This file cannot be decrypted. Skip "
                        "this file?"
                  : "No access in creating file " + target + k.reason + ". Skip this file?";
          EXPECT_EQ(ui.MessageTexts(),
                    (std::vector<std::string>{said, "Decryption proceeded with errors but was finished"}));
          // ItemTypeAt fills in the type of whatever stands at the target.
          TItemType type = TItemType::File;
          EXPECT_TRUE(ItemTypeAt(target, type));
          EXPECT_STREQ(type == TItemType::Folder ? "folder" : ItemTypeText(type), k.kind);
          // The item in the way stays alone in out.
          EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "nothing else left";
        }
        fs::remove_all(out);
        ResetEngineUnits();
      }
}

// A replaced file's permission bits go to its replacement less the umask,
// never its setuid, setgid or sticky bits.
TEST_F(DecryptArchiveTest, AReplacedFilesSpecialBitsNeverCarryOver) {
  // umask 027 is chosen so that both the umask and the dropping of special bits show in the
  // result.
  TUmaskScope mask(027);
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/tool", "new tool"}};
  BuildAndOpen(plan);
  fs::create_directories(out);
  TTempFolder::Write(out + "/tool", "old tool");
  // Mode 06775 has setuid, setgid and group write. The replacement is expected to come out as 0775
  // & ~027 = 0750.
  ASSERT_EQ(::chmod((out + "/tool").c_str(), 06775), 0);
  TScriptedInterface ui;
  ui.Answer({mbYes});
  EXPECT_EQ(Decrypt().ErrorState, dsNone);
  EXPECT_EQ(TTempFolder::Read(out + "/tool"), "new tool");
  // The special bits are gone and the umask has taken off group write and all of other.
  EXPECT_EQ(ModeOf(out + "/tool"), 0750);
}

// A stored name longer than a name may be here is no existing file: the
// question says that the file cannot be created, and why.
TEST_F(DecryptArchiveTest, ANameTooLongIsSaidAsSuch) {
  // 300 bytes exceed the usual 255-byte limit for a single name.
  const std::string name(300, 'n');
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/" + name, "long"}, {kindChosenFile, "/r/short", "short"}};
  BuildAndOpen(plan);
  TScriptedInterface ui;
  // Yes skips the long name, and the short file is decrypted after it.
  ui.Answer({mbYes});
  EXPECT_EQ(Decrypt().ErrorState, dsErrors);
  ASSERT_GE(ui.Messages.size(), 1u);
  // The system's reason for the failure is named, and the long name is not treated as an existing
  // file.
  EXPECT_EQ(ui.Messages[0].Text,
            "No access in creating file " + out + "/" + name + " (File name too long). Skip this file?");
  EXPECT_EQ(TTempFolder::Read(out + "/short"), "short");
}

// Damages the sub folder's record and a.txt's length block. Each is asked about on its own and the
// run goes on.
TEST_F(DecryptArchiveTest, DamagedUnitsAndFolderRecordsAskAndGoOn) {
  TTestArchive plan = Tree(true, true, "/r");
  BuildAndOpen(plan);
  std::vector<int64_t> units;
  // Collects the data positions in list order: docs, sub, a.txt, b.bin, notes.txt.
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) units.push_back(e->DataPosition);
  // The offsets fall inside each unit, and only the MAC failure they cause is checked.
  FlipByte(temp / "a.zlka", units[1] + 20);  // the sub folder's record
  FlipByte(temp / "a.zlka", units[2] + 10);  // a.txt's length block
  TScriptedInterface ui;
  ui.Answer({mbYes, mbYes});
  // Both questions are answered Yes, so the run goes on to finish with errors.
  EXPECT_EQ(Decrypt().ErrorState, dsErrors);
  const auto texts = ui.MessageTexts();
  // Two MAC errors and the final message.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(texts[0].starts_with("MAC: Error in decrypting attributes of folder " + out + "/docs/sub."));
  EXPECT_TRUE(texts[1].starts_with("MAC: Error in decrypting header of compressed file /r/docs/sub/a.txt."));
  EXPECT_EQ(texts[2], "Decryption proceeded with errors but was finished");
  EXPECT_EQ(TTempFolder::Read(out + "/docs/b.bin"), std::string(70000, 'b'));
  EXPECT_EQ(ModifiedAt(out + "/docs"), TimeOf(FolderStamp));
  // A record that failed its MAC leaves sub's date unset. The date of docs is still applied.
  EXPECT_NE(ModifiedAt(out + "/docs/sub"), TimeOf(FolderStamp + 2)) << "a failed record is not applied";
}

// Sizes from a file-name block that no file has (its MAC passed, so they are
// what was written) are only added up for the progress bar: the sum is held
// at the largest value, and the units then fail their reads.
TEST_F(DecryptArchiveTest, SizesBeyondAnyFileDoNotOverflowTheProgressTotal) {
  // Each file claims 2^62 bytes. For the three files the sum, 3·2^62, exceeds the largest int64
  // (2^63−1), so the total is held at that value.
  BuildAndOpen(Tree(true, false, "/r"));
  // Only file entries get the size, since folders have no data.
  for (TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (e->Kind == kindFoundFile || e->Kind == kindChosenFile) e->Size = int64_t{1} << 62;
  TScriptedInterface ui;
  const TDecryptResult r = Decrypt();
  EXPECT_TRUE(r.Ran);
  // The first read error, on a.txt, gets the neutral answer, which aborts the run before b.bin is
  // made.
  EXPECT_EQ(r.ErrorState, dsAborted);  // the neutral answer to the read error breaks off
  EXPECT_FALSE(fs::exists(out + "/docs/b.bin"));
  ASSERT_FALSE(ui.MessageTexts().empty());
  EXPECT_TRUE(ui.MessageTexts()[0].starts_with("No access in reading file /r/docs/sub/a.txt")) << ui.MessageTexts()[0];
}

// docs is a link to another folder, and notes.txt is a link to a file there. Neither link may be
// written through.
TEST_F(DecryptArchiveTest, LinksInTheTargetPathAreNotFollowed) {
  BuildAndOpen(Tree(true, false, "/r"));
  const std::string elsewhere = temp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(out);
  // A folder link standing where docs should be made.
  fs::create_directory_symlink(elsewhere, out + "/docs");
  TTempFolder::Write(elsewhere + "/victim", "victim");
  // A file link standing where notes.txt should be written.
  fs::create_symlink(elsewhere + "/victim", out + "/notes.txt");
  TScriptedInterface ui;
  // docs: Ignore; sub: Ignore; a.txt, b.bin: skip; notes.txt (a link, which
  // is never replaced): skip.
  ui.Answer({mbIgnore, mbIgnore, mbYes, mbYes, mbYes});
  // Every blocked item is an error, and the run still finishes.
  EXPECT_EQ(Decrypt().ErrorState, dsErrors);
  const auto texts = ui.MessageTexts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "No access in creating folder " + out +
                         "/docs (a symbolic link is in the way: links are not followed). Decryption cannot proceed");
  EXPECT_EQ(texts[2], "No access in creating file " + out +
                         "/docs/sub/a.txt (a symbolic link is in the way: links are not followed). Skip this file?");
  EXPECT_EQ(texts[4], "No access in creating file " + out +
                         "/notes.txt (a symbolic link is in the way: links are not followed). Skip this file?");
  // elsewhere still holds only victim.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_EQ(TTempFolder::Read(elsewhere + "/victim"), "victim");
  // The link itself is left as it was, still pointing at victim.
  EXPECT_EQ(fs::read_symlink(out + "/notes.txt"), elsewhere + "/victim");
}

// Cancelling while big.bin is written removes only that file's partial output. The old big.bin,
// the finished first.txt, and the absence of last.txt all stay as they are.
TEST_F(DecryptArchiveTest, CancelInProgressDeletesOnlyThePartialFile) {
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/first.txt", "first"},
                {kindChosenFile, "/r/big.bin", std::string(5 << 20, 'z')},
                {kindChosenFile, "/r/last.txt", "last"}};
  BuildAndOpen(plan);
  fs::create_directories(out);
  TTempFolder::Write(out + "/big.bin", "old big");
  TScriptedInterface ui;
  // Asks for a cancel as soon as the progress caption shows big.bin.
  ui.OnProcessMessages = [&] {
    if (!ui.Progress.empty() && ui.Progress.back() == "caption:" + out + "/big.bin") CancelRequested = true;
  };
  // Yes replaces the old big.bin; Break answers the prompt that follows the cancel.
  ui.Answer({mbYes, mbBreak});  // replace big.bin; then the break prompt
  const TDecryptResult r = Decrypt();
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(ui.MessageTexts().back(), "Decryption aborted on file " + out +
                                          "/big.bin. This file could be partially decrypted. Files decrypted "
                                          "before it were saved on disk");
  EXPECT_EQ(TTempFolder::Read(out + "/first.txt"), "first");
  // The partial output was thrown away and the old file kept.
  EXPECT_EQ(TTempFolder::Read(out + "/big.bin"), "old big");
  EXPECT_FALSE(fs::exists(out + "/last.txt"));
  // first.txt and the old big.bin.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

// "Files decrypted before it were saved on disk" holds when it is said.
TEST_F(DecryptArchiveTest, FilesDecryptedBeforeACancelAreSyncedBeforeTheMessage) {
  // The sync of the files already written must come before the message that says they were saved.
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/first.txt", "first"}, {kindChosenFile, "/r/big.bin", std::string(5 << 20, 'z')}};
  BuildAndOpen(plan);
  TScriptedInterface ui;
  ui.OnProcessMessages = [&] {
    if (!ui.Progress.empty() && ui.Progress.back() == "caption:" + out + "/big.bin") CancelRequested = true;
  };
  std::vector<size_t> messagesAtSync;
  // Records how many messages had been shown at each sync.
  SetFileFaultHook([&](TFileCall call, const std::string&) {
    if (call == TFileCall::Sync) messagesAtSync.push_back(ui.Messages.size());
    return 0;
  });
  // Break answers the prompt after the cancel. The stop message then follows.
  ui.Answer({mbBreak});
  EXPECT_TRUE(Decrypt().Cancelled);
  SetFileFaultHook(nullptr);
  ASSERT_EQ(ui.MessageTexts().size(), 2u);  // the break prompt, then the stop
  // The one sync happened after the break prompt and before the stop message.
  EXPECT_EQ(messagesAtSync, std::vector<size_t>{1});
  EXPECT_EQ(TTempFolder::Read(out + "/first.txt"), "first");
}

// A probe describes the target drive. Each row sets a per-file limit or a free-space amount, and
// the answers decide how many of the two 1000-byte files get written.
TEST_F(DecryptArchiveTest, DriveLimitsAndFreeSpaceAsk) {
  TTestArchive plan;
  plan.Items = {{kindChosenFile, "/r/one.bin", std::string(1000, '1')},
                {kindChosenFile, "/r/two.bin", std::string(1000, '2')}};
  struct Row {
    const char* what;
    int64_t limit, free;
    bool removable;
    std::vector<int32_t> answers;
    std::string question;  // start of the first question
    int questions;
    int written;
  };
  // A free space no row's files come near. A limit of -1 sets no per-file limit.
  const int64_t plenty = 1000000000;
  // question is the start of the first message, questions is how many are asked, and written is
  // how many files end up in out. The removable drive with little space asks nothing.
  const std::vector<Row> rows = {
      {"too large, skip all", 999, plenty, false, {mbYesToAll}, "On drive /media/stick: file ", 1, 0},
      {"too large, insist", 999, plenty, false, {mbNo, mbNoToAll}, "On drive /media/stick: file ", 2, 2},
      {"no space, skip one", -1, 50500, false, {mbYes, mbNo, mbNo}, "Not enough free space on drive /media/stick:.", 3, 1},
      {"low space", -1, 5000000, false, {mbNoToAll, mbNoToAll}, "Not enough free space on drive /media/stick:. After", 2, 2},
      {"little space", -1, 30000000, false, {mbNo, mbYes}, "Little free space on drive /media/stick:.", 2, 1},
      {"little space, removable", -1, 30000000, true, {}, "", 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every target path gets the same drive description from the row.
    SetDriveProbe([&](const std::string&, TTargetDrive& d) {
      d = {"/media/stick", "vfat", row.removable, row.limit, row.free};
      return true;
    });
    BuildAndOpen(plan);
    TScriptedInterface ui;
    // The answers are taken in the order the drive questions come.
    ui.Answers.assign(row.answers.begin(), row.answers.end());
    Decrypt();
    const auto texts = ui.MessageTexts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(row.questions + 1));
    if (row.questions) {
      EXPECT_TRUE(texts[0].starts_with(row.question)) << texts[0];
    }
    // A row that writes nothing may leave no out folder, which counts as zero files.
    EXPECT_EQ(fs::exists(out) ? std::distance(fs::directory_iterator(out), fs::directory_iterator()) : 0, row.written);
    fs::remove_all(out);
    ResetEngineUnits();
  }
}

}  // namespace
