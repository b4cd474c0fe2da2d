// The self-decrypting program's whole road in one process, over files the
// tests make: start-up with its check of the program part, the key, opening
// the archive behind that part, the listing with folder navigation, choosing
// items, decryption to a chosen folder, and the exit status.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>

#include "dialogs/QtPlugins.h"
#include "dialogs/WindowBase.h"
#include "tests/sfx/SfxTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* Success = "MAC: OK - Decryption finished successfully";

struct SfxFlowTest : SfxFixture {
  // Every file of the tree came out below Output, byte for byte.
  void ExpectTreeDecrypted() {
    for (const auto& [name, content] : Tree) {
      EXPECT_EQ(FileSizeOf(Output + "/" + name), static_cast<int64_t>(content.size())) << name;
      EXPECT_TRUE(TTempFolder::Read(Output + "/" + name) == content) << name;
    }
  }
  bool Warned() const {
    for (const TShownMessage& m : ui.Messages)
      if (m.Text.starts_with("The program part of the self-decrypting archive " + Exe)) return true;
    return false;
  }
};

TEST_F(SfxFlowTest, OpensListsNavigatesChoosesAndDecryptsItsOwnArchive) {
  WriteSfx("secret");
  ASSERT_EQ(Start("secret"), SfxRunning) << ::testing::PrintToString(ui.MessageTexts());
  EXPECT_TRUE(ui.Messages.empty()) << ui.Messages.front().Text;
  Sfx::TForm1& main = *Sfx::Form1;
  EXPECT_EQ(OpenArchive.Path, Exe);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"src", "top.txt"}));
  EXPECT_FALSE(main.BitBtn20->isEnabled());

  // Into src, choose one file, take it back.
  main.SelectOnly(RowOf("src"));
  main.RefreshArchiveListSfx(0);
  EXPECT_EQ(Captions(), (std::vector<std::string>{UpEntryCaption, "sub", "a.txt"}));
  main.SelectOnly(RowOf("a.txt"));
  main.BitBtn5Click();
  EXPECT_EQ(main.StaticTextIm1->text().toStdString(), "= 1  (5 B)");
  EXPECT_TRUE(main.BitBtn20->isEnabled());
  main.BitBtn7Click();
  EXPECT_EQ(main.StaticTextIm1->text().toStdString(), "= 0  (0 B)");
  EXPECT_FALSE(main.BitBtn20->isEnabled());

  // Up again: the cursor is back on the folder just left.
  main.BitBtnBackClick();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"src", "top.txt"}));
  EXPECT_EQ(main.FocusedIndex(), RowOf("src"));

  main.BitBtn21Click();
  EXPECT_TRUE(main.BitBtn20->isEnabled());
  // Exit with chosen items before any decryption asks first; Cancel stays.
  ui.Answer({mbCancel});
  main.BitBtn8Click();
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0].Text,
            "Open archive " + Exe + " will be closed. To decrypt selected files press Cancel and then Decrypt");
  EXPECT_TRUE(main.isVisible());

  main.BitBtn20Click();
  ASSERT_EQ(Locations.size(), 1u);
  EXPECT_EQ(Locations[0].ArchivePath, Exe);
  EXPECT_EQ(ui.Messages.back().Text, Success);
  ExpectTreeDecrypted();

  // After a decryption Exit closes at once, and the program ends well.
  const size_t shown = ui.Messages.size();
  main.BitBtn8Click();
  EXPECT_EQ(ui.Messages.size(), shown);
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(RunSfxMessageLoop(), 0);
}

