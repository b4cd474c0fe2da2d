// Pictures of the main window for people to look at: the file list before an
// archive is written, the archive's contents after it is opened, and text
// mode with an encrypted message. The
// windows are the real ones; only the key entry, the save window and the
// message boxes answer from scripts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPlainTextEdit>

#include <string>

#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "keys/KeyRequest.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"
#include "mainwindow/SelDirUnit_2.h"
#include "text/EncryptedText.h"
#include "platform/Files.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

#ifndef QUORVANE_SCREENSHOT_DIR
#error "QUORVANE_SCREENSHOT_DIR names the folder the pictures go to"
#endif

namespace {

// Lets the window lay itself out and paint, then saves it as a PNG.
bool SaveShot(QWidget& window, const std::string& path) {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QPixmap picture = window.grab();
  return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

TEST(ScreenshotTest, MainWindowWithFilesThenWithTheOpenedArchive) {
  TestApplication();
  ResetEngineUnits();
  ResetKeyRequestUnit();
  ResetOpenArchiveUnit();
  ResetMainWindowState();
  ResetMainListUnit();
  ReportAfterOperation = false;
  ASSERT_TRUE(AllocateWorkBuffer());
  SetDriveQuery([](const std::string&) { return TDriveLines{}; });

  const std::string shots = QUORVANE_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(shots)));
  const std::string mode1 = shots + "/main-mode1.png";
  const std::string mode2 = shots + "/main-mode2.png";
  QFile::remove(QString::fromStdString(mode1));
  QFile::remove(QString::fromStdString(mode2));

  TTempFolder dir;
  const std::string first = dir / "report.txt";
  const std::string second = dir / "photo.jpg";
  TTempFolder::Write(first, std::string(1200, 'r'));
  TTempFolder::Write(second, std::string(34000, 'p'));
  const std::string archive = dir / "shots.zlka";
  SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
    r.ArchivePath = archive;
    r.FullPaths = true;
    return true;
  });

  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  {
    // As start-up builds them: the main window first, the chooser owned by it.
    TForm1 form;
    SetMainWindow(&form);
    LinkMainWindow();
    Form2 = new TForm2(&form);
    form.resize(1000, 680);
    form.show();
    form.SetMainListMode(modeFiles);

    ASSERT_EQ(Form2->AddChosenItems(srcDropped, {first, second}).Result, addDone);
    ASSERT_EQ(FileListCount(), 2u);
    EXPECT_EQ(MainMode, modeFiles);
    EXPECT_TRUE(SaveShot(form, mode1));

    keys.Enter({"picture key"});
    keys.Enter({"picture key"});
    form.BitBtn13Click();
    ASSERT_TRUE(FileExists(archive)) << (ui.Messages.empty() ? "" : ui.Messages[0].Text);

    ArchiveToOpen = archive;
    keys.Enter({"picture key"}, TKeyEntryClose::OpenForDecryption);
    form.BitBtn12Click();
    ASSERT_EQ(MainMode, modeDecrypt) << (ui.Messages.empty() ? "" : ui.Messages.back().Text);
    EXPECT_EQ(FileListCount(), 2u);
    EXPECT_TRUE(SaveShot(form, mode2));

    form.SetMainListMode(modeFiles);
    SetMainWindow(nullptr);  // the chooser goes with the main window
  }
  SetSaveArchiveHandler(nullptr);
  ResetWriteArchiveUnit();
  ResetOpenArchiveUnit();
  ResetMainListUnit();
  ResetMainWindowState();
  ResetEngineUnits();

  for (const std::string& path : {mode1, mode2}) {
    ASSERT_TRUE(FileExists(path)) << path;
    EXPECT_GT(QFileInfo(QString::fromStdString(path)).size(), 0) << path;
  }
}

TEST(ScreenshotTest, MainWindowInTextMode) {
  TestApplication();
  ResetEngineUnits();
  ResetKeyRequestUnit();
  ResetMainWindowState();
  ReportAfterOperation = false;

  const std::string shots = QUORVANE_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(shots)));
  const std::string plain = shots + "/main-text.png";
  const std::string sealed = shots + "/main-text-encrypted.png";
  for (const std::string& path : {plain, sealed}) QFile::remove(QString::fromStdString(path));

  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  {
    TForm1 form;
    SetMainWindow(&form);
    form.resize(1000, 680);
    form.show();
    form.BitBtn27Click();
    ASSERT_EQ(MainMode, modeText);
    form.BitBtn17Click();  // Chat
    form.Memo1->setPlainText("Meet me at the station at six.\nBring the blue folder.\n\nA.");
    EXPECT_TRUE(SaveShot(form, plain));

    keys.Enter({"picture key"});
    keys.Enter({"picture key"});
    form.BitBtn18Click();
    ASSERT_TRUE(TextEncrypted);
    EXPECT_TRUE(SaveShot(form, sealed));
    form.SetMainListMode(modeFiles);
    SetMainWindow(nullptr);
  }
  ResetMainWindowState();
  ResetKeyRequestUnit();
  ResetEngineUnits();

  for (const std::string& path : {plain, sealed}) {
    ASSERT_TRUE(FileExists(path)) << path;
    EXPECT_GT(QFileInfo(QString::fromStdString(path)).size(), 0) << path;
  }
}

}  // namespace
