/*
 * Drives the folder chooser form with keys, clicks and direct calls against a temporary folder
 * tree. Each test then checks the global ChooserItems rows, the shared FileList, the scripted
 * interface's messages and the fake main window's call record. SetUp writes docs/a.txt,
 * docs/b.zlkc and docs/old/c.txt, shows a new TForm2 and browses it to docs, so every test starts
 * from that listing. Rows are looked up by caption, so the tests hold for whatever order the
 * chooser uses. TFakeMainWindow is installed as the main window link for the life of each fixture.
 */
#include "mainwindow/SelDirUnit_2.h"

#include "../platform/TempFolder.h"
#include "FakeMainWindow.h"
#include "app/SettingsFile.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainListModel.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "tests/mainwindow/ListChecks.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Gives the captions in ChooserItems' order, so a test can compare a whole listing, up entry
// included, in one check.
std::vector<std::string> Captions() {
  std::vector<std::string> out;
  for (const TChooserItem& item : ChooserItems) out.push_back(item.Caption);
  return out;
}

// Returns the index of the first item with this caption, or -1 when no item has it.
int RowOf(const std::string& caption) {
  for (size_t i = 0; i < ChooserItems.size(); ++i)
    if (ChooserItems[i].Caption == caption) return static_cast<int>(i);
  return -1;
}

// Members are destroyed in reverse order after TearDown has deleted the form, so Main puts the
// previous main window link back only once the form is gone, and the temporary folder goes last.
struct ChooserWindowTest : ::testing::Test {
  TTempFolder Temp;
  TScriptedInterface Ui;
  TFakeMainWindow Main;
  TForm2* Form = nullptr;

  void SetUp() override {
    // The global states are reset before the form exists, so a test sees no items, list entries or
    // messages left by an earlier one.
    TestApplication();
    ResetFileListUnit();
    ResetFolderWalk();
    ResetChooserState();
    ResetUserInterfaceState();
    // Creating docs/old also creates docs, which the two files are then written into.
    fs::create_directories(Temp / "docs/old");
    TTempFolder::Write(Temp / "docs/a.txt", "aaa");
    TTempFolder::Write(Temp / "docs/b.zlkc", "bbbb");
    TTempFolder::Write(Temp / "docs/old/c.txt", "c");
    Form = new TForm2;
    Form->show();
    // The form lists BrowsedFolder when BrowseFolders runs; the browsing test confirms the result
    // is the docs listing.
    BrowsedFolder = Temp / "docs";
    // A fatal failure in SetUp makes gtest skip the test body.
    ASSERT_TRUE(Form->BrowseFolders(1));
  }
  void TearDown() override {
    delete Form;
    ResetFileListUnit();
    ResetChooserState();
  }
  // Sends the key to the list view itself rather than the focused widget, so list shortcuts can be
  // tested while the location field holds focus.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Form->ListView1, static_cast<Qt::Key>(key), modifiers);
  }
};

