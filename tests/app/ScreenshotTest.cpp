// Pictures of the program's windows for people to look at, taken on the
// screen the test runs on (800 x 600 and 1280 x 900 runs): the main window in
// each mode and every window the user meets on the way, each checked to lie
// on the screen with every control whole and within reach. The windows are
// the real ones, created as start-up creates them; scripts play the user.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>

#include <string>

#include "app/SettingsFile.h"
#include "archive/ArchiveDialogs.h"
#include "archive/Load.h"
#include "archive/OpenArchive.h"
#include "archive/Save.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/WriteArchive.h"
#include "dialogs/Dlg.h"
#include "dialogs/FileDialog.h"
#include "dialogs/Info.h"
#include "dialogs/Prog.h"
#include "dialogs/TestApplication.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "keys/Decr.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/Info_p.h"
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"
#include "mainwindow/SelDirUnit_2.h"
#include "platform/Files.h"
#include "text/EncryptedText.h"
#include "tests/dialogs/WindowShots.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

struct ScreenshotTest : ::testing::Test {
  TTempFolder dir;
  TModalScript script;

  void SetUp() override {
    TestApplication();
    ResetEngineUnits();
    ResetKeyRequestUnit();
    ResetOpenArchiveUnit();
    ResetMainWindowState();
    ResetMainListUnit();
    ResetSettingsState();
    ReportAfterOperation = false;
    ASSERT_TRUE(AllocateWorkBuffer());
    SetDriveQuery([](const std::string&) { return TDriveLines{}; });
    DefaultFolder = dir.Path() + "/";
    DecryptionFolder = dir / "Decrypted";
  }
  void TearDown() override {
    EXPECT_EQ(script.Unscripted, 0) << "a window came up that the test did not expect";
    EXPECT_EQ(script.Pending(), 0u);
    ResetWriteArchiveUnit();
    ResetOpenArchiveUnit();
    ResetMainListUnit();
    ResetMainWindowState();
    ResetKeyRequestUnit();
    ResetSettingsState();
    ResetEngineUnits();
  }

  // The key window: shoots it once under name, types key and presses the
  // button that takes it.
  void EnterKey(const std::string& key, const std::string& shot = "", QPushButton* TForm6::*button = &TForm6::BitBtn1) {
    script.Then([=](QDialog& window) {
      if (!shot.empty()) Shoot(window, shot);
      Form6->Edit1->setText(QString::fromStdString(key));
      (Form6->*button)->click();
    });
  }
  // A window that is only looked at: shot, then closed by the script.
  void Look(const std::string& shot) {
    script.Then([=](QDialog& window) { Shoot(window, shot); });
  }
};

// The main window at the size the first show gave it and at its least size,
// in its current mode.
void ShootMainWindow(TForm1& form, const std::string& name) {
  Shoot(form, name);
  const QSize sized = form.size();
  form.resize(form.minimumSize());
  ExpectFitsScreen(form, name + " at its least size");
  form.resize(sized);
}

