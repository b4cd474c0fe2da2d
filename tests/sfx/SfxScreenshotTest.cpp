// A picture of the self-decrypting program's main window for people to look
// at: an opened archive with some items chosen for decryption.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

#include <QLineEdit>
#include <QPushButton>

#include "dialogs/WindowBase.h"
#include "sfx/SfxKeyWindow.h"
#include "sfx/SfxLocationWindow.h"
#include "tests/sfx/SfxTestSupport.h"

#ifndef QUORVANE_SCREENSHOT_DIR
#error "QUORVANE_SCREENSHOT_DIR names the folder the pictures go to"
#endif

namespace {

bool SaveShot(QWidget& window, const std::string& path) {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QPixmap picture = window.grab();
  return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

struct SfxScreenshotTest : SfxFixture {};

TEST_F(SfxScreenshotTest, MainWindowWithAnOpenedArchive) {
  WriteSfx("k", 0, true, true);
  ASSERT_EQ(Start("k"), SfxRunning);
  Sfx::TForm1& main = *Sfx::Form1;
  main.SelectOnly(RowOf("top.txt"));
  main.BitBtn5Click();
  main.SelectOnly(RowOf("src"));
  main.RefreshArchiveListSfx(0);
  main.SelectOnly(RowOf("a.txt"));
  main.BitBtn5Click();
  ASSERT_TRUE(QDir().mkpath(QUORVANE_SCREENSHOT_DIR));
  EXPECT_TRUE(SaveShot(main, std::string(QUORVANE_SCREENSHOT_DIR) + "/sfx_main_window.png"));

  // The key input and the location window over it, as the user meets them.
  TModalScript script;
  script.Then([](QDialog& window) {
    Sfx::Form6->Edit1->setText("my key");
    EXPECT_TRUE(SaveShot(window, std::string(QUORVANE_SCREENSHOT_DIR) + "/sfx_key_window.png"));
    Sfx::Form6->BitBtn3->click();
  });
  Sfx::Form6->Request(KeyTagOpenArchive);
  script.Then([](QDialog& window) {
    EXPECT_TRUE(SaveShot(window, std::string(QUORVANE_SCREENSHOT_DIR) + "/sfx_location_window.png"));
    Sfx::Form10->BitBtn3->click();
  });
  TDecryptLocationRequest request;
  request.ArchivePath = Exe;
  request.FullPaths = true;
  Sfx::Form10->Execute(request);
  script.Then([](QDialog& window) {
    EXPECT_TRUE(SaveShot(window, std::string(QUORVANE_SCREENSHOT_DIR) + "/sfx_information_window.png"));
    window.reject();
  });
  main.Button3Click();
}

}  // namespace
