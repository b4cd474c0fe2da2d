/*
 * Drives the save window (TForm9), the decryption location window (TForm10) and the information
 * window (TForm12) with clicks and keystrokes. TModalScript plays each modal window as it opens,
 * and TScriptedInterface answers messages and file dialogs. SetUp resets the interface, settings,
 * save and location state and creates the dialogs; teardown expects every script step used and
 * none missing. The checks cover proposed names and folders, typed volume sizes, self-decrypting
 * rules, button layout, refused folders, the default folder setting and what the information
 * window shows.
 */
#include "archive/ArchiveDialogs.h"
#include "archive/Info_a.h"
#include "archive/Load.h"
#include "archive/Save.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/SettingsFile.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/FileList.h"
#include "tests/archive/LocationWindowChecks.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Widget text is converted through FromQ so the checks compare std::string values.
std::string Text(const QLineEdit* e) { return FromQ(e->text()); }
std::string Text(const QLabel* l) { return FromQ(l->text()); }

// ui answers messages, info texts and file dialogs; Script holds one step per modal window, used
// in the order the windows open.
struct ArchiveWindows : ::testing::Test {
  TTempFolder dir;
  TScriptedInterface ui;
  TModalScript Script;

  void SetUp() override {
    TestApplication();
    ResetUserInterfaceState();
    ResetSettingsState();
    ResetSaveArchiveState();
    ResetDecryptLocationState();
    CreateArchiveDialogs();
  }
  void TearDown() override {
    // A modal window shown without a script step, or a step left unused, fails the test here.
    EXPECT_EQ(Script.Unscripted, 0);
    EXPECT_EQ(Script.Pending(), 0u);
    DestroyArchiveDialogs();
    ResetSettingsState();
  }
  // Runs the save window for a new archive proposed in dir.
  bool RunNew(TSaveArchiveRequest& request, const std::function<void(TForm9&)>& play) {
    ArchiveSaveDialog.FileName = dir / "a";
    // The step runs once RunSaveArchiveDialog shows the window modally and hands play the Form9
    // created in SetUp.
    Script.Then([&](QDialog&) { play(*Form9); });
    return RunSaveArchiveDialog(request);
  }
};

