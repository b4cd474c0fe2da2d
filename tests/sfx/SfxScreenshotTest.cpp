// A picture of the self-decrypting program's main window for people to look
// at: an opened archive with some items chosen for decryption.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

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
}

}  // namespace