// A split set and a set whose program part was changed both decrypt; only the
// changed one warns first.
TEST_F(SfxFlowTest, SplitSetsAndChangedProgramPartsStillDecrypt) {
  struct Case {
    double Mb;
    bool GoodTag;
  };
  for (const Case c : {Case{0.8, true}, Case{0, false}}) {
    SCOPED_TRACE(c.Mb);
    fs::remove_all(Output);
    WriteSfx("k2", c.Mb, c.GoodTag);
    EXPECT_EQ(Volumes > 1, c.Mb > 0);
    ASSERT_EQ(Start("k2"), SfxRunning) << ::testing::PrintToString(ui.MessageTexts());
    EXPECT_EQ(Warned(), !c.GoodTag);
    Sfx::Form1->BitBtn21Click();
    Sfx::Form1->BitBtn20Click();
    EXPECT_EQ(ui.Messages.back().Text, Success);
    ExpectTreeDecrypted();
    Sfx::Form1->BitBtn8Click();
    EXPECT_EQ(RunSfxMessageLoop(), 0);
    DestroySfxWindows();
    for (int32_t k = 0; k < Volumes; ++k) fs::remove(VolumeName(Exe, k));
  }
}

// A file with nothing (or not even a whole program part) behind it, or with
// both header copies damaged, ends with the opener's message and status 1.
TEST_F(SfxFlowTest, MissingOrDamagedArchiveEndsWithAMessageAndFailure) {
  struct Case {
    const char* Name;
    std::function<void(SfxFlowTest&)> Make;
    std::string Message;  // after the path
    bool Warning;
  };
  const std::string unreadable = ". Archive cannot be open";
  const Case cases[] = {
      {"program part only", [](SfxFlowTest& t) { TTempFolder::Write(t.Exe, StubBlockBytes(true)); },
       unreadable, false},
      {"shorter than the program part",
       [](SfxFlowTest& t) { TTempFolder::Write(t.Exe, StubBlockBytes(true).substr(0, 1000)); }, unreadable, true},
      {"both header copies damaged",
       [](SfxFlowTest& t) {
         t.WriteSfx("k");
         PatchFile(t.Exe, StubBlockSize, std::string(HeaderReserveSize, '\x55'));
       },
       ". Wrong key or archive corrupted", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make(*this);
    ui.Messages.clear();
    EXPECT_EQ(Start("k"), 1);
    ASSERT_FALSE(ui.Messages.empty());
    EXPECT_EQ(ui.Messages.front().Text.starts_with("The self-decrypting archive " + Exe + " is shorter"), c.Warning);
    EXPECT_TRUE(ui.Messages.back().Text.ends_with(Exe + c.Message)) << ui.Messages.back().Text;
    EXPECT_FALSE(Sfx::Form1->isVisible());
    EXPECT_EQ(RunSfxMessageLoop(), 1);
    EXPECT_EQ(FileList.Head, nullptr);
    DestroySfxWindows();
  }
}

TEST_F(SfxFlowTest, WrongKeyAsksAgainOnRetry) {
  WriteSfx("right");
  keys->Purposes.clear();
  ui.Answer({mbRetry});
  SetSfxProgramPathSource([this] { return Exe; });
  keys->Enter({"wrong"});
  keys->Enter({"right"});
  ASSERT_EQ(StartSelfDecryptingArchive(false), SfxRunning);
  EXPECT_EQ(keys->Purposes, (std::vector<int32_t>{KeyTagOpenArchive, KeyTagOpenArchive}));
  EXPECT_EQ(ui.Messages.at(0).Text, "MAC: Error in opening archive " + Exe + ". Wrong key or archive corrupted");
  EXPECT_EQ(ui.Messages.at(0).Buttons, mbRetry | mbBreak);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"src", "top.txt"}));
}

// The decryption is the program's: a link standing where a folder of the
// archive goes is not followed, nothing is written through it.
TEST_F(SfxFlowTest, DecryptionDoesNotFollowALinkInTheChosenFolder) {
  WriteSfx("k");
  const std::string elsewhere = temp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(Output);
  fs::create_directory_symlink(elsewhere, Output + "/src");
  ASSERT_EQ(Start("k"), SfxRunning);
  Sfx::Form1->BitBtn21Click();
  Sfx::Form1->BitBtn20Click();
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_symlink(Output + "/src"));
  EXPECT_NE(ui.Messages.back().Text, Success) << ::testing::PrintToString(ui.MessageTexts());
}