// A new archive is proposed beside the first chosen item (not in the default
// folder, the program's own without a settings file); a typed size counts at
// once, so a click on " Encrypt" right after typing it takes it.
TEST_F(ArchiveWindows, NewArchiveProposesNameAndTakesTypedSize) {
  fs::create_directories(dir / "src");
  // The first chosen item, in src, decides where a new archive is proposed.
  AppendEntry(kindChosenFile, dir / "src/f.txt", 4, 0, 0, 1);
  TSaveArchiveRequest request;
  request.KeyNote = knRememberedKey;
  request.Comment = "first\r\nsecond";
  const bool ok = RunNew(request, [&](TForm9& f) {
    EXPECT_EQ(Text(f.Edit1), dir / "src/arch1.zlka");
    EXPECT_FALSE(f.BitBtn4->isHidden());
    EXPECT_EQ(FromQ(f.BitBtn2->text()), " Encrypt");
    EXPECT_FALSE(f.StaticText11->isHidden());
    EXPECT_TRUE(f.StaticText8->isHidden());
    EXPECT_EQ(Text(f.Edit2), "------");
    EXPECT_NE(Text(f.StaticText5), "--");  // the temporary folder's mount is known
    EXPECT_EQ(Text(f.StaticText4).rfind("File system on drive /", 0), 0u);
    f.Edit2->setFocus();
    f.Edit2->clear();
    // The size is typed with a comma: "1,5" counts as 1.5 MB, so clicking Encrypt without leaving
    // the field gives VolumeSize 1500000.
    QTest::keyClicks(f.Edit2, "1,5");
    EXPECT_TRUE(f.BitBtn2->isEnabled());
    QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(request.ArchivePath, dir / "src/arch1.zlka");
  EXPECT_EQ(request.VolumeSize, 1500000);
  // Ctrl + Enter in the field takes a typed size as well.
  EXPECT_TRUE(RunNew(request, [&](TForm9& f) {
    EXPECT_EQ(Text(f.Edit1), dir / "src/arch1.zlka");  // beside the last archive named
    f.Edit2->setFocus();
    f.Edit2->selectAll();
    // selectAll then typing replaces the field: 2.5 MB becomes 2500000 bytes, and the field is
    // rewritten as 2.50 after Ctrl + Enter accepts.
    QTest::keyClicks(f.Edit2, "2.5");
    QTest::keyClick(f.Edit2, Qt::Key_Return, Qt::ControlModifier);
  }));
  EXPECT_EQ(Text(Form9->Edit2), "2.50");
  EXPECT_EQ(request.VolumeSize, 2500000);
  // The list entry added for this test is cleared before the remaining checks.
  ResetFileListUnit();
  // Neither run changed the kind or the comment passed in with the request.
  EXPECT_FALSE(request.SelfDecrypting);
  EXPECT_EQ(request.Comment, "first\r\nsecond");
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(ArchiveWindows, SelfDecryptingNeedsExeNameAndLargeEnoughVolumes) {
  TSaveArchiveRequest request;
  const bool ok = RunNew(request, [&](TForm9& f) {
    // Typed .exe name with the standard kind ticked: refused, kind unchanged.
    f.Edit1->setText(ToQ(dir / "arch1.exe"));
    f.BitBtn2Click();
    ASSERT_EQ(ui.Messages.size(), 1u);
    // Only the start of the refusal is checked; focus returns to the name field so it can be
    // corrected.
    EXPECT_EQ(ui.Messages[0].Text.rfind("Self-decrypting archive must have .EXE extension", 0), 0u);
    EXPECT_TRUE(f.RadioButton1->isChecked());
    EXPECT_EQ(f.focusWidget(), f.Edit1);

    f.Edit1->setText(ToQ(dir / "arch1.zlka"));
    // Choosing the self-decrypting kind rewrites the extension from .zlka to .exe.
    f.RadioButton3->click();
    EXPECT_EQ(Text(f.Edit1), dir / "arch1.exe");
    // 0.5 MB is below the 0.8 MB floor for a self-decrypting single file; Edit2Exit applies the
    // typed size as leaving the field would.
    f.Edit2->setText("0.5");
    f.Edit2Exit();
    f.BitBtn2Click();
    EXPECT_EQ(ui.Messages.back().Text, "Single file of self-decrypting archive must have size of at least 0.8 MB");
    EXPECT_EQ(f.focusWidget(), f.Edit2);

    // Activating the second size entry fills 1.44, which is 1440000 bytes and above the floor.
    f.ComboBox1->setCurrentIndex(1);
    emit f.ComboBox1->activated(1);
    EXPECT_EQ(Text(f.Edit2), "1.44");
    f.BitBtn2Click();
  });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(request.SelfDecrypting);
  EXPECT_EQ(request.VolumeSize, 1440000);
  // Filter index 2 is the self-decrypting filter, the same index the file dialog answers with in
  // the next test.
  EXPECT_EQ(request.OpenFilterIndex, 2);
  // Two messages in all, the .exe refusal and the size refusal; the accepted Encrypt adds none.
  EXPECT_EQ(ui.Messages.size(), 2u);
}

TEST_F(ArchiveWindows, SaveWindowKeysAndButtons) {
  AppendEntry(kindChosenFile, dir / "src/f.txt", 4, 0, 0, 1);
  // DefaultFolder is set so the first Other folder move has a target distinct from src.
  DefaultFolder = dir / "home";
  TSaveArchiveRequest request;
  // The file dialog answers picked.zlka with filter 2; the window makes it picked.exe and ticks
  // the self-decrypting kind.
  ui.ChooseFile(dir / "picked.zlka", 2);  // the self-decrypting filter: ".zlka" becomes ".exe"
  EXPECT_FALSE(RunNew(request, [&](TForm9& f) {
    // Ctrl + D builds a name with a date; only its prefix and length are checked, since the
    // generated part differs between runs.
    QTest::keyClick(f.Edit1, Qt::Key_D, Qt::ControlModifier);
    const std::string dated = Text(f.Edit1);
    EXPECT_EQ(dated.rfind(dir / "src/arch_", 0), 0u) << dated;  // beside the chosen file
    EXPECT_EQ(dated.size(), (dir / "src/arch_2024-05-17_1432.zlka").size());

    QTest::keyClick(f.Edit1, Qt::Key_Space, Qt::ControlModifier);  // Other folder: the default folder first
    EXPECT_EQ(Text(f.Edit1), dir / "home/" + fs::path(dated).filename().string());
    QTest::keyClick(f.Memo1, Qt::Key_Space, Qt::ControlModifier);  // then the chosen file's folder
    // Both moves keep the file name and change only its folder, from whichever widget has the key.
    EXPECT_EQ(Text(f.Edit1), dir / "src/" + fs::path(dated).filename().string());

    // Insert opens the file dialog even while CheckBox2 has focus.
    QTest::keyClick(f.CheckBox2, Qt::Key_Insert);
    EXPECT_EQ(Text(f.Edit1), dir / "picked.exe");
    EXPECT_TRUE(f.RadioButton3->isChecked());
    // Escape closes the window, so RunNew returns false although a file was picked.
    QTest::keyClick(f.BitBtn2, Qt::Key_Escape);
  }));
  // Exactly one file dialog was shown, titled for choosing the archive file.
  ASSERT_EQ(ui.FileDialogs.size(), 1u);
  EXPECT_EQ(ui.FileDialogs[0].Title, "Select file for the archive");
  ResetFileListUnit();
}

// The buttons under the name stand side by side: for an update, where
// " Other folder" is hidden, " Name + date" takes its place; a new archive's
// window afterwards has all three again.
TEST_F(ArchiveWindows, FileButtonsLeaveNoGapWhereOtherFolderIsHidden) {
  const std::string old = dir / "old.zlka";
  TTempFolder::Write(old, "x");
  // The gaps between the shown buttons of the row, left to right.
  const auto gaps = [](const TForm9& f) {
    std::vector<QPushButton*> row;
    for (QPushButton* b : {f.BitBtn1, f.BitBtn4, f.BitBtn5})
      if (b->isVisible()) row.push_back(b);
    // Only visible buttons are kept and then ordered by x, so the gaps follow the on-screen order.
    std::sort(row.begin(), row.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    std::vector<int> between;
    for (size_t i = 1; i < row.size(); ++i) between.push_back(row[i]->x() - row[i - 1]->geometry().right() - 1);
    return between;
  };
  std::vector<int> newGaps, updateGaps, newAgain;
  TSaveArchiveRequest fresh;
  ASSERT_FALSE(RunNew(fresh, [&](TForm9& f) {
    newGaps = gaps(f);
    // BitBtn3 closes the window without accepting, so every run in this test returns false.
    f.BitBtn3->click();
  }));
  TSaveArchiveRequest update;
  update.Update = true;
  update.UpdatedArchive = old;
  update.ArchivePath = old;
  // The update run calls RunSaveArchiveDialog directly, since RunNew would give the window a new
  // file name.
  Script.Then([&](QDialog&) {
    updateGaps = gaps(*Form9);
    Form9->BitBtn3->click();
  });
  ASSERT_FALSE(RunSaveArchiveDialog(update));
  ASSERT_FALSE(RunNew(fresh, [&](TForm9& f) {
    newAgain = gaps(f);
    f.BitBtn3->click();
  }));
  // A new archive shows three buttons with two equal gaps, and the update shows two with that same
  // gap. The later new window must match the first, so the update left no layout behind.
  ASSERT_EQ(newGaps.size(), 2u);
  EXPECT_EQ(newGaps[0], newGaps[1]);
  EXPECT_EQ(updateGaps, std::vector<int>{newGaps[0]});
  EXPECT_EQ(newAgain, newGaps);
}

TEST_F(ArchiveWindows, UpdateShowsTheOpenArchive) {
  const std::string old = dir / "old.zlka";
  TTempFolder::Write(old, "x");
  TSaveArchiveRequest request;
  request.Update = true;
  request.UpdatedArchive = old;
  request.ArchivePath = old;
  request.FullPaths = false;
  request.FullPathsEnabled = false;
  // VolumeSizeMB 650 shows as 650.00 and comes back as 650000000 bytes.
  request.VolumeSizeMB = 650;
  Script.Then([&](QDialog&) {
    TForm9& f = *Form9;
    EXPECT_TRUE(f.BitBtn4->isHidden());
    EXPECT_EQ(FromQ(f.BitBtn2->text()), " Update");
    EXPECT_FALSE(f.CheckBox2->isEnabled());
    EXPECT_EQ(Text(f.Edit2), "650.00");
    EXPECT_EQ(f.focusWidget(), f.BitBtn2);
    // The right click shows help as an info text, not a message, and the help changes with the
    // Update mode.
    QTest::mouseClick(f.BitBtn2, Qt::RightButton);  // help follows the mode, with the shortcut
    ASSERT_EQ(ui.InfoTexts.size(), 1u);
    const std::string& help = ui.InfoTexts[0].Text;
    EXPECT_EQ(help.rfind("Updates archive content. If archive name is not changed", 0), 0u);
    EXPECT_TRUE(help.ends_with("will still be on disk.\r\n\r\nKeyboard shortcut: Ctrl + Enter")) << help;
    // Ctrl + Shift + Enter on the button accepts as well, so the run returns true.
    QTest::keyClick(f.BitBtn2, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
  });
  ASSERT_TRUE(RunSaveArchiveDialog(request));
  EXPECT_EQ(request.ArchivePath, old);
  EXPECT_EQ(request.VolumeSize, 650000000);
  EXPECT_TRUE(ui.Messages.empty());  // the archive being updated is not "already existing"
}

TEST_F(ArchiveWindows, DecryptToFolderRefusesEmptyAndRelativeFolders) {
  TDecryptLocationRequest request;
  request.ArchivePath = dir / "arch.zlka";
  request.FullPaths = false;
  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    // Without full paths the original locations cannot be chosen, so the folder choice is ticked
    // and the archive's folder plus /Decrypt is proposed.
    EXPECT_FALSE(f.RadioButton1->isEnabled());
    EXPECT_TRUE(f.RadioButton2->isChecked());
    EXPECT_TRUE(f.BitBtn4->isEnabled());
    EXPECT_EQ(Text(f.Edit1), dir / "Decrypt");
    f.Edit1->clear();
    // Enter with an empty folder is refused, and focus moves to BitBtn1, the button the message
    // names.
    QTest::keyClick(f.Edit1, Qt::Key_Return);
    EXPECT_EQ(ui.MessageTexts().back(), "Choose folder for decrypted files - use 'Choose folder' button");
    EXPECT_EQ(f.focusWidget(), f.BitBtn1);
    // A relative path is refused too, while the window stays open with the name field focused.
    QTest::keyClicks(f.Edit1, "out/x");
    f.BitBtn2Click();
    EXPECT_EQ(ui.MessageTexts().back(),
              "Enter full path of the folder for decrypted files (e.g. /home/user/Decrypted)");
    EXPECT_EQ(f.focusWidget(), f.Edit1);
    EXPECT_TRUE(f.isVisible());
    // The trailing slash is dropped: the request gets dir/out.
    f.Edit1->setText(ToQ(dir / "out/"));
    f.CheckBox1->setChecked(false);
    f.BitBtn2Click();
  });
  ASSERT_TRUE(RunDecryptLocationDialog(request));
  EXPECT_TRUE(request.ToFolder);
  EXPECT_EQ(request.Folder, dir / "out");
  EXPECT_FALSE(request.OpenFolder);
  EXPECT_FALSE(OpenFolderAfterDecryption);  // kept for the next run
  // DecryptionTarget keeps the accepted folder.
  EXPECT_EQ(DecryptionTarget, dir / "out");
}

TEST_F(ArchiveWindows, OriginalLocationsAndDefaultFolder) {
  // An empty settings file in dir makes dir the settings location, so Save default writes there
  // later.
  TTempFolder::Write(dir / SettingsFileBaseName, "");
  InitSettingsFileName(dir.Path());
  DecryptionFolder = "/srv/Decrypted";
  TDecryptLocationRequest request;
  request.ArchivePath = dir / "arch.zlka";
  request.FullPaths = true;
  // There are four original folders: the text lists three and sums up the fourth as "and 1 more
  // folder".
  request.OriginalFolders = {"/home/u/docs", "/home/u/.config/autostart", "/tmp", "/var/x"};
  const std::string where = "Decrypted files go to:\n/home/u/docs\n/home/u/.config/autostart\n/tmp\nand 1 more folder";
  // The folder dialog, used later by Insert, answers with dir itself.
  ui.ChooseFile(dir.Path());
  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    // Original locations are offered, not chosen beforehand by default.
    EXPECT_TRUE(f.RadioButton1->isEnabled());
    EXPECT_FALSE(f.RadioButton1->isChecked());
    EXPECT_TRUE(f.RadioButton2->isChecked());
    EXPECT_EQ(Text(f.Edit1), dir / "Decrypt");
    // Where the files would go is named all the while, greyed out until chosen.
    EXPECT_EQ(WhereFilesGo(f.OriginalFoldersText), "(greyed) " + where);
    f.RadioButton1->setFocus();
    f.RadioButton1->click();
    EXPECT_EQ(WhereFilesGo(f.OriginalFoldersText), where);
    EXPECT_TRUE(Text(f.Edit1).empty());
    QTest::mouseClick(f.CheckBox2, Qt::RightButton, {}, QPoint(4, 4));  // help on a disabled box names the folder
    ASSERT_EQ(ui.InfoTexts.size(), 1u);
    EXPECT_NE(ui.InfoTexts[0].Text.find("(currently: /srv/Decrypted)."), std::string::npos);
    EXPECT_FALSE(f.CheckBox2->isEnabled());
    EXPECT_FALSE(f.BitBtn4->isEnabled());
    QTest::keyClick(f.RadioButton1, Qt::Key_S, Qt::ControlModifier);  // Save default is disabled
    // Either no settings file is in use or it is still empty, so nothing was saved.
    EXPECT_TRUE(SettingsFileName.empty() || TTempFolder::Read(dir / SettingsFileBaseName).empty());

    f.Edit1->setFocus();
    QTest::keyClicks(f.Edit1, "/srv/Decrypted");  // typing ticks the folder choice and the default box
    EXPECT_TRUE(f.RadioButton2->isChecked());
    EXPECT_EQ(WhereFilesGo(f.OriginalFoldersText), "(greyed) " + where);
    EXPECT_TRUE(f.CheckBox2->isChecked());
    // Deleting one character leaves a folder that no longer equals the default, so the default box
    // clears.
    QTest::keyClick(f.Edit1, Qt::Key_Backspace);
    EXPECT_FALSE(f.CheckBox2->isChecked());

    f.CheckBox2->click();  // ticked: the default folder
    EXPECT_EQ(Text(f.Edit1), "/srv/Decrypted");
    f.CheckBox2->click();  // unticked: the archive's folder + "/Decrypt"
    EXPECT_EQ(Text(f.Edit1), dir / "Decrypt");

    QTest::keyClick(f.Edit1, Qt::Key_Insert);  // Choose folder
    EXPECT_EQ(Text(f.Edit1), dir.Path());
    QTest::keyClick(f.Edit1, Qt::Key_S, Qt::ControlModifier);  // Save default
    EXPECT_EQ(DecryptionFolder, dir.Path());
    // After saving, the field equals the new default, so the default box is ticked.
    EXPECT_TRUE(f.CheckBox2->isChecked());

    f.RadioButton1->setFocus();
    f.RadioButton1->click();
    EXPECT_EQ(WhereFilesGo(f.OriginalFoldersText), where);
    // Enter on the original-locations choice accepts it, giving ToFolder false.
    QTest::keyClick(f.RadioButton1, Qt::Key_Return);
  });
  ASSERT_TRUE(RunDecryptLocationDialog(request));
  EXPECT_FALSE(request.ToFolder);
  // The next decryption starts as the settings say (flag 8 off), not as this one ended.
  EXPECT_EQ(OptionFlag(8), '0');
  Script.Then([&](QDialog&) {
    EXPECT_FALSE(Form10->RadioButton1->isChecked());
    EXPECT_EQ(WhereFilesGo(Form10->OriginalFoldersText), "(greyed) " + where);
    Form10->BitBtn3Click();
  });
  EXPECT_FALSE(RunDecryptLocationDialog(request));
  // The saved default folder is written to the settings file on a line of its own, with CR LF on
  // both sides.
  EXPECT_NE(TTempFolder::Read(dir / SettingsFileBaseName).find("\r\n" + dir.Path() + "\r\n"), std::string::npos);
  ASSERT_EQ(ui.FileDialogs.size(), 1u);
  EXPECT_EQ(ui.FileDialogs[0].Kind, fdFolder);
  EXPECT_EQ(ui.FileDialogs[0].Title, "Choose location for decrypted files");
  EXPECT_EQ(ui.FileDialogs[0].FileName, dir.Path());  // the nearest existing folder of the target
}

// With "Decrypt to original locations" ticked in the settings the window
// starts there, naming where the files go; an archive without them starts
// with the folder.
TEST_F(ArchiveWindows, SettingStartsWithOriginalLocations) {
  // The flags start from the defaults with one changed and are applied before the window runs, so
  // it starts from them.
  OptionFlags = DefaultOptionFlags;
  OptionFlags[7] = '1';
  ApplyDecryptLocationFlags();
  TDecryptLocationRequest request;
  request.ArchivePath = dir / "arch.zlka";
  request.FullPaths = true;
  request.OriginalFolders = {"/home/u/docs"};
  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    EXPECT_TRUE(f.RadioButton1->isChecked());
    EXPECT_FALSE(f.RadioButton2->isChecked());
    EXPECT_EQ(WhereFilesGo(f.OriginalFoldersText), "Decrypted files go to:\n/home/u/docs");
    EXPECT_TRUE(Text(f.Edit1).empty());
    EXPECT_EQ(f.focusWidget(), f.RadioButton1);
    // While original locations are chosen, the open-after box is disabled.
    EXPECT_FALSE(f.CheckBox1->isEnabled());
    QTest::keyClick(f.RadioButton1, Qt::Key_Return);
  });
  ASSERT_TRUE(RunDecryptLocationDialog(request));
  EXPECT_FALSE(request.ToFolder);

  // Without full paths or original folders that choice cannot apply, so the window starts with the
  // folder and hides the list.
  request.FullPaths = false;
  request.OriginalFolders.clear();
  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    EXPECT_FALSE(f.RadioButton1->isChecked());
    EXPECT_TRUE(f.RadioButton2->isChecked());
    EXPECT_EQ(Text(f.Edit1), dir / "Decrypt");
    EXPECT_EQ(WhereFilesGo(f.OriginalFoldersText), "(hidden)");
    f.BitBtn3Click();
  });
  EXPECT_FALSE(RunDecryptLocationDialog(request));
}

