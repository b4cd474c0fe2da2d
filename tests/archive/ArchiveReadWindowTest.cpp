// The main window's open and decrypt commands driven like a user: the open
// dialog, the key window and the location window answered from scripts.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <vector>

#include "ArchiveBuilder.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "dialogs/QtPlugins.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"
#include "platform/Shell.h"
#include "tests/dialogs/FileDialogDriver.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

// Each test starts from reset engine, open-archive, main-window and list units, with a shown main
// window. The drive probe reports no drive, and the shell hook records each URL in opened instead
// of opening it.
struct ArchiveReadWindowTest : ::testing::Test {
  void SetUp() override {
    TestApplication();
    ResetEngineUnits();
    ResetOpenArchiveUnit();
    ResetMainWindowState();
    ResetMainListUnit();
    SetDriveProbe([](const std::string&, TTargetDrive&) { return false; });
    SetShellHook([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    form = std::make_unique<TForm1>();
    form->show();
  }
  // Teardown destroys the form before clearing the hooks and resetting the units, and also clears
  // the decrypt-location handler that tests install.
  void TearDown() override {
    form.reset();
    SetShellHook(nullptr);
    SetDriveProbe(nullptr);
    SetDecryptLocationHandler(nullptr);
    ResetOpenArchiveUnit();
    ResetMainListUnit();
    ResetMainWindowState();
    ResetEngineUnits();
  }

  // temp holds the built archives and the output folders; opened receives every URL passed to the
  // shell hook.
  TTempFolder temp;
  std::vector<std::string> opened;
  std::unique_ptr<TForm1> form;
};

TEST_F(ArchiveReadWindowTest, OpenSelectAllDecryptAndOpenTheFolder) {
  TTestArchive plan;
  plan.Path = temp / "a.zlka";
  plan.FullPaths = false;
  plan.Comment = "hello";
  // There are four entries: two chosen items, plus a folder and a file found under the chosen
  // folder. The list keeps all four, but only the two chosen ones are displayed, as the checks
  // after opening show.
  plan.Items = {{kindChosenFolder, "?1/docs/", ""},
                {kindFoundFolder, "?1/docs/sub/", ""},
                {kindFoundFile, "?1/docs/sub/a.txt", "alpha"},
                {kindChosenFile, "?2/notes.txt", "notes"}};
  BuildTestArchive(plan);
  // Engine units are reset again after building, so the open below does not begin from the state
  // the builder left.
  ResetEngineUnits();

  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  ui.ChooseFile(temp / "a", 1);  // the filter completes ".zlka"
  // The key window is answered with the archive's own key and closed as for decryption;
  // BitBtn12Click then shows the open dialog and the key window in turn.
  keys.Enter({plan.Key}, TKeyEntryClose::OpenForDecryption);
  form->BitBtn12Click();
  // If the open fails, the first scripted message, if any, is printed to show why decrypt mode was
  // not reached.
  ASSERT_EQ(MainMode, modeDecrypt) << (ui.Messages.empty() ? "" : ui.Messages[0].Text);
  EXPECT_EQ(ArchiveName, plan.Path);
  EXPECT_EQ(ArchiveComment, "hello");
  EXPECT_FALSE(ArchiveHasLocations);
  EXPECT_EQ(FileListCount(), 4u);
  EXPECT_EQ(DisplayList.size(), 2u);

  // " Archive info" describes the open archive, its size read from disk.
  std::vector<TArchiveInfo> shown;
  // The info handler is swapped for one that records what would be shown, and the previous handler
  // is put back right after, so no information window opens.
  const TArchiveInfoHandler previous =
      SetArchiveInfoHandler([&](const TArchiveInfo& info) { shown.push_back(info); });
  form->BitBtn33Click();
  SetArchiveInfoHandler(previous);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Path, plan.Path);
  EXPECT_EQ(shown[0].Comment, "hello");
  EXPECT_EQ(shown[0].VolumeCount, 1);
  // With one volume, the total size equals the archive file's own size on disk.
  EXPECT_EQ(shown[0].TotalSize, static_cast<int64_t>(std::filesystem::file_size(plan.Path)));

  const std::string out = temp / "out";
  // The handler stands in for the location window: it checks that no full paths are requested,
  // since the archive was built without them, then answers with a folder and open-after.
  SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
    EXPECT_FALSE(r.FullPaths);
    r.ToFolder = true;
    r.Folder = out;
    r.OpenFolder = true;
    return true;
  });
  form->BitBtn21Click();  // " Select All"
  // The decrypt button is enabled only once items are selected, so Select All must come first.
  ASSERT_TRUE(form->BitBtn20->isEnabled());
  form->BitBtn20Click();
  EXPECT_EQ(ui.MessageTexts().back(), "MAC: OK - Decryption finished successfully");
  // Files land under out with their paths taken below the chosen root, e.g. docs/sub/a.txt for the
  // file found under the chosen folder.
  EXPECT_EQ(TTempFolder::Read(out + "/docs/sub/a.txt"), "alpha");
  EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), "notes");
  EXPECT_TRUE(DecryptedSinceOpen);
  // OpenFolder makes the window open the output folder once through the shell hook; the URL only
  // has to contain the folder path.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find(out), std::string::npos);

  // A cancelled open dialog leaves the archive open.
  ui.CancelFile();
  form->BitBtn12Click();
  EXPECT_EQ(MainMode, modeDecrypt);
  EXPECT_EQ(FileListCount(), 4u);
}

