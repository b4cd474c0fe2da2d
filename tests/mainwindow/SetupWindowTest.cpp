/*
 * Drives the setup window TForm11 through scripted modal sessions and checks what it reads from
 * and writes to the shared settings state. Its controls show OptionFlags, the main window's rounds
 * and DefaultFolder. Closing with the Close button after a change saves them to the settings file
 * and calls the main window back, while Esc or an untouched close writes nothing. Its document
 * buttons hand a file to the desktop only from a DOC folder no other user could have written;
 * otherwise an error message is shown.
 */
#include "mainwindow/Info_p.h"

#include "../platform/TempFolder.h"
#include "FakeMainWindow.h"
#include "app/SettingsFile.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "platform/ProgramPath.h"
#include "platform/Shell.h"
#include "tests/platform/OtherUser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

struct SetupWindowTest : ::testing::Test {
  TTempFolder Temp;
  TScriptedInterface Ui;
  TFakeMainWindow Main;
  TModalScript Script;
  TForm11* Form = nullptr;

  void SetUp() override {
    TestApplication();
    ResetSettingsState();
    ResetUserInterfaceState();
    // The settings file starts as "untouched", so any save shows as a change of its content.
    SettingsFileName = Temp / SettingsFileBaseName;
    TTempFolder::Write(SettingsFileName, "untouched");
    DefaultFolder = Temp.Path() + "/";
    // The flags and Main.Rounds agree: the rounds digits at indices 10 and 11 are "42".
    OptionFlags = "10020000004200011";
    Main.Rounds = 42;
    Form = new TForm11;
  }
  void TearDown() override {
    delete Form;
    ResetSettingsState();
  }
  // Shows the window; steps play the user, then the window is closed with
  // the Close button (or Esc when escape is set).
  void Session(const std::function<void()>& steps, bool escape = false) {
    // The script plays the steps once the window is shown and then closes it, so RunModal returns
    // with the window shut.
    Script.Then([&](QDialog&) {
      steps();
      if (escape) QTest::keyClick(Form->BitBtn1, Qt::Key_Escape);
      else Form->BitBtn1->click();
    });
    RunModal(*Form);
  }
  std::string SavedFile() const { return TTempFolder::Read(SettingsFileName); }
};

TEST_F(SetupWindowTest, ControlsShowTheFlagsAndAChangeIsSavedBack) {
  Session([&] {
    EXPECT_TRUE(Form->CheckBox1->isChecked());
    EXPECT_TRUE(Form->RadioButton22->isChecked());
    EXPECT_TRUE(Form->RadioButton1->isChecked());
    EXPECT_TRUE(Form->RadioButton13->isChecked());
    EXPECT_TRUE(Form->CheckBox2->isChecked());
    EXPECT_FALSE(Form->CheckBox10->isChecked());
    EXPECT_EQ(FromQ(Form->Edit1->text()), "42");
    EXPECT_EQ(FromQ(Form->Edit2->text()), Temp.Path());
    EXPECT_FALSE(Form->Changed);
    Form->RadioButton3->click();  // Chat
    Form->CheckBox10->click();
  });
  // Chat changes index 2 from 0 to 3, and CheckBox10 changes index 14 from 0 to 1.
  EXPECT_EQ(OptionFlags, "10320000004200111");
  // The file holds the default folder, two empty lines and the flags, each line ended by CR LF.
  EXPECT_EQ(SavedFile(), Temp.Path() + "/\r\n\r\n\r\n10320000004200111\r\n");
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"apply flags", "init folders"}));
}

TEST_F(SetupWindowTest, ClosingUntouchedOrWithEscWritesNothing) {
  // Neither the untouched close nor the Esc close after a click saves anything or changes
  // OptionFlags.
  Session([] {});
  Session([&] { Form->CheckBox1->click(); }, true);
  EXPECT_EQ(SavedFile(), "untouched");
  EXPECT_EQ(OptionFlags, "10020000004200011");
}

TEST_F(SetupWindowTest, ResetThenCloseStoresTheDefaultsAndKeepsFlags16And17) {
  // Reset then Esc keeps everything; Reset then Close stores the defaults and sets rounds to 1,
  // while the folder stays and indices 15 and 16 stay "11".
  Session([&] { Form->Button2->click(); }, true);
  EXPECT_EQ(OptionFlags, "10020000004200011");
  Session([&] { Form->Button2->click(); });
  EXPECT_EQ(OptionFlags, "01111110110111111");  // "Decrypt to original locations" off by default
  EXPECT_EQ(Main.Rounds, 1);
  EXPECT_EQ(DefaultFolder, Temp.Path() + "/");
}