// Ctrl + A in the location field selects the field's text, so that typing
// replaces the path; on the list it selects the rows.
TEST_F(ChooserWindowTest, CtrlASelectsTheTextOfTheFieldItIsIn) {
  // One row is selected first, so the test can show that Ctrl + A in the field leaves the list
  // selection at one row.
  Form->SelectOnly(RowOf("a.txt"));
  Form->Edit1->setFocus();
  QTest::keyClick(Form->Edit1, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(FromQ(Form->Edit1->selectedText()), Temp / "docs");
  EXPECT_EQ(Form->ListView1->selectionModel()->selectedRows().size(), 1);
  QTest::keyClicks(Form->Edit1, "/tmp");
  EXPECT_EQ(FromQ(Form->Edit1->text()), "/tmp");
  Key(Qt::Key_A, Qt::ControlModifier);
  // All four rows are selected from the list, including the up entry: " . .", old, a.txt and
  // b.zlkc.
  EXPECT_EQ(Form->ListView1->selectionModel()->selectedRows().size(), 4);
}

// The list is the main list's kind: grid lines, and each row's whole name and
// folder as its hint.
TEST_F(ChooserWindowTest, ListDrawsGridLinesAndHintsWholeNames) {
  // Column 1 of b.zlkc's row gives a hint made of the name, a newline and the folder.
  EXPECT_EQ(ShownToolTip(Form->ListModel->index(RowOf("b.zlkc"), 1).data(Qt::ToolTipRole)),
            "b.zlkc\n" + Temp / "docs");
  EXPECT_FALSE(Form->ListModel->index(0, 0).data(Qt::ToolTipRole).isValid()) << "the up entry has no hint";
  ExpectGridLines(*Form->ListView1);
}

TEST_F(ChooserWindowTest, BrowsingInAndOutReselectsTheFolderLeft) {
  // The up entry leads, then the folder old, then the two files.
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "old", "a.txt", "b.zlkc"}));
  EXPECT_EQ(Form->FocusedRow(), 0);
  EXPECT_EQ(FromQ(Form->Edit1->text()), Temp / "docs");

  Form->SelectOnly(RowOf("old"));
  // Return opens the selected folder and lists its contents below a new up entry.
  Key(Qt::Key_Return);
  EXPECT_EQ(BrowsedFolder, Temp / "docs/old");
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "c.txt"}));

  // Left goes up one level and focuses the row of the folder just left, here old.
  Key(Qt::Key_Left);
  EXPECT_EQ(BrowsedFolder, Temp / "docs");
  EXPECT_EQ(Form->FocusedRow(), RowOf("old"));

  // At the root the first item is not the up entry, since there is nothing above "/".
  Form->Edit1->setText("/");
  Form->Edit1Apply();
  EXPECT_EQ(BrowsedFolder, "/");
  ASSERT_FALSE(ChooserItems.empty());
  EXPECT_NE(ChooserItems[0].ImageIndex, TChooserItem::Up);
  // A path that does not exist is not applied, and the field goes back to the folder still shown.
  Form->Edit1->setText(ToQ(Temp / "missing"));
  Form->Edit1Apply();
  EXPECT_EQ(FromQ(Form->Edit1->text()), "/");
}

TEST_F(ChooserWindowTest, FilterButtonsKeepFoldersAndColourTheInvertedMask) {
  // Each filter keeps the up entry and the folder old and applies its mask only to files; a
  // non-empty style sheet on Edit3 marks the inverted mask.
  Form->Button4->click();  // "not zlkc"
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "old", "a.txt"}));
  EXPECT_FALSE(Form->Edit3->styleSheet().isEmpty());
  Form->Button2->click();  // "zlkc"
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "old", "b.zlkc"}));
  Form->Button5->click();  // "all"
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "old", "a.txt", "b.zlkc"}));
  EXPECT_TRUE(Form->Edit3->styleSheet().isEmpty());
}

TEST_F(ChooserWindowTest, SpaceAddsTheSelectionAndMarksIt) {
  // selectAll also takes the up entry, yet only the three real rows are added, and the folder is
  // added with a trailing slash.
  Form->ListView1->selectAll();
  Key(Qt::Key_Space);
  std::vector<std::string> paths;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) paths.push_back(e->Path);
  EXPECT_EQ(paths, (std::vector<std::string>{Temp / "docs/old/", Temp / "docs/a.txt", Temp / "docs/b.zlkc"}));
  EXPECT_EQ(ChooserItems[0].StateIndex, TChooserItem::NoState);  // the up entry
  for (size_t i = 1; i < ChooserItems.size(); ++i) EXPECT_EQ(ChooserItems[i].StateIndex, TChooserItem::Added);
  // Adding updates the main window's totals and then refreshes its list with 1, in that order.
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"totals", "refresh 1"}));
  // The tick is drawn as large as in the main list, not scaled down.
  for (int row = 0; row < Form->ListModel->rowCount(); ++row) {
    const QIcon icon = Form->ListModel->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(icon.actualSize(Form->ListView1->iconSize()), TMainListModel::IconSize) << row;
  }

  // Ctrl + Space adds everything again: nothing new.
  Key(Qt::Key_Space, Qt::ControlModifier);
  // Adding the same three entries again leaves the count at three, so entries already present are
  // not added twice.
  EXPECT_EQ(FileListCount(), 3u);
}

