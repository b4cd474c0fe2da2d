/*
 * Tests the rules that decide where decrypted files go. They cover turning typed text into full
 * folder paths and accepting or refusing a folder choice with a caution message. They also cover
 * deriving the fallback and default targets from the archive path and option flags, and refusing
 * proposed folders that others could have prepared. The remaining tests cover listing and
 * summarising original-location folders, picking where the folder browser starts, saving the
 * default folder, and cancelling without a window. The fixture resets interface, settings and
 * decrypt-location state before each test, and settings again after, so globals like
 * DecryptionFolder and OptionFlags set by one test do not reach the next.
 */
#include "archive/DecryptLocationRequest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/SettingsFile.h"
#include "dialogs/ScriptedInterface.h"
#include "mainwindow/FileList.h"
#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The scripted interface records messages instead of showing them, so tests read their kind and
// text from ui.Messages.
struct DecryptLocationRules : ::testing::Test {
  TScriptedInterface ui;
  void SetUp() override {
    ResetUserInterfaceState();
    ResetSettingsState();
    ResetDecryptLocationState();
  }
  void TearDown() override { ResetSettingsState(); }
};

TEST_F(DecryptLocationRules, TypedFoldersMustBeFullPaths) {
  // HOME may be unset, so "/" stands in; the "~/out" row then expects "/out" rather than "//out",
  // while HOME=/home/u gives "/home/u/out".
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  struct Row { const char* text; std::string folder; };
  const Row rows[] = {
      {"/data/out/", "/data/out"}, {"/", "/"},           {"//", "/"},
      {"out", ""},                 {"./out", ""},        {"../out", ""},
      {"", ""},                    {"~x/out", ""},       {"~/out", (home == "/" ? "" : home) + "/out"},
  };
  for (const Row& r : rows) EXPECT_EQ(FullFolderPath(r.text), r.folder) << r.text;
}

TEST_F(DecryptLocationRules, AcceptRefusesEmptyAndRelativeFolders) {
  struct Row {
    bool toFolder;
    const char* text;
    TDecryptAcceptResult result;
    const char* message;
    const char* folder;
  };
  const Row rows[] = {
      {true, "", daFocusBrowse, "Choose folder for decrypted files - use 'Choose folder' button", ""},
      {true, "decrypted", daFocusFolder,
       "Enter full path of the folder for decrypted files (e.g. /home/user/Decrypted)", ""},
      {true, "/out/", daAccepted, nullptr, "/out"},
      {false, "", daAccepted, nullptr, ""},
      {false, "ignored/relative", daAccepted, nullptr, ""},  // original locations ignore the field
  };
  for (const Row& r : rows) {
    ui.Messages.clear();
    TDecryptLocationRequest request;
    // Folder is preset so the refusal rows can prove a refused request is left untouched.
    request.Folder = "unchanged";
    // The fourth argument is the userFolder value varied in the proposal test; passing true keeps
    // the checks on proposed folders out of these rows.
    EXPECT_EQ(CheckDecryptLocationAccept(r.toFolder, r.text, true, true, request), r.result) << r.text;
    if (r.message) {
      ASSERT_EQ(ui.MessageTexts(), std::vector<std::string>{r.message});
      EXPECT_EQ(ui.Messages[0].Kind, mkCaution);
      EXPECT_EQ(request.Folder, "unchanged");
    } else {
      EXPECT_TRUE(ui.Messages.empty());
      EXPECT_EQ(request.ToFolder, r.toFolder);
      EXPECT_EQ(request.Folder, r.folder);
      EXPECT_TRUE(request.OpenFolder);
    }
  }
}

TEST_F(DecryptLocationRules, TargetsFollowDefaultFolderAndFlags) {
  // The fallback is the archive's folder plus "/Decrypt"; an archive at the root gives "/Decrypt",
  // not "//Decrypt".
  DecryptionFolder = "/home/u/Decrypted";
  EXPECT_EQ(FallbackDecryptFolder("/data/arch.zlka"), "/data/Decrypt");
  EXPECT_EQ(FallbackDecryptFolder("/arch.zlka"), "/Decrypt");
  EXPECT_EQ(InitialDecryptTarget("/data/arch.zlka"), "/data/Decrypt");
  // InitialDecryptTarget switches from the fallback to DecryptionFolder only once this global is
  // set.
  DecryptToDefaultFolder = true;
  EXPECT_EQ(InitialDecryptTarget("/data/arch.zlka"), "/home/u/Decrypted");
  EXPECT_TRUE(IsDefaultDecryptionFolder("/home/u/Decrypted/"));
  EXPECT_FALSE(IsDefaultDecryptionFolder("/home/U/Decrypted"));  // paths differ by case on Linux

  struct Row { const char* flags; bool original; bool open; bool toDefault; };
  const Row rows[] = {
      {DefaultOptionFlags, false, true, false},
      {"01111111110111101", true, true, false},   // flag 8 "1"
      {"01111110110110101", false, true, true},   // flags 8 and 14 "0"
      {"01111111110101101", true, false, false},  // flag 13 "0"
      {"0111111x110111101", true, true, false},   // flag 8 is "0" or on
  };
  // Each row assigns the whole flag string and reapplies it, so no result carries over from an
  // earlier row through the globals.
  for (const Row& r : rows) {
    OptionFlags = r.flags;
    ApplyDecryptLocationFlags();
    EXPECT_EQ(DecryptToOriginalLocations, r.original) << r.flags;
    EXPECT_EQ(OpenFolderAfterDecryption, r.open) << r.flags;
    EXPECT_EQ(DecryptToDefaultFolder, r.toDefault) << r.flags;
  }
}