// "Open folder after decryption" on a machine with nothing to open folders:
// the files are decrypted, and one message says that the folder could not
// be opened, and why.
TEST_F(ArchiveReadWindowTest, AFolderNothingCanOpenIsNamedOnce) {
  TTestArchive plan;
  plan.Path = temp / "a.zlka";
  plan.FullPaths = false;
  plan.Items = {{kindChosenFile, "?1/notes.txt", "notes"}};
  BuildTestArchive(plan);
  ResetEngineUnits();
  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  // As after a drop, the path is set beforehand, so no file dialog is scripted, only the key
  // window.
  ArchiveToOpen = plan.Path;
  keys.Enter({plan.Key}, TKeyEntryClose::OpenForDecryption);
  form->BitBtn12Click();
  ASSERT_EQ(MainMode, modeDecrypt);

  const std::string out = temp / "out";
  SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
    r.ToFolder = true;
    r.Folder = out;
    r.OpenFolder = true;
    return true;
  });
  // The desktop itself, on a PATH without xdg-open or anything else it could use.
  SetShellHook(nullptr);
  const std::string nothing = temp / "nothing";
  std::filesystem::create_directory(nothing);
  // PATH is set to an empty folder, so no program to open the folder can be found on it.
  const TEnvironmentFor path("PATH", nothing.c_str());
  form->BitBtn21Click();
  form->BitBtn20Click();
  EXPECT_EQ(TTempFolder::Read(out + "/notes.txt"), "notes");
  // Exactly two messages appear: the success report, then one naming the folder and the reason;
  // the failed open neither repeats nor replaces the decryption report.
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"MAC: OK - Decryption finished successfully",
                                      "Folder " + out + " could not be opened: no program to open it was found "
                                                        "(xdg-open is not installed)"}));
}

// In the real open dialog a name typed without its extension opens the
// archive the chosen filter completes it to, or, where only the name as typed
// exists, that one.
TEST_F(ArchiveReadWindowTest, TypedNameWithoutExtensionOpensTheArchive) {
  // file is the archive built, typed is the name entered in the real dialog, and filter is the
  // index of the filter chosen there.
  struct Row {
    std::string file;
    bool selfDecrypting;
    std::string typed;
    int filter;
  };
  // arch3 with filter 1 completes to arch3.zlka and sfx3 with filter 2 completes to sfx3.exe;
  // plain has no extension and exists only as typed.
  const Row rows[] = {{"arch3.zlka", false, "arch3", 1}, {"sfx3.exe", true, "sfx3", 2}, {"plain", false, "plain", 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    TTestArchive plan;
    plan.Path = temp / r.file;
    plan.SelfDecrypting = r.selfDecrypting;
    plan.Items = {{kindChosenFile, "/x/a.txt", "a"}};
    BuildTestArchive(plan);
    ResetEngineUnits();
    // The real dialog starts in the temporary folder, so a bare typed name resolves there.
    ArchiveOpenDialog().InitialDir = temp.Path();

    TScriptedInterface ui;
    // TRealFileDialogs shows the actual file dialog in place of a scripted answer; the
    // TModalScript step types the name and picks the filter when it opens.
    TRealFileDialogs real(ui);
    TScriptedKeyEntry keys;
    keys.Enter({plan.Key}, TKeyEntryClose::OpenForDecryption);
    TModalScript script;
    script.Then([&](QDialog& d) { TypeIntoFileDialog(d, r.typed, r.filter); });
    form->BitBtn12Click();
    // LeftOpen stays zero only if the dialog accepted the typed name and closed.
    EXPECT_EQ(script.LeftOpen, 0) << "the dialog refused the name";
    EXPECT_EQ(MainMode, modeDecrypt) << (ui.Messages.empty() ? "" : ui.Messages[0].Text);
    EXPECT_EQ(ArchiveName, plan.Path);
    EXPECT_EQ(FileListCount(), 1u);
  }
}

TEST_F(ArchiveReadWindowTest, FailedOpenLeavesFilesMode) {
  TTestArchive plan;
  plan.Path = temp / "a.zlka";
  plan.Items = {{kindChosenFile, "/x/a.txt", "a"}};
  BuildTestArchive(plan);
  ResetEngineUnits();
  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  ArchiveToOpen = plan.Path;  // as a drop leaves it
  // A wrong key for update, answered with mbBreak at the error, gives up the open: the window
  // stays in files mode with an empty list.
  keys.Enter({"wrong"}, TKeyEntryClose::OpenForUpdate);
  ui.Answer({mbBreak});
  form->BitBtn12Click();
  EXPECT_EQ(MainMode, modeFiles);
  EXPECT_EQ(FileListCount(), 0u);
  // Only the start of the error message is checked, up to the archive path.
  EXPECT_TRUE(ui.Messages.at(0).Text.starts_with("MAC: Error in opening archive " + plan.Path));
  EXPECT_TRUE(ui.FileDialogs.empty());
}

}  // namespace