TEST_F(ChooserWindowTest, SearchFindsInTurnThenSaysNotFound) {
  // Search starts after the focused row (row 0, the up entry) and finds "." first in a.txt, then
  // in b.zlkc.
  Form->EditSrch->setText(".");  // the up entry " . ." is never found
  Form->BitBtnSrchClick();
  EXPECT_EQ(Form->FocusedRow(), RowOf("a.txt"));
  Form->BitBtnSrchClick();
  EXPECT_EQ(Form->FocusedRow(), RowOf("b.zlkc"));
  EXPECT_TRUE(Ui.MessageTexts().empty());
  // When there is no further match a message is shown, and the next search starts again from the
  // top.
  Form->BitBtnSrchClick();
  EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{"File/folder not found"}));
  Form->BitBtnSrchClick();
  EXPECT_EQ(Form->FocusedRow(), RowOf("a.txt"));
}

TEST_F(ChooserWindowTest, DefaultFolderIsAddedOrReportedMissing) {
  // A folder that does not exist is reported by its name.
  DecryptionFolder = Temp / "nowhere";
  Form->BitBtn3Click();
  EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{"Folder " + (Temp / "nowhere") + " does not exist"}));
  // An existing folder is added with its path as given, trailing slash included, and the form then
  // hides.
  DecryptionFolder = Temp / "docs/old/";
  Form->BitBtn3Click();
  ASSERT_NE(FileList.Head, nullptr);
  EXPECT_EQ(FileList.Head->Path, Temp / "docs/old/");
  EXPECT_FALSE(Form->isVisible());
  // DecryptionFolder is global, so it is cleared before the next test runs.
  DecryptionFolder.clear();
}

TEST_F(ChooserWindowTest, RightClickShowsHelpEvenOnADisabledButton) {
  // The help text for BitBtn3 includes the current DecryptionFolder and is shown even though the
  // button is disabled.
  DecryptionFolder = "/srv/decrypted";
  Form->BitBtn3->setEnabled(false);
  QTest::mouseClick(Form->BitBtn3, Qt::RightButton);
  QTest::mouseClick(Form->BitBtn1, Qt::RightButton);
  ASSERT_EQ(Ui.InfoTexts.size(), 2u);
  EXPECT_EQ(Ui.InfoTexts[0].Text,
            "Adds default decryption folder (currently: /srv/decrypted) and leaves it ready for wiping. It can be "
            "defined during archive decryption.\r\n\r\nKeyboard shortcut: Shift + Space");
  EXPECT_EQ(Ui.InfoTexts[1].Text,
            "Adds selected files/folders to the main list. To select more than one file/folder, hold the Ctrl or "
            "Shift key and press left mouse button or the up-arrow/down-arrow key.\r\n\r\nKeyboard shortcut: Space");
  DecryptionFolder.clear();
}

TEST_F(ChooserWindowTest, BrowseButtonTakesTheChosenFolder) {
  // The scripted interface answers the next file dialog with docs/old/. The chooser browses there
  // without the trailing slash, and the dialog opens at the folder that was shown when it was
  // called.
  Ui.ChooseFile(Temp / "docs/old/");
  Form->BitBtn4Click();
  EXPECT_EQ(BrowsedFolder, Temp / "docs/old");
  ASSERT_EQ(Ui.FileDialogs.size(), 1u);
  EXPECT_EQ(Ui.FileDialogs[0].Title, "Choose new location");
  EXPECT_EQ(Ui.FileDialogs[0].FileName, Temp / "docs");
}

}  // namespace
