/*
 * Checks the rules behind the save-archive dialog without showing it: how the volume size field is
 * read and shown, how archive names get a date and their kind's extension, which name and folder
 * are proposed, what the drive lines say, and which input CheckSaveArchiveAccept refuses, asks
 * about or accepts. The proposal and folder-cycle functions read the shared file list from its
 * head, so those tests build it with ResetFileListUnit and AppendEntry and reset it afterwards.
 * Questions are answered by the scripted interface, whose recorded messages the tests compare. An
 * accepted request changes module state, so the fixture resets that state before each test.
 */
#include "archive/SaveArchiveRequest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/SettingsFile.h"
#include "archive/OpenArchive.h"
#include "dialogs/FileDialog.h"
#include "dialogs/ScriptedInterface.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A comma may stand for the decimal point and spaces may surround the number, and the dashes mean
// an unsplit archive; sizes below 0.01 or above 9e12 MB, exponents, units, signs and a second
// separator are refused.
TEST(SaveArchiveRules, VolumeSizeFieldReadsDecimalMegabytes) {
  struct Row { const char* text; bool ok; double mb; };
  const Row rows[] = {
      {"1,5", true, 1.5},          {" 650.00 ", true, 650},   {"------", true, UnsplitVolumeSizeMB},
      {"0.01", true, 0.01},        {"9000000000000", true, 9e12},
      {"0.009", false, 0},         {"9000000000001", false, 0}, {"", false, 0},
      {"abc", false, 0},           {"1.5 MB", false, 0},        {"1e3", false, 0},
      {"-5", false, 0},            {"1,5,0", false, 0},
  };
  for (const Row& r : rows) {
    // 42 is a marker: a refused text must leave the caller's value untouched.
    double mb = 42;
    EXPECT_EQ(ParseVolumeSize(r.text, mb), r.ok) << r.text;
    EXPECT_DOUBLE_EQ(mb, r.ok ? r.mb : 42) << r.text;  // a refused text keeps the old size
  }
  // Sizes are shown with two decimals and converted in decimal megabytes, so 1.5 MB is 1,500,000
  // bytes and 4200 MB needs a 64-bit result; the unsplit size shows as dashes.
  struct Shown { double mb; const char* text; int64_t bytes; };
  const Shown shown[] = {
      {1.5, "1.50", 1500000},
      {1.44, "1.44", 1440000},
      {0.01, "0.01", 10000},
      {4200, "4200.00", 4200000000LL},
      {UnsplitVolumeSizeMB, "------", UnsplitVolumeSize},
  };
  for (const Shown& s : shown) {
    EXPECT_EQ(VolumeSizeText(s.mb), s.text);
    EXPECT_EQ(VolumeSizeBytes(s.mb), s.bytes) << s.text;
  }
  for (const TVolumePreset& p : VolumePresets) {  // every preset is a valid field value
    double mb = 0;
    EXPECT_TRUE(ParseVolumeSize(p.Value, mb)) << p.Item;
  }
}