// The folders the windows propose (the archive's folder + "/Decrypt", the
// default decryption folder) are used only when nobody else could have made
// them or could write in them; a folder the user typed or picked is the
// user's choice.
TEST_F(DecryptLocationRules, ProposedFolderThatOthersCouldPrepareIsRefused) {
  // The archive sits in a fresh temporary folder, so its fallback is dir/Decrypt and starts out
  // missing.
  TTempFolder dir;
  const std::string archive = dir / "arch.zlka";
  DecryptionFolder = dir / "Decrypted";
  const std::string fallback = dir / "Decrypt";
  const auto refusal = [](const std::string& folder, const std::string& reason) {
    return "Folder " + folder + " already exists and " + reason +
           ". Decrypted files are not saved in a folder that others could have prepared or can write to. Choose "
           "another folder - use 'Choose folder' button";
  };
  struct Row {
    const char* what;
    std::string folder;
    bool userFolder;
    std::function<void()> prepare;
    std::string message;  // "" accepted
    bool proposed;        // request.Proposed when accepted
  };
  // The rows run in order on one shared folder, each prepare building on what the last left. "own"
  // creates the fallback, "open to all" opens that same folder's mode, and the list rows narrow it
  // again. "a link" then replaces it with a symbolic link.
  const Row rows[] = {
      {"missing", fallback, false, [] {}, "", true},
      {"own", fallback, false, [&] { fs::create_directory(fallback); }, "", true},
      {"open to all", fallback, false, [&] { ::chmod(fallback.c_str(), 0777); },
       refusal(fallback, "can be written by other users"), false},
      {"another user may write by its access control list", fallback, false,
       [&] { SetAccessList(fallback, "u::rwx,u:12345:rwx,g::---,m::rwx,o::---"); },
       refusal(fallback, "can be written by other users through its access control list"), false},
      // What is made in it would give that user what is decrypted.
      {"its default access control list names another user", fallback, false,
       [&] {
         // The access list is first made owner-only, so only the default list set next grants
         // another user anything.
         SetAccessList(fallback, "u::rwx,g::---,o::---");
         SetAccessList(fallback, "u::rwx,u:12345:r--,g::---,m::r--,o::---", true);
       },
       refusal(fallback,
               "has a default access control list that gives other users access to what is made in it"),
       false},
      {"typed by the user", fallback, true, [] {}, "", false},
      {"another user's default", DecryptionFolder, false,
       [&] {
         // Handing the default folder to another owner makes ownership alone the reason for
         // refusal.
         fs::create_directory(DecryptionFolder);
         ASSERT_EQ(::chown(DecryptionFolder.c_str(), 12345, 12345), 0);
       },
       refusal(DecryptionFolder, "belongs to another user"), false},
      {"a link", fallback, false,
       [&] {
         // The folder left by earlier rows is removed so the link can take its name.
         fs::remove(fallback);
         fs::create_directory(dir / "elsewhere");
         fs::create_directory_symlink(dir / "elsewhere", fallback);
       },
       refusal(fallback, "is a symbolic link"), false},
      {"not a proposal", dir / "elsewhere", false, [&] { ::chmod((dir / "elsewhere").c_str(), 0777); }, "", false},
  };
  // The "typed by the user" row meets the fallback while its default list still names another
  // user, yet expects acceptance because the choice is the user's.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.prepare();
    ui.Messages.clear();
    TDecryptLocationRequest request;
    request.ArchivePath = archive;
    // The trailing slash is added so every accepted row also checks that it is stripped from
    // request.Folder.
    const TDecryptAcceptResult result = CheckDecryptLocationAccept(true, r.folder + "/", true, r.userFolder, request);
    if (r.message.empty()) {
      EXPECT_EQ(result, daAccepted);
      EXPECT_TRUE(ui.Messages.empty());
      EXPECT_EQ(request.Folder, r.folder);
      // Proposed is expected true only for the missing and own fallback rows, where the folder is
      // a proposal the user did not choose.
      EXPECT_EQ(request.Proposed, r.proposed);
    } else {
      EXPECT_EQ(result, daFocusBrowse);
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{r.message});
      // A refused request here starts default-constructed, and its Folder stays empty.
      EXPECT_TRUE(request.Folder.empty());
    }
  }
}