TEST_F(SetupWindowTest, WipeRoundsTakeOnlyWholeNumbersUpTo99) {
  struct Row {
    const char* typed;
    uint16_t rounds;
    const char* flags;
  };
  // Only 0 to 99 are taken; "-5" and "ab" leave the earlier 42 in place, and the edit then shows
  // the value that was kept.
  for (const Row& r : {Row{"7", 7, "07"}, Row{"0", 0, "00"}, Row{"-5", 42, "42"}, Row{"ab", 42, "42"},
                       Row{"99", 99, "99"}}) {
    Main.Rounds = 42;
    Session([&] {
      Form->Edit1->setText(r.typed);
      // Changed is set so that the close takes the save path.
      Form->Changed = true;
    });
    EXPECT_EQ(Main.Rounds, r.rounds) << r.typed;
    EXPECT_EQ(OptionFlags.substr(10, 2), r.flags) << r.typed;
    EXPECT_EQ(FromQ(Form->Edit1->text()), std::to_string(r.rounds)) << r.typed;
  }
}

TEST_F(SetupWindowTest, AMissingDefaultFolderIsRefusedWithAMessage) {
  // The folder is refused with one message; DefaultFolder and the edit keep the old folder, the
  // edit showing it without the trailing slash.
  Session([&] {
    Form->Edit2->setText(ToQ(Temp / "nowhere"));
    Form->Changed = true;
  });
  EXPECT_EQ(DefaultFolder, Temp.Path() + "/");
  EXPECT_EQ(FromQ(Form->Edit2->text()), Temp.Path());
  EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{"Folder " + (Temp / "nowhere") + " does not exist"}));
}

TEST_F(SetupWindowTest, DocumentsOpenFromTheDocFolderOrAreReportedMissing) {
  std::vector<std::string> opened;
  SetShellHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // Button1 opens the document chosen in ComboBox1, and here index 2 is reported missing under
  // DOC. Button6 and Button7 open the support page and ask the main window for the parameter list;
  // neither looks in DOC.
  Form->ComboBox1->setCurrentIndex(2);
  Form->Button1Click();
  Form->Button6Click();
  Form->Button7Click();
  SetShellHook(nullptr);
  ASSERT_EQ(Ui.Messages.size(), 1u);
  EXPECT_NE(Ui.Messages[0].Text.find("DOC/qelm_mac.pdf is missing"), std::string::npos) << Ui.Messages[0].Text;
  EXPECT_EQ(opened.size(), 1u);  // the support page
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"parameter list"}));
  EXPECT_EQ(CipherDocument(0), std::string("qelm_fun_ciph.pdf"));
  EXPECT_EQ(CipherDocument(3), nullptr);
}

// The viewer gets a document only when nobody else could have chosen it:
// else the user is told why, and nothing is opened.
TEST_F(SetupWindowTest, ADocumentOthersCouldHaveWrittenIsNotOpened) {
  const std::string program = Temp / "program", doc = program + "/DOC";
  // The test's own folders start at 0755, so only the changes below can lead to a refusal.
  std::filesystem::create_directories(doc);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(doc.c_str(), 0755), 0);
  for (const char* name : {ManualDocument, CipherDocument(1)}) TTempFolder::Write(doc + "/" + name, "%PDF");
  // SetProgramFolder points the document buttons at the temporary tree; it is cleared again before
  // the checks, so later tests see no program folder.
  SetProgramFolder(program + "/");
  std::vector<std::string> opened;
  SetShellHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Form->ComboBox1->setCurrentIndex(1);
  Form->Button5Click();
  Form->Button1Click();
  EXPECT_EQ(opened, (std::vector<std::string>{"file://" + doc + "/" + ManualDocument,
                                              "file://" + doc + "/" + CipherDocument(1)}));
  EXPECT_TRUE(Ui.Messages.empty());
  opened.clear();
  // The manual gets an access list that lets user 12345 write, then DOC is made writable by all,
  // so each button meets a different refusal and nothing is opened.
  SetAccessList(doc + "/" + ManualDocument, "u::rw-,u:12345:rw-,g::r--,m::rw-,o::r--");
  Form->Button5Click();
  ASSERT_EQ(::chmod(doc.c_str(), 0777), 0);
  Form->Button1Click();
  SetShellHook(nullptr);
  SetProgramFolder("");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(Ui.MessageTexts(),
            (std::vector<std::string>{
                "Document " + doc + "/" + ManualDocument +
                    " can be written by other users through its access control list. A document that another user "
                    "could have written is not opened",
                "Document " + doc + "/" + CipherDocument(1) + " is not opened: folder " + doc +
                    " can be written by other users, so another user could have put another document in its place"}));
  EXPECT_EQ(Ui.Messages[0].Kind, mkError);
}

TEST_F(SetupWindowTest, RightClickOnResetShowsItsHelp) {
  Form->show();
  // Help comes on a right click even while the button is disabled.
  Form->Button2->setEnabled(false);
  QTest::mouseClick(Form->Button2, Qt::RightButton);
  QTest::mouseClick(Form->Edit2, Qt::RightButton);
  ASSERT_EQ(Ui.InfoTexts.size(), 2u);
  EXPECT_EQ(Ui.InfoTexts[0].Text, "Restores original settings.");
  EXPECT_EQ(Ui.InfoTexts[1].Text, "Selects in which folder by default all encrypted data will be saved.");
}

}  // namespace
