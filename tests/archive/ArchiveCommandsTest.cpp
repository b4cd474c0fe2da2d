// The main window's writer and delete buttons on a real window: options in,
// archive out, and the window back in files mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <cstring>

#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"
#include "platform/Files.h"
#include "tests/platform/TempFolder.h"

namespace {

// Drives the real main window. Its writer button packs one 500-byte file into a compressed archive
// split into volumes. Its delete button then removes that archive together with all its volumes.
TEST(ArchiveCommandsTest, EncryptToArchiveThenDeleteIt) {
  TestApplication();
  // Clears state that other tests in this program may have left in these units.
  ResetKeyRequestUnit();
  ResetOpenArchiveUnit();
  ResetMainWindowState();
  ReportAfterOperation = false;
  TTempFolder dir;
  TScriptedInterface ui;
  TScriptedKeyEntry keys;
  ASSERT_TRUE(AllocateWorkBuffer());
  // Any drive query gets an empty listing.
  SetDriveQuery([](const std::string&) { return TDriveLines{}; });
  const std::string archive = dir / "w.zlka";
  // Answers the save request without a window. Volumes of 200 bytes spread the 500-byte file over
  // several volumes, which the open below asserts.
  SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
    r.ArchivePath = archive;
    r.FullPaths = true;
    r.VolumeSize = 200;
    return true;
  });
  {
    TForm1 form;
    const std::string source = dir / "a.txt";
    TTempFolder::Write(source, std::string(500, 'a'));
    AppendEntry(kindChosenFile, source, 2, stSettled, 0, 500);
    form.UpdateSelectionTotals();
    form.CheckBox2->setChecked(true);  // compressed
    // The same key is queued twice for the writer's key requests.
    keys.Enter({"window key"});
    keys.Enter({"window key"});
    form.BitBtn13Click();
    ASSERT_TRUE(FileExists(archive)) << (ui.Messages.empty() ? "" : ui.Messages[0].Text);
    // A finished write empties the file list and unchecks compression.
    EXPECT_EQ(FileListCount(), 0u);
    EXPECT_FALSE(form.CheckBox2->isChecked());

    // Opened, then deleted with its volumes.
    keys.Enter({"window key"}, TKeyEntryClose::OpenForDecryption);
    RequestKey(KeyTagOpenArchive);
    // The key just set up in WorkKey is copied into OpenArchiveKey before the header is opened.
    std::memcpy(OpenArchiveKey, WorkKey, KeyLength);
    OpenArchive.Path = archive;
    ASSERT_EQ(OpenArchiveHeader(orInteractive, OpenArchive), oaOpened);
    EXPECT_TRUE(OpenArchive.Compressed);
    ASSERT_GT(OpenArchive.VolumeCount, 1);
    form.SetMainListMode(modeDecrypt);
    // Yes, yes and OK are queued for the delete's message boxes, in the order they come up.
    ui.Answer({mbYes, mbYes, mbOK});
    form.BitBtn35Click();
    // Volumes 0 to 2 must all be gone.
    for (int32_t k = 0; k < 3; ++k) EXPECT_FALSE(FileExists(VolumeName(archive, k)));
    EXPECT_EQ(MainMode, modeFiles);
    EXPECT_EQ(OpenArchive.Path, "");
    EXPECT_EQ(ui.MessageTexts().back(), "Archive was deleted");
  }
  // The save handler and the units are reset after the window is destroyed, so that later tests do
  // not inherit them.
  SetSaveArchiveHandler(nullptr);
  ResetWriteArchiveUnit();
  ResetOpenArchiveUnit();
  ResetMainWindowState();
}

}  // namespace