TEST(SaveArchiveRules, NamesGetDateAndKindExtension) {
  // The suffix is year-month-day, an underscore, then hour and minute: 7 May 2024 09:03 gives
  // 2024-05-07_0903.
  const TLocalDateTime now{2024, 5, 7, 9, 3, 0, 0, 0};
  const std::string suffix = DateTimeNameSuffix(now);
  EXPECT_EQ(suffix, "2024-05-07_0903");
  struct Row { const char* name; bool self; const char* dated; };
  // NameWithDate drops a trailing counter (12, or " - 3_") or an earlier date before adding the
  // new one, keeps an extension in its case, treats a dot in a folder name as no extension, and
  // gives a name without one the kind's extension.
  const Row rows[] = {
      {"/d/arch12.zlka", false, "/d/arch_2024-05-07_0903.zlka"},
      {"/d/arch_2023-01-01_1200.exe", true, "/d/arch_2024-05-07_0903.exe"},  // a second press replaces the date
      {"/d/notes - 3_", true, "/d/notes_2024-05-07_0903.exe"},               // no extension: the kind's
      {"/d/v1.2/x.ZLKA", false, "/d/v1.2/x_2024-05-07_0903.ZLKA"},
  };
  for (const Row& r : rows) EXPECT_EQ(NameWithDate(r.name, r.self, suffix), r.dated) << r.name;

  // WithArchiveExt picks .exe for a self-decrypting archive and .zlka otherwise; with replaceAny
  // any extension is replaced, without it only the other kind's (in any case) is and other
  // extensions get the new one appended; the right extension keeps its case.
  struct Ext { const char* name; bool self; bool replaceAny; const char* result; };
  const Ext exts[] = {
      {"/d/a.zlka", true, true, "/d/a.exe"},       {"/d/a.txt", false, true, "/d/a.zlka"},
      {"/d/a", true, true, "/d/a.exe"},            {"/d/a.EXE", true, true, "/d/a.EXE"},
      {"/d/a.ZLKA", true, false, "/d/a.exe"},      {"/d/a.txt", true, false, "/d/a.txt.exe"},
      {"/d/a.exe", false, false, "/d/a.zlka"},     {"/d.x/a", false, true, "/d.x/a.zlka"},
  };
  for (const Ext& e : exts) EXPECT_EQ(WithArchiveExt(e.name, e.self, e.replaceAny), e.result) << e.name;
}

// Names run from arch1 upward, skipping any taken by a file or a folder, and each kind counts
// separately, so arch1.exe is free beside arch1.zlka; once arch1 to arch99 are all taken the bare
// arch.zlka is proposed, and no folder gives no name.
TEST(SaveArchiveRules, ProposalSkipsTakenNames) {
  TTempFolder dir;
  EXPECT_EQ(ProposeArchiveName("", false), "");
  EXPECT_EQ(ProposeArchiveName(dir.Path(), false), dir / "arch1.zlka");
  TTempFolder::Write(dir / "arch1.zlka", "x");
  fs::create_directory(dir / "arch2.zlka");  // a folder takes the name too
  EXPECT_EQ(ProposeArchiveName(dir.Path(), false), dir / "arch3.zlka");
  EXPECT_EQ(ProposeArchiveName(dir.Path(), true), dir / "arch1.exe");
  for (int n = 3; n <= 99; ++n) TTempFolder::Write(dir / ("arch" + std::to_string(n) + ".zlka"), "");
  EXPECT_EQ(ProposeArchiveName(dir.Path(), false), dir / "arch.zlka");
}

// A new archive is proposed beside the last one named in this run, else
// beside what was chosen first, and only else in the default folder (which,
// without a settings file, is the program's own).
TEST(SaveArchiveRules, ProposalFolderFollowsTheLastArchiveThenTheChosenItems) {
  // Entries found below a folder and entries already processed are passed over, so the first one
  // that counts is the chosen folder /src/b/sub/, whose parent /src/b is proposed.
  ResetFileListUnit();
  AppendEntry(kindFoundFile, "/src/deep/g.txt", 4, 0, 0, 1);  // found below a folder: not a choice
  AppendEntry(kindChosenFile, "/done/x.txt", 4, stProcessed, 0, 1);
  AppendEntry(kindChosenFolder, "/src/b/sub/", 4, 0, 0, 1);
  AppendEntry(kindChosenFile, "/src/a/f.txt", 4, 0, 0, 1);
  // A last folder wins and loses its trailing '/'; without it or any list the program's folder,
  // /program from /program/a, is used.
  EXPECT_EQ(ProposedArchiveFolder("/last/", FileList.Head, "/program/a"), "/last");
  EXPECT_EQ(ProposedArchiveFolder("", FileList.Head, "/program/a"), "/src/b");
  EXPECT_EQ(ProposedArchiveFolder("", nullptr, "/program/a"), "/program");
  EXPECT_EQ(ProposedArchiveFolder("", nullptr, ""), "");
  ResetFileListUnit();
}

