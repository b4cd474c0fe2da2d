// The self-decrypting program's windows: their English captions, the key
// input (the same working key as the program's key setup, no private mode)
// and the location window's suggested folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "dialogs/Dlg.h"
#include "dialogs/Info.h"
#include "dialogs/Prog.h"
#include "dialogs/WindowBase.h"
#include "keys/KeyFile.h"
#include "keys/KeyGenerator.h"
#include "keys/KeySetup.h"
#include "mainwindow/MainListModel.h"
#include "sfx/SfxKeyWindow.h"
#include "sfx/SfxLocationWindow.h"
#include "tests/archive/LocationWindowChecks.h"
#include "tests/keys/KeyEditChecks.h"
#include "tests/platform/OtherUser.h"
#include "tests/sfx/SfxTestSupport.h"

namespace {

struct SfxWindowsTest : SfxFixture {
  // Start-up over a file without an archive: the windows stay until the
  // fixture ends.
  void StartWithoutArchive() {
    TTempFolder::Write(Exe, StubBlockBytes(true));
    ASSERT_EQ(Start("k"), 1);
  }
};

std::string Text(const QAbstractButton* b) { return b->text().toStdString(); }
std::string Text(const QLabel* l) { return l->text().toStdString(); }

TEST_F(SfxWindowsTest, CaptionsAreEnglish) {
  StartWithoutArchive();
  const Sfx::TForm1& f1 = *Sfx::Form1;
  const Sfx::TForm6& f6 = *Sfx::Form6;
  const Sfx::TForm10& f10 = *Sfx::Form10;
  const std::vector<std::pair<std::string, std::string>> captions = {
      {Text(f1.BitBtn8), " Exit"},
      {f1.GroupBox1->title().toStdString(), " Files and Folders to Decrypt "},
      {Text(f1.BitBtn5), "Select"},
      {Hint(f1.BitBtn5), "Space / Insert"},
      {Text(f1.BitBtn7), "Unselect"},
      {Hint(f1.BitBtn7), "Space / Delete"},
      {Text(f1.BitBtn21), " Select All"},
      {Hint(f1.BitBtn21), "Ctrl + Space"},
      {Text(f1.BitBtn25), " Unselect All"},
      {Hint(f1.BitBtn25), "Shift + Space"},
      {f1.PopupMenu2->actions()[3]->text().toStdString(), "Unselect All"},
      {Hint(f1.BitBtnBack), "Left arrow"},
      {Text(f1.BitBtn20), " Decrypt"},
      {Text(f1.Button3), "Information"},
      {Text(f1.StaticText5), "...initializing..."},
      {f1.ListModel->Headers[0].toStdString(), "File / Folder Name"},
      {f1.ListModel->Headers[2].toStdString(), "Location"},
      {Text(f1.StatusBar1), "Press right mouse button for more information"},
      {f1.windowTitle().toStdString(), " Quorvane 5  |  Self-decrypting archive  |  " + std::string(ProductWebAddress)},
      {Form4->windowTitle().toStdString(), " Information"},
      {Text(Form4->Panel1), "Close [Esc]"},
      {Text(Form4->CheckBox1), "Auto close"},
      {Text(f6.BitBtn7), " Load key"},
      {Text(f6.BitBtn2), " Clear"},
      {Text(f6.BitBtn4), "  Open"},
      {Text(f6.CheckBox1), "    Show key"},
      {Text(f6.BitBtn3), " Cancel"},
      {Text(f6.BitBtn14), " Next key"},
      {Text(Form7->BtnYesAll), "Yes to All"},
      {Text(Form8->Btn), " Cancel  [Esc]"},
      {f10.windowTitle().toStdString(), " Choose location for decrypted files"},
      {Text(f10.RadioButton1), "Decrypt to original locations"},
      {Text(f10.RadioButton2), "Decrypt to folder:"},
      {Text(f10.BitBtn1), "Choose folder"},
      {Text(f10.BitBtn2), "  Decrypt"},
      {Text(f10.CheckBox1), "Open folder after decryption"},
      {Text(Sfx::Form11->StaticText1), "Quorvane 5 Self-decrypting archive"},
      {Text(Sfx::Form11->BitBtn1), " Close  [Esc]"},
      {Sfx::Form11->windowTitle().toStdString(), " Quorvane 5  |  Self-decrypting archive - Information"},
  };
  for (const auto& [shown, wanted] : captions) EXPECT_EQ(shown, wanted);
}

// Types keys into the real key input and presses a button; each step's
// driver runs inside the window's modal loop.
TEST_F(SfxWindowsTest, KeyInputRefusesAFirstDotAndFoldsKeysAsTheProgramDoes) {
  StartWithoutArchive();
  const auto programKey = [this](std::vector<std::string> typed) {
    keys->Enter(std::move(typed));
    EXPECT_TRUE(RequestKey(KeyTagOpenArchive).Accepted);
    return std::vector<uint8_t>(WorkKey, WorkKey + KeyLength);
  };
  const std::vector<uint8_t> single = programKey({"pass"});
  const std::vector<uint8_t> pair = programKey({"pass", "."});
  const std::vector<uint8_t> empty = programKey({});

  Sfx::TForm6& f6 = *Sfx::Form6;
  struct Case {
    std::vector<std::string> Typed;  // every key but the last goes through Next key
    bool Cancel;
    std::vector<uint8_t> Wanted;     // empty: not accepted
  };
  const Case cases[] = {{{"pass"}, false, single}, {{"pass", "."}, false, pair}, {{""}, false, empty},
                        {{"pass"}, true, {}}};
  for (const Case& c : cases) {
    TModalScript script;
    script.Then([&](QDialog&) {
      // A first key "." is refused with a caution and cleared.
      f6.Edit1->setText(".");
      f6.BitBtn4->click();
      EXPECT_TRUE(f6.Edit1->text().isEmpty());
      for (size_t i = 0; i < c.Typed.size(); ++i) {
        f6.Edit1->setText(QString::fromStdString(c.Typed[i]));
        if (i + 1 < c.Typed.size()) f6.BitBtn14->click();
      }
      (c.Cancel ? f6.BitBtn3 : f6.BitBtn4)->click();
    });
    ui.Messages.clear();
    const TKeyRequestResult r = f6.Request(KeyTagOpenArchive);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, Sfx::DotKeyMessage);
    EXPECT_EQ(r.Accepted, !c.Cancel);
    const std::vector<uint8_t> now(WorkKey, WorkKey + KeyLength);
    EXPECT_EQ(now, c.Cancel ? std::vector<uint8_t>(KeyLength, 0) : c.Wanted);
  }
}