// A folder too long for the window's width loses its middle, not its end.
TEST_F(ArchiveWindows, LongOriginalFoldersFitTheWindow) {
  TDecryptLocationRequest request;
  request.ArchivePath = dir / "arch.zlka";
  request.FullPaths = true;
  request.OriginalFolders = LongOriginalFolders();
  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    f.RadioButton1->click();
    ExpectWhereFilesGoFits(f.OriginalFoldersText, request.OriginalFolders);
    f.BitBtn3Click();
  });
  EXPECT_FALSE(RunDecryptLocationDialog(request));
}

// The folder the window proposes is refused when another user could have
// prepared it; the user then chooses another, or types it knowingly.
TEST_F(ArchiveWindows, ProposedFolderThatOthersCanWriteIsRefused) {
  fs::create_directory(dir / "Decrypt");
  // perms::all lets the group and others write, which is what gets the proposed dir/Decrypt
  // refused.
  fs::permissions(dir / "Decrypt", fs::perms::all);
  TDecryptLocationRequest request;
  request.ArchivePath = dir / "arch.zlka";
  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    EXPECT_EQ(Text(f.Edit1), dir / "Decrypt");
    QTest::keyClick(f.Edit1, Qt::Key_Return);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "Folder " + dir / "Decrypt" +
                                        " already exists and can be written by other users. Decrypted files are not "
                                        "saved in a folder that others could have prepared or can write to. Choose "
                                        "another folder - use 'Choose folder' button");
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.BitBtn1);
    f.CheckBox2->click();  // the default folder, missing: made for the user alone
    EXPECT_EQ(Text(f.Edit1), DecryptionFolder);
    QTest::keyClick(f.Edit1, Qt::Key_Return);
  });
  // DecryptionFolder is set before the run, so the default box fills it in; dir/Decrypted does not
  // exist yet.
  DecryptionFolder = dir / "Decrypted";
  ASSERT_TRUE(RunDecryptLocationDialog(request));
  EXPECT_EQ(request.Folder, dir / "Decrypted");
  // Proposed is true for a folder the window filled in, and false once the user typed it.
  EXPECT_TRUE(request.Proposed);

  Script.Then([&](QDialog&) {
    TForm10& f = *Form10;
    f.CheckBox2->click();
    f.Edit1->clear();
    QTest::keyClicks(f.Edit1, ToQ(dir / "Decrypt"));  // typed: the user's choice
    QTest::keyClick(f.Edit1, Qt::Key_Return);
  });
  ASSERT_TRUE(RunDecryptLocationDialog(request));
  EXPECT_EQ(request.Folder, dir / "Decrypt");
  EXPECT_FALSE(request.Proposed);
  // Still one message in all: the typed folder was accepted without a new refusal.
  EXPECT_EQ(ui.MessageTexts().size(), 1u);
}