// Decrypting to original locations names the folders the chosen items go
// to: a chosen folder itself, the folder of a chosen file.
TEST_F(DecryptLocationRules, OriginalFoldersAreWhereTheChosenItemsGo) {
  struct Item { uint8_t kind; const char* path; uint8_t selection; };
  const Item items[] = {
      {kindChosenFolder, "/home/u/docs/", selQualifiedBelow},
      {kindFoundFolder, "/home/u/docs/sub/", selQualifiedBelow},
      {kindFoundFile, "/home/u/docs/sub/a.txt", selDecrypt},
      {kindFoundFile, "/home/u/docs/b.txt", selKept},
      {kindChosenFile, "/home/u/.config/autostart/x.desktop", selDecrypt},
      {kindChosenFile, "/home/u/notes.txt", selKept},       // not chosen: its folder is not named
      {kindChosenFolder, "/srv/", selKept},
      {kindFoundFile, "/srv/data.bin", selKept},
      {kindChosenFile, "/tmp/t.txt", selDecrypt},
      {kindChosenFile, "/tmp/u.txt", selDecrypt},           // a folder is named once
      {kindFoundFile, "/var/x/y", selDecrypt},              // below no top-level item
      {kindChosenFile, "/opt/../etc/z", selDecrypt},        // no target: never written
  };
  ResetFileListUnit();
  // Entries are appended in list order, each with its selection set right after it is added.
  for (const Item& i : items) AppendEntry(i.kind, i.path, 0, stSettled, 1, 1)->Selection = i.selection;
  // The root index must build before original folders can be worked out from the entries.
  ASSERT_TRUE(BuildRootIndex());
  // "/srv" is absent because nothing under it is decrypted. "/home/u/docs" is named once even
  // though its decrypted file sits in "sub".
  EXPECT_EQ(OriginalLocationFolders(),
            (std::vector<std::string>{"/home/u/docs", "/home/u/.config/autostart", "/tmp", "/var/x"}));
  // Clearing the list again keeps these entries from reaching later tests.
  ResetFileListUnit();
}

TEST_F(DecryptLocationRules, OriginalLocationsNameTheFirstFoldersAndHowManyMore) {
  struct Row { std::vector<std::string> folders; std::string text; };
  const Row rows[] = {
      {{}, ""},
      {{"/a"}, "Decrypted files go to:\n/a"},
      {{"/a", "/b b", "/"}, "Decrypted files go to:\n/a\n/b b\n/"},
      {{"/a\n/etc", "/t\tb"}, "Decrypted files go to:\n/a\\n/etc\n/t\\tb"},
      {{"/a", "/b", "/c", "/d"}, "Decrypted files go to:\n/a\n/b\n/c\nand 1 more folder"},
      {{"/a", "/b", "/c", "/d", "/e", "/f"}, "Decrypted files go to:\n/a\n/b\n/c\nand 3 more folders"},
  };
  // Only three folders are listed before a count, with "folder" made plural past one, and newlines
  // and tabs are escaped so a name cannot appear as extra lines.
  for (const Row& r : rows) EXPECT_EQ(OriginalLocationsText(r.folders), r.text) << r.text;
}

TEST_F(DecryptLocationRules, BrowserStartsAtNearestExistingFolder) {
  TTempFolder dir;
  fs::create_directories(dir / "a/b");
  // A missing path walks up to its nearest existing ancestor, so "a/missing/deeper" starts at "a".
  EXPECT_EQ(BrowseStartFolder(dir / "a/b", ""), dir / "a/b");
  EXPECT_EQ(BrowseStartFolder(dir / "a/missing/deeper", ""), dir / "a");
  // Relative text is not used, so the browser starts in the archive's folder instead.
  EXPECT_EQ(BrowseStartFolder("relative", dir / "arch.zlka"), dir.Path());
  EXPECT_TRUE(fs::is_directory(BrowseStartFolder("", "")));
}

TEST_F(DecryptLocationRules, SaveDefaultWritesTheSettingsFile) {
  TTempFolder dir;
  // An empty settings file in the temporary folder gives the test a file it can read back after
  // saving.
  TTempFolder::Write(dir / SettingsFileBaseName, "");
  InitSettingsFileName(dir.Path());
  ASSERT_FALSE(SettingsFileName.empty());

  // An empty folder is refused silently, while a relative one is refused with one message, and
  // neither writes to the file.
  EXPECT_FALSE(SaveDefaultDecryptionFolder(""));
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_FALSE(SaveDefaultDecryptionFolder("rel/out"));
  EXPECT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(TTempFolder::Read(dir / SettingsFileBaseName), "");

  EXPECT_TRUE(SaveDefaultDecryptionFolder("/srv/out/"));
  EXPECT_EQ(DecryptionFolder, "/srv/out");
  const std::string saved = TTempFolder::Read(dir / SettingsFileBaseName);
  // The file uses CRLF line ends, with the folder stored without its trailing slash and the option
  // flags line right after it.
  EXPECT_NE(saved.find("\r\n/srv/out\r\n" + std::string(DefaultOptionFlags) + "\r\n"), std::string::npos) << saved;
}

TEST_F(DecryptLocationRules, WithoutWindowTheDialogIsCancelled) {
  TDecryptLocationRequest request;
  // No window exists under the test, so the dialog reports cancellation.
  EXPECT_FALSE(RunDecryptLocationDialog(request));
}

}  // namespace