TEST_F(ScreenshotTest, MainWindowWithFilesThenWithTheOpenedArchive) {
  const std::string first = dir / "report.txt";
  const std::string second = dir / "photo.jpg";
  TTempFolder::Write(first, std::string(1200, 'r'));
  TTempFolder::Write(second, std::string(34000, 'p'));
  const std::string archive = dir / "shots.zlka";

  {
    // As start-up builds them: the main window first, the others after it.
    TForm1 form;
    SetMainWindow(&form);
    form.setWindowTitle(" Quorvane 5");
    LinkMainWindow();
    Form2 = new TForm2(&form);
    form.show();
    CreateCommonDialogs();
    CreateArchiveDialogs();
    CreateKeyWindows();
    Form11 = new TForm11(&form);
    form.InitDefaultOutputFolder();
    BrowsedFolder = dir.Path();
    form.SetMainListMode(modeFiles);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The first show sizes the window; nothing later may change that or push
    // the window off the screen.
    const QSize sized = form.size();
    const QRect screen = form.screen()->availableGeometry();
    const auto keptSize = [&](const char* when) {
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(form.width(), sized.width()) << when;
      EXPECT_EQ(form.height(), sized.height()) << when;
      EXPECT_TRUE(screen.contains(form.frameGeometry())) << when;
    };
    keptSize("first show");
    ShootMainWindow(form, "main-files-empty");

    Look("chooser");
    form.BitBtn11Click();
    ASSERT_EQ(Form2->AddChosenItems(srcDropped, {first, second}).Result, addDone);
    ASSERT_EQ(FileListCount(), 2u);
    EXPECT_EQ(MainMode, modeFiles);
    ShootMainWindow(form, "main-files");
    keptSize("files added");

    Look("settings");
    form.Button3Click();

    // Encrypting: the key twice, the save window, the archive.
    script.Then([&](QDialog& window) {
      Shoot(window, "key-entry");
      Form6->Edit1->setText("picture key");
      Form6->BitBtn12->click();  // the zoom over the key window
      Form6->BitBtn1->click();
    });
    Look("key-zoom");
    EnterKey("picture key", "key-verification");
    script.Then([&](QDialog& window) {
      Shoot(window, "save-archive");
      Form9->Edit1->setText(QString::fromStdString(archive));
      Form9->BitBtn2->click();
    });
    form.BitBtn13Click();
    ASSERT_TRUE(FileExists(archive));

    ArchiveToOpen = archive;
    EnterKey("picture key", "key-open-archive", &TForm6::BitBtn4);
    form.BitBtn12Click();
    ASSERT_EQ(MainMode, modeDecrypt);
    EXPECT_EQ(FileListCount(), 2u);
    ShootMainWindow(form, "main-archive");
    keptSize("archive opened");
    Look("archive-info");
    form.BitBtn34Click();
    form.SelectAllItems();
    form.BitBtn5Click();
    script.Then([](QDialog& window) {
      Shoot(window, "decrypt-location");
      EXPECT_LE(EmptyBandAbove(window, *Form10->BitBtn2), MostEmptyBand) << "an empty band above the buttons";
      ExpectSteadyThroughChoices(window, {Form10->RadioButton1, Form10->RadioButton2}, *Form10->BitBtn2,
                                 "decrypt-location");
    });
    form.BitBtn20Click();

    script.Then([&](QDialog& window) {
      Shoot(window, "message-question");
      Form7->BtnOK->click();
    });
    form.BitBtn8Click();
    ASSERT_EQ(MainMode, modeFiles);
    keptSize("archive closed");

    ArchiveToOpen = archive;
    EnterKey("picture key", "", &TForm6::BitBtn5);
    form.BitBtn12Click();
    ASSERT_EQ(MainMode, modeUpdate);
    ShootMainWindow(form, "main-update");
    form.BitBtn8Click();

    form.SetMainListMode(modeText);
    keptSize("text mode");
    form.BitBtn28Click();
    keptSize("back to the list");

    // An archive that keeps its original locations: where the files go (a
    // long folder shortened in its middle), greyed out while a folder is
    // chosen; one that does not: no such lines and no room for them. Either
    // way one size while the window is open, and no empty band above the
    // buttons.
    struct Located {
      bool FullPaths;
      const char* Original;  // the picture with original locations ticked, when they are offered
      const char* Folder;    // the picture with a folder chosen
    };
    for (const Located& row : {Located{true, "decrypt-location-original", "decrypt-location-original-greyed"},
                               Located{false, nullptr, "decrypt-location-no-full-paths"}}) {
      script.Then([&](QDialog& window) {
        TForm10& f = *Form10;
        const std::string what = row.FullPaths ? "decrypt-location, full paths" : "decrypt-location, no full paths";
        ExpectSteadyThroughChoices(window, {f.RadioButton1, f.RadioButton2}, *f.BitBtn2, what);
        EXPECT_EQ(f.OriginalFoldersText->isVisible(), row.FullPaths) << what;
        if (row.Original) {
          f.RadioButton1->setFocus();
          f.RadioButton1->click();
          Shoot(window, row.Original);
        }
        f.RadioButton2->setFocus();
        f.RadioButton2->click();
        Shoot(window, row.Folder);
        f.BitBtn3Click();
      });
      TDecryptLocationRequest located;
      located.ArchivePath = archive;
      located.FullPaths = row.FullPaths;
      if (row.FullPaths)
        located.OriginalFolders = {
            dir / "a folder with a long name/and below it/another folder with a long name/the last",
            "/home/user/Documents"};
      EXPECT_FALSE(RunDecryptLocationDialog(located));
    }

    Look("key-generator");
    form.BitBtn30Click();

    // The common windows over the main window.
    Look("information");
    ShowInfoText("Adds selected files/folders to the main list. To select more than one file/folder, hold the Ctrl "
                 "or Shift key and press left mouse button or the up-arrow/down-arrow key.\r\n\r\n"
                 "Keyboard shortcut: Space");
    Look("message-error");
    ShowMessageDialog("Error in opening file " + dir / "a folder with a long name/and a long file name.txt" +
                          " for reading.",
                      mbRetry | mbBreak, mkError);
    Look("message-narrow");
    ShowMessageDialog("File/folder not found", mbOK, mkInformation);
    ShowProgress("Encrypting", 1000);
    SetProgressCaption(first);
    StepProgress(400);
    Form8->ShowLatest();  // as drawn once its interval has passed
    Shoot(*Form8, "progress");
    CloseProgress();

    DestroyKeyWindows();
    DestroyArchiveDialogs();
    DestroyCommonDialogs();
    SetMainWindow(nullptr);  // the chooser and the settings window go with the main window
    Form11 = nullptr;
  }
  EXPECT_EQ(script.LeftOpen, 9);
}