TEST(SaveArchiveRules, OtherFolderCyclesThroughLastDefaultAndChosenParents) {
  ResetFileListUnit();
  AppendEntry(kindChosenFile, "/src/a/f.txt", 4, 0, 0, 1);
  AppendEntry(kindFoundFile, "/src/deep/g.txt", 4, 0, 0, 1);  // found below a folder: not offered
  AppendEntry(kindChosenFolder, "/src/b/sub/", 4, 0, 0, 1);
  AppendEntry(kindChosenFile, "/src/a/h.txt", 4, 0, 0, 1);    // same parent once
  AppendEntry(kindChosenFile, "/done/x.txt", 4, stProcessed, 0, 1);
  const std::vector<std::string> cycle = {"/last", "/home/u", "/src/a", "/src/b"};
  std::string folder = "/elsewhere";
  // Starting from a folder not in the cycle, each call gives the next of: the last folder, the
  // default folder, then each chosen item's parent once, in list order; after the last it wraps,
  // as the second pass of the loop checks.
  for (size_t i = 0; i < cycle.size() * 2; ++i) {
    folder = NextArchiveFolder(folder, "/last/", "/home/u/", FileList.Head);
    EXPECT_EQ(folder, cycle[i % cycle.size()]) << i;
  }
  // The last folder is left out when it is the default folder.
  EXPECT_EQ(NextArchiveFolder("/elsewhere", "/home/u", "/home/u/", nullptr), "/home/u");
  ResetFileListUnit();
}

// vfat and msdos both show as FAT32 and carry its file-size limit, other types are upper-cased
// with no limit (-1), and an unknown type or a mount not found shows dashes; without a mount the
// labels lose the drive name and free space is -1.
TEST(SaveArchiveRules, DriveLinesNameTheMountAndTheFat32Limit) {
  struct Row { bool found; const char* fs; const char* shown; int64_t limit; };
  const Row rows[] = {
      {true, "vfat", "FAT32", Fat32MaxFileSize},
      {true, "msdos", "FAT32", Fat32MaxFileSize},
      {true, "ext4", "EXT4", -1},
      {true, "", "--", -1},
      {false, "vfat", "--", -1},
  };
  for (const Row& r : rows) {
    const TDriveLines lines = DriveLinesOf(r.found, {"/media/stick", r.fs, 8, 1, "/", "rw"}, 5000000, true);
    EXPECT_EQ(lines.FileSystem, r.shown) << r.fs;
    EXPECT_EQ(lines.FileSizeLimit, r.limit) << r.fs;
    EXPECT_EQ(lines.FileSystemLabel, r.found ? "File system on drive /media/stick:" : "File system on drive");
    EXPECT_EQ(lines.FreeSpaceLabel, r.found ? "Free space on drive /media/stick:" : "Free space on drive");
    EXPECT_EQ(lines.FreeSpace, r.found ? 5000000 : -1);
  }
  // A target whose folder does not exist yet is looked up on its nearest existing folder.
  TTempFolder dir;
  // The folder new/deeper does not exist, so the lookup must climb to the temporary folder; a
  // relative path finds no mount.
  const TDriveLines lines = DriveLinesFor(dir / "new/deeper/arch1.zlka");
  EXPECT_FALSE(lines.MountPoint.empty());
  EXPECT_GT(lines.FreeSpace, 0);
  EXPECT_EQ(DriveLinesFor("relative/arch.zlka").FileSystem, "--");
}

struct SaveAcceptTest : ::testing::Test {
  TTempFolder dir;
  TScriptedInterface ui;
  void SetUp() override {
    ResetUserInterfaceState();
    ResetSaveArchiveState();
    ResetOpenArchiveUnit();
  }
  // Only the name, size and kind are filled; every other input field keeps its default.
  TSaveAcceptInput Input(const std::string& name, double mb = UnsplitVolumeSizeMB, bool self = false) {
    TSaveAcceptInput in;
    in.Name = name;
    in.VolumeSizeMB = mb;
    in.SelfDecrypting = self;
    return in;
  }
};