// The program's own default folder for decrypted files, the suggested one
// (its folder + "/Decrypt"), is made for the user alone, as the program's
// ~/Decrypted is; a folder the user chose is made as usual.
TEST_F(SfxFlowTest, ItsDefaultFolderIsMadeForTheUserAlone) {
  TUmaskScope mask(022);
  WriteSfx("k");
  struct Row {
    std::string folder;
    int mode;
  };
  ASSERT_EQ(Start("k"), SfxRunning);
  for (const Row& r : {Row{FallbackDecryptFolder(Exe), 0700}, Row{temp / "chosen", 0755}}) {
    SCOPED_TRACE(r.folder);
    SetDecryptLocationHandler([&r](TDecryptLocationRequest& q) {
      q.ToFolder = true;
      q.Folder = r.folder;
      q.OpenFolder = false;
      return true;
    });
    Sfx::Form1->BitBtn21Click();
    Sfx::Form1->BitBtn20Click();
    EXPECT_EQ(ui.Messages.back().Text, Success);
    EXPECT_EQ(ModeOf(r.folder), r.mode);
    EXPECT_EQ(TTempFolder::Read(r.folder + "/top.txt"), "top level");
  }
}

// "Open folder after decryption" on a machine with nothing to open folders:
// the files are decrypted, and one message says that the folder could not
// be opened, and why.
TEST_F(SfxFlowTest, AFolderNothingCanOpenIsNamedOnce) {
  WriteSfx("k");
  ASSERT_EQ(Start("k"), SfxRunning);
  SetDecryptLocationHandler([this](TDecryptLocationRequest& q) {
    q.ToFolder = true;
    q.Folder = Output;
    q.OpenFolder = true;
    return true;
  });
  // The desktop itself, on a PATH without xdg-open or anything else it could use.
  const std::string nothing = temp / "nothing";
  std::filesystem::create_directory(nothing);
  const TEnvironmentFor path("PATH", nothing.c_str());
  Sfx::Form1->BitBtn21Click();
  Sfx::Form1->BitBtn20Click();
  ExpectTreeDecrypted();
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{Success, "Folder " + Output + " could not be opened: no program to open it was "
                                                                    "found (xdg-open is not installed)"}));
}

// The main window's keys reach the same commands as its buttons, and a right
// click shows a button's help with its shortcut.
TEST_F(SfxFlowTest, KeysAndRightClickHelpOfTheMainWindow) {
  WriteSfx("k");
  ASSERT_EQ(Start("k"), SfxRunning);
  Sfx::TForm1& main = *Sfx::Form1;
  QWidget* list = main.ListView1;
  main.SelectOnly(RowOf("src"));
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_EQ(Captions(), (std::vector<std::string>{UpEntryCaption, "sub", "a.txt"}));
  main.SelectOnly(RowOf("a.txt"));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(main.StaticTextIm1->text().toStdString(), "= 1  (5 B)");
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(main.StaticTextIm1->text().toStdString(), "= 0  (0 B)");
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_EQ(main.FocusedIndex(), RowOf("src"));
  QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(main.BitBtn20->isEnabled());
  QTest::keyClick(list, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_FALSE(main.BitBtn20->isEnabled());
  {
    TModalScript script;
    script.Then([](QDialog& window) { window.reject(); });
    QTest::keyClick(list, Qt::Key_F1);
    EXPECT_EQ(script.Shown, 1);
  }

  QTest::mouseClick(main.BitBtn20, Qt::RightButton);
  ASSERT_FALSE(ui.InfoTexts.empty());
  EXPECT_EQ(ui.InfoTexts.back().Text, "Decrypts selected files/folders.\r\n\r\nKeyboard shortcut: Ctrl + Enter");

  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(main.isVisible());
}

}  // namespace