TEST_F(ScreenshotTest, MainWindowInTextMode) {
  {
    TForm1 form;
    SetMainWindow(&form);
    form.setWindowTitle(" Quorvane 5");
    form.show();
    CreateCommonDialogs();
    CreateKeyWindows();
    form.InitDefaultOutputFolder();
    form.BitBtn27Click();
    ASSERT_EQ(MainMode, modeText);
    form.BitBtn17Click();  // Chat
    form.Memo1->setPlainText("Meet me at the station at six.\nBring the blue folder.\n\nA.");
    ShootMainWindow(form, "main-text");

    EnterKey("picture key");
    EnterKey("picture key");
    Look("message-key-remembered");
    form.BitBtn18Click();
    ASSERT_TRUE(TextEncrypted);
    ShootMainWindow(form, "main-text-encrypted");

    script.Then([&](QDialog& window) {
      Shoot(window, "file-dialog");
      // Wide enough for the size, type and date columns.
      const QRect area = window.screen()->availableGeometry();
      EXPECT_GE(window.frameGeometry().width(), std::min(760, area.width()));
      EXPECT_GE(window.frameGeometry().height(), std::min(480, area.height()));
      const auto* details = window.findChild<QTreeView*>("treeView");
      ASSERT_TRUE(details);
      const QAbstractItemModel* files = details->model();
      const QModelIndex folder = details->rootIndex();
      for (int row = 0; row < files->rowCount(folder); ++row)
        for (int column = 1; column < files->columnCount(folder); ++column) {
          const QString text = files->index(row, column, folder).data().toString();
          EXPECT_GT(details->columnWidth(column), details->fontMetrics().horizontalAdvance(text))
              << text.toStdString() << " cut";
        }
    });
    form.BitBtn9Click();
    form.SetMainListMode(modeFiles);
    DestroyKeyWindows();
    DestroyCommonDialogs();
    SetMainWindow(nullptr);
  }
  EXPECT_EQ(script.LeftOpen, 2);
}

}  // namespace