// Each row fails exactly one check: the result names the field that gets focus, exactly one
// caution message is shown and the request's path stays empty.
TEST_F(SaveAcceptTest, EachCheckRefusesWithItsMessageAndFocus) {
  TTempFolder::Write(dir / "old.zlka", "x");
  fs::create_directory(dir / "taken.zlka");
  struct Row { TSaveAcceptInput in; bool update; std::string updated; TSaveAcceptResult result; std::string message; };
  const std::vector<Row> rows = {
      {Input(""), false, "", saFocusName, "Please specify file name for created archive"},
      {Input(dir / "a.zlka", 0.001), false, "", saFocusSize, "Maximum size of single file of archive is incorrect"},
      {Input(dir / "a.zlka", 1e13), false, "", saFocusSize, "Maximum size of single file of archive is incorrect"},
      {Input(dir / "arch1.exe"), false, "", saFocusName, "Self-decrypting archive must have .EXE extension"},
      {Input(dir / "arch1.zlka", 5, true), false, "", saFocusName, "Self-decrypting archive must have .EXE extension"},
      {Input(" " + dir / "a.zlka"), false, "", saFocusName, "File name cannot begin or end with a space"},
      {Input(dir / "a.zlka "), false, "", saFocusName, "File name cannot begin or end with a space"},
      {Input("arch1.zlka"), false, "", saFocusName, "Enter full path of the file"},
      {Input(dir.Path() + "/"), false, "", saFocusName, "Enter full path of the file"},
      {Input(dir / "old.zlka"), true, "old.zlka", saFocusName,
       "Enter a file name different than old.zlka or enter full path of the archive when opening the archive"},
      {Input(dir / "a.exe", 0.5, true), false, "", saFocusSize,
       "Single file of self-decrypting archive must have size of at least 0.8 MB"},
      {Input(dir / "taken.zlka"), false, "", saFocusName,
       "There exists folder " + dir / "taken.zlka" + " with the same name as name of archive. Change archive name"},
  };
  for (const Row& r : rows) {
    ui.Messages.clear();
    TSaveArchiveRequest request;
    request.Update = r.update;
    request.UpdatedArchive = r.updated;
    EXPECT_EQ(CheckSaveArchiveAccept(r.in, request), r.result) << r.in.Name;
    ASSERT_EQ(ui.Messages.size(), 1u) << r.in.Name;
    // Messages are compared by prefix: the shown text must begin with the row's text.
    EXPECT_EQ(ui.Messages[0].Text.rfind(r.message, 0), 0u) << ui.Messages[0].Text;
    EXPECT_EQ(ui.Messages[0].Kind, mkCaution);
    EXPECT_TRUE(request.ArchivePath.empty());
  }
}

TEST_F(SaveAcceptTest, ExistingArchiveAndMissingFolderAreAskedAbout) {
  const std::string old = dir / "old.zlka";
  TTempFolder::Write(old, "x");
  TSaveArchiveRequest request;
  ui.Answer({mbNo});
  // No to the replace question keeps the dialog open (saStay); Yes accepts the same name.
  EXPECT_EQ(CheckSaveArchiveAccept(Input(old), request), saStay);
  EXPECT_EQ(ui.MessageTexts().back(), "Archive " + old + " already exists. Replace it with new archive?");
  ui.Answer({mbYes});
  EXPECT_EQ(CheckSaveArchiveAccept(Input(old), request), saAccepted);

  // The archive being updated is not asked about, under any spelling of its name.
  ui.Messages.clear();
  TSaveArchiveRequest update;
  update.Update = true;
  update.UpdatedArchive = old;
  EXPECT_EQ(CheckSaveArchiveAccept(Input(old), update), saAccepted);
  // The ./ spelling must count as the same file, so the comparison cannot be a plain string match.
  EXPECT_EQ(CheckSaveArchiveAccept(Input(dir / "./old.zlka"), update), saAccepted);
  EXPECT_TRUE(ui.Messages.empty());

  const std::string folder = dir / "new/deeper";
  // Cancel on the create-folder question stays and creates nothing; Yes creates the whole missing
  // chain new/deeper.
  ui.Answer({mbCancel});
  EXPECT_EQ(CheckSaveArchiveAccept(Input(folder + "/a.exe", 1.44, true), request), saStay);
  EXPECT_EQ(ui.MessageTexts().back(), "Folder " + folder + " does not exist. Create it?");
  EXPECT_FALSE(fs::exists(folder));
  ui.Answer({mbYes});
  EXPECT_EQ(CheckSaveArchiveAccept(Input(folder + "/a.exe", 1.44, true), request), saAccepted);
  EXPECT_TRUE(fs::is_directory(folder));

  // The hook fails only folder creation, with EACCES: an error-kind message is shown, the dialog
  // stays and no folder is left.
  SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::MakeFolder ? EACCES : 0; });
  ui.Answer({mbYes});
  EXPECT_EQ(CheckSaveArchiveAccept(Input(dir / "locked/a.zlka"), request), saStay);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ui.Messages.back().Text, "No access in creating folder " + dir / "locked");
  EXPECT_EQ(ui.Messages.back().Kind, mkError);
  EXPECT_FALSE(fs::exists(dir / "locked"));
}