TEST_F(ArchiveWindows, InformationWindowShowsArchive) {
  TArchiveInfo info;
  info.Path = dir / "photos.zlka";
  info.VolumeCount = 3;
  info.MaxVolumeSize = 700000000;
  info.TotalSize = 1500000000;
  info.FullPaths = true;
  // AboutToBeDeleted shows StaticText14 only while the window is open; it is hidden again
  // afterwards.
  info.AboutToBeDeleted = true;
  // The comment holds markup and CR LF: it is shown as plain text with LF lines, never rendered.
  info.Comment = "<b>not bold</b>\r\nline 2";
  Script.Then([&](QDialog& d) {
    TForm12& f = *Form12;
    EXPECT_EQ(FromQ(d.windowTitle()), " Information about open archive");
    EXPECT_FALSE(f.StaticText14->isHidden());
    EXPECT_EQ(Text(f.Edit1), info.Path);
    EXPECT_EQ(Text(f.StaticText10), "Remaining files of the archive (*1... *2):");
    // With three volumes, the remaining files are the path followed by 1 and by 2, one per line.
    EXPECT_EQ(FromQ(f.Memo1->toPlainText()), info.Path + "1\n" + info.Path + "2");
    EXPECT_EQ(Text(f.StaticText3), "700 MB  (700000000 bytes)");
    EXPECT_EQ(Text(f.StaticText16), "YES");
    EXPECT_EQ(f.StaticText16->textFormat(), Qt::PlainText);
    EXPECT_EQ(FromQ(f.Memo2->toPlainText()), "<b>not bold</b>\nline 2");
    EXPECT_EQ(f.focusWidget(), f.BitBtn1);
    // Escape from the comment memo closes the window.
    QTest::keyClick(f.Memo2, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
  });
  ShowArchiveInfo(info);
  EXPECT_TRUE(Form12->StaticText14->isHidden());
  EXPECT_EQ(Script.LeftOpen, 0);
}

}  // namespace