// Ctrl + Enter is Next key; Enter with any other modifiers opens, as in the
// program's key window.
TEST_F(SfxWindowsTest, EnterOpensWhateverItsModifiersButCtrl) {
  StartWithoutArchive();
  Sfx::TForm6& f6 = *Sfx::Form6;
  struct Case {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    bool Opens;
  };
  const Case cases[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier, true},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
      {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, true},
      {"Alt+Enter", Qt::Key_Return, Qt::AltModifier, true},
      {"Shift+Alt+Enter", Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, true},
      {"Ctrl+Shift+Enter", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
      {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModalScript script;
    bool stayed = false;
    std::string status;
    script.Then([&](QDialog& d) {
      QTest::keyClicks(f6.Edit1, "pass");
      QTest::keyClick(f6.Edit1, Qt::Key(c.Key), c.Modifiers);
      stayed = d.isVisible();
      status = Text(f6.StaticText1);
      if (stayed) f6.BitBtn3->click();
    });
    const bool accepted = f6.Request(KeyTagOpenArchive).Accepted;
    EXPECT_EQ(accepted, c.Opens);
    EXPECT_EQ(stayed, !c.Opens);
    if (!c.Opens) {
      EXPECT_EQ(status, "Key 2  --  No data") << "Next key";
    }
  }
}

// A key loaded from a key file opens like the typed key, and is never shown
// while "Show key" is unchecked.
TEST_F(SfxWindowsTest, KeyFromAKeyFileIsHiddenAndOpens) {
  StartWithoutArchive();
  keys->Enter({"from file"});
  ASSERT_TRUE(RequestKey(KeyTagOpenArchive).Accepted);
  const std::vector<uint8_t> wanted(WorkKey, WorkKey + KeyLength);
  const std::string keyFile = temp / "key.txt";
  ASSERT_EQ(WriteKeyFile(keyFile, "from file"), 0);

  Sfx::TForm6& f6 = *Sfx::Form6;
  ui.ChooseFile(keyFile);
  TModalScript script;
  script.Then([&](QDialog&) {
    f6.BitBtn7->click();
    EXPECT_TRUE(f6.Edit1->text().isEmpty());
    EXPECT_EQ(Text(f6.StaticText1), KeyStatusBits(1, "from file", "Loaded"));
    f6.BitBtn4->click();
  });
  ASSERT_TRUE(f6.Request(KeyTagOpenArchive).Accepted);
  EXPECT_EQ(std::vector<uint8_t>(WorkKey, WorkKey + KeyLength), wanted);
}

// The key edit as the program's: typing keys bring the focus back to it, and
// the key shows as "*".
TEST_F(SfxWindowsTest, KeyEditFocusAndStarsAsInTheProgram) {
  StartWithoutArchive();
  Sfx::TForm6& f6 = *Sfx::Form6;
  TModalScript script;
  script.Then([&](QDialog&) {
    ExpectTypingKeysFocusTheKey(f6, f6.BitBtn7);
    ExpectKeyShownAsStars(f6);
    f6.BitBtn3->click();
  });
  EXPECT_FALSE(f6.Request(KeyTagOpenArchive).Accepted);
}

// The suggested folder is always the program's folder + "/Decrypt" (no
// doubled '/' at the root); original locations are offered only when kept.
TEST_F(SfxWindowsTest, LocationWindowSuggestsTheProgramsFolder) {
  StartWithoutArchive();
  Sfx::TForm10& f10 = *Sfx::Form10;
  struct Case {
    std::string Program;
    bool FullPaths;
    std::string Shown;
  };
  const Case cases[] = {{"/x/y/prog.exe", false, "/x/y/Decrypt"}, {"/prog.exe", false, "/Decrypt"},
                        {"/x/prog.exe", true, ""}};
  for (const Case& c : cases) {
    TDecryptLocationRequest request;
    request.ArchivePath = c.Program;
    request.FullPaths = c.FullPaths;
    TModalScript script;
    script.Then([&](QDialog&) {
      EXPECT_EQ(f10.RadioButton1->isEnabled(), c.FullPaths);
      EXPECT_EQ(f10.RadioButton1->isChecked(), c.FullPaths);
      EXPECT_EQ(f10.CheckBox1->isEnabled(), !c.FullPaths);
      EXPECT_EQ(f10.Edit1->text().toStdString(), c.Shown);
      EXPECT_EQ(WhereFilesGo(f10.OriginalFoldersText), "(hidden)");  // no folders to name
      f10.BitBtn2->click();
    });
    ASSERT_TRUE(f10.Execute(request));
    EXPECT_EQ(request.ToFolder, !c.FullPaths);
    EXPECT_EQ(request.Folder, c.Shown);
  }
}

// When the archive keeps its original locations the window names where the
// files go, as the program's window does, greyed out while a folder is
// chosen; long folders lose their middle, not their ends.
TEST_F(SfxWindowsTest, LocationWindowNamesWhereTheFilesGo) {
  StartWithoutArchive();
  Sfx::TForm10& f10 = *Sfx::Form10;
  TDecryptLocationRequest request;
  request.ArchivePath = "/x/prog.exe";
  request.FullPaths = true;
  request.OriginalFolders = LongOriginalFolders();
  TModalScript script;
  script.Then([&](QDialog&) {
    const auto* lines = f10.findChild<QLabel*>("OriginalFoldersText");
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(f10.RadioButton1->isChecked());
    ExpectWhereFilesGoFits(lines, request.OriginalFolders);
    EXPECT_TRUE(lines->isEnabled());
    f10.RadioButton2->setFocus();
    f10.RadioButton2->click();  // still named, greyed out
    EXPECT_FALSE(lines->isEnabled());
    ExpectWhereFilesGoFits(lines, request.OriginalFolders);
    f10.RadioButton1->setFocus();
    f10.RadioButton1->click();
    EXPECT_TRUE(lines->isEnabled());
    ExpectWhereFilesGoFits(lines, request.OriginalFolders);
    f10.BitBtn3->click();
  });
  EXPECT_FALSE(f10.Execute(request));
  EXPECT_EQ(script.Shown, 1);
}

// The suggested folder beside the program is not used when another user
// made it, or may write in it or in what is made there through an access
// control list; one the user types is.
TEST_F(SfxWindowsTest, SuggestedFolderOfAnotherUserIsRefused) {
  StartWithoutArchive();
  Sfx::TForm10& f10 = *Sfx::Form10;
  const std::string suggested = temp / "Decrypt";
  struct Row {
    const char* what;
    std::function<void()> prepare;
    const char* reason;
  };
  const Row rows[] = {
      {"another user's", [&] { ASSERT_EQ(::chown(suggested.c_str(), 12345, 12345), 0); }, "belongs to another user"},
      // The user's own, 0755 by its mode.
      {"another user may write by its access control list",
       [&] { SetAccessList(suggested, "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x"); },
       "can be written by other users through its access control list"},
      {"its default access control list names another user",
       [&] { SetAccessList(suggested, "u::rwx,u:12345:r-x,g::r-x,m::r-x,o::r-x", true); },
       "has a default access control list that gives other users access to what is made in it"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(suggested);
    std::filesystem::create_directory(suggested);
    ASSERT_EQ(::chmod(suggested.c_str(), 0755), 0);
    r.prepare();
    ui.Messages.clear();
    TDecryptLocationRequest request;
    request.ArchivePath = temp / "prog.exe";
    TModalScript script;
    script.Then([&](QDialog&) {
      EXPECT_EQ(f10.Edit1->text().toStdString(), suggested);
      f10.BitBtn2->click();
      EXPECT_EQ(ui.MessageTexts(),
                std::vector<std::string>{"Folder " + suggested + " already exists and " + r.reason +
                                         ". Decrypted files are not saved in a folder that others could have prepared "
                                         "or can write to. Choose another folder - use 'Choose folder' button"});
      EXPECT_TRUE(f10.isVisible());
      f10.Edit1->clear();
      QTest::keyClicks(f10.Edit1, ToQ(temp / "mine"));
      f10.BitBtn2->click();
    });
    ASSERT_TRUE(f10.Execute(request));
    EXPECT_EQ(request.Folder, temp / "mine");
  }
}

// Each window opens centred over the main window, the first time too, when
// its layout has not yet given it its size.
TEST_F(SfxWindowsTest, WindowsOpenCentredOverTheMainWindow) {
  StartWithoutArchive();
  Sfx::Form1->setGeometry(100, 80, 600, 400);
  const QPoint middle = Sfx::Form1->frameGeometry().center();
  TModalScript script;
  const auto centred = [&](const char* which) {
    script.Then([=](QDialog& window) {
      const QPoint at = window.frameGeometry().center();
      EXPECT_LE(std::abs(at.x() - middle.x()), 2) << which;
      EXPECT_LE(std::abs(at.y() - middle.y()), 2) << which;
      window.reject();
    });
  };
  centred("location window");
  TDecryptLocationRequest request;
  request.ArchivePath = "/x/prog.exe";
  Sfx::Form10->Execute(request);
  centred("information window");
  Sfx::Form1->Button3Click();
  centred("key input");
  Sfx::Form6->Request(KeyTagOpenArchive);
  EXPECT_EQ(script.Shown, 3);
}

}  // namespace