TEST_F(SaveAcceptTest, AcceptedRequestCarriesChoicesSizeAndMount) {
  TSaveAcceptInput in = Input(dir / "a.exe", 1.44, true);
  in.FullPaths = true;
  in.Comment = "holiday\r\nphotos";
  TSaveArchiveRequest request;
  ASSERT_EQ(CheckSaveArchiveAccept(in, request), saAccepted);
  EXPECT_EQ(request.ArchivePath, dir / "a.exe");
  EXPECT_TRUE(request.SelfDecrypting);
  EXPECT_TRUE(request.FullPaths);
  EXPECT_EQ(request.Comment, in.Comment);
  // 1.44 MB becomes 1,440,000 bytes; filter index 2 goes with this self-decrypting archive, in the
  // open dialog too.
  EXPECT_EQ(request.VolumeSize, 1440000);
  EXPECT_EQ(request.OpenFilterIndex, 2);
  EXPECT_FALSE(request.MountPoint.empty());
  EXPECT_NE(request.FileSystem, "--");
  // Accepting stores the folder and name in shared state that later dialogs read.
  EXPECT_EQ(LastArchiveFolder, dir.Path());
  EXPECT_EQ(ArchiveSaveDialog.FileName, dir / "a.exe");
  // "Open archive" proposes it, with the filter of its kind.
  EXPECT_EQ(ArchiveOpenDialog().FileName, dir / "a.exe");
  EXPECT_EQ(ArchiveOpenDialog().FilterIndex, 2);
  // A new archive's choices are offered again next time.
  EXPECT_TRUE(NewArchiveSelfDecrypting);
  EXPECT_TRUE(NewArchiveFullPaths);
  EXPECT_DOUBLE_EQ(NewArchiveVolumeSizeMB, 1.44);
}

TEST(SaveArchiveRules, FlagsSetNewArchiveDefaultsAndHandlerRunsTheDialog) {
  ResetSaveArchiveState();
  ResetSettingsState();
  OptionFlags = "01110011110111101";  // flags 5 and 6 "0"
  ApplySaveArchiveFlags();
  EXPECT_TRUE(NewArchiveSelfDecrypting);
  EXPECT_TRUE(NewArchiveFullPaths);
  // With no settings, after the reset, both defaults are off.
  ResetSettingsState();
  ApplySaveArchiveFlags();
  EXPECT_FALSE(NewArchiveSelfDecrypting);
  EXPECT_FALSE(NewArchiveFullPaths);

  TSaveArchiveRequest request;
  // Without a handler there is no dialog to run, so the request counts as cancelled; with one, its
  // result and its changes to the request come back.
  EXPECT_FALSE(RunSaveArchiveDialog(request));  // no window: cancelled
  SetSaveArchiveHandler([](TSaveArchiveRequest& r) {
    r.ArchivePath = "/x/a.zlka";
    return true;
  });
  EXPECT_TRUE(RunSaveArchiveDialog(request));
  EXPECT_EQ(request.ArchivePath, "/x/a.zlka");
  // The handler is cleared so later tests run without it.
  SetSaveArchiveHandler(nullptr);
}

}  // namespace
