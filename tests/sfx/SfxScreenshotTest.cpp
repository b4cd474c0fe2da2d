// Pictures of the self-decrypting program's windows for people to look at,
// on the screen the test runs on: the main window over an opened archive with
// some items chosen, and each window the user meets from it, every one
// checked to lie on the screen with its controls whole.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "dialogs/Prog.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "sfx/SfxKeyWindow.h"
#include "sfx/SfxLocationWindow.h"
#include "tests/dialogs/WindowShots.h"
#include "tests/sfx/SfxTestSupport.h"

namespace {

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
  Shoot(main, "sfx-main");
  // Its own shape, 14 x 10, down to its least width, unless the screen holds it back.
  const QRect frame = main.frameGeometry();
  if (frame.width() < main.screen()->availableGeometry().width()) {
    EXPECT_NEAR(frame.width(), frame.height() * 1.4, 1.0) << frame.width() << "x" << frame.height();
  }
  const QSize sized = main.size();
  main.resize(main.minimumSize());
  ExpectFitsScreen(main, "sfx-main at its least size");
  main.resize(sized);

  // The key input and the location window over it, as the user meets them.
  TModalScript script;
  script.Then([](QDialog& window) {
    Sfx::Form6->Edit1->setText("my key");
    Shoot(window, "sfx-key");
    Sfx::Form6->BitBtn3->click();
  });
  Sfx::Form6->Request(KeyTagOpenArchive);
  // With the original locations the window names where the files go, greyed
  // out while a folder is chosen; without them it has no such lines and no
  // room for them. Either way one size while it is open, and no empty band
  // above the buttons.
  for (const bool fullPaths : {true, false}) {
    script.Then([fullPaths](QDialog& window) {
      Sfx::TForm10& f = *Sfx::Form10;
      const std::string shot = fullPaths ? "sfx-location" : "sfx-location-folder";
      Shoot(window, shot);
      EXPECT_LE(EmptyBandAbove(window, *f.BitBtn2), MostEmptyBand) << "an empty band above the buttons";
      ExpectSteadyThroughChoices(window, {f.RadioButton1, f.RadioButton2}, *f.BitBtn2, shot);
      EXPECT_EQ(f.OriginalFoldersText->isVisible(), fullPaths) << shot;
      if (fullPaths) Shoot(window, "sfx-location-original-greyed");
      f.BitBtn3->click();
    });
    TDecryptLocationRequest request;
    request.ArchivePath = Exe;
    request.FullPaths = fullPaths;
    if (fullPaths)
      request.OriginalFolders = {temp / "a folder with a long name/and below it/another folder with a long name/the last",
                                 "/home/user/Documents"};
    Sfx::Form10->Execute(request);
  }
  script.Then([](QDialog& window) { Shoot(window, "sfx-information"); });
  main.Button3Click();

  // The common windows, as the stub shows them.
  CreateCommonDialogs();
  script.Then([](QDialog& window) { Shoot(window, "sfx-help"); });
  Sfx::ShowInfoTextSfx("Decrypts selected files/folders.\r\n\r\nKeyboard shortcut: Ctrl + Enter");
  script.Then([](QDialog& window) { Shoot(window, "sfx-message"); });
  ShowMessageDialog("MAC: OK - Decryption finished successfully", mbOK, mkInformation);
  ShowProgress("Decrypting", 1000);
  StepProgress(300);
  Form8->ShowLatest();  // as drawn once its interval has passed
  Shoot(*Form8, "sfx-progress");
  CloseProgress();
  EXPECT_EQ(script.Unscripted, 0);
}

}  // namespace
