#include "mainwindow/Info_p.h"

#include "../platform/TempFolder.h"
#include "FakeMainWindow.h"
#include "app/SettingsFile.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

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
    SettingsFileName = Temp / SettingsFileBaseName;
    TTempFolder::Write(SettingsFileName, "untouched");
    DefaultFolder = Temp.Path() + "/";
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
  EXPECT_EQ(OptionFlags, "10320000004200111");
  EXPECT_EQ(SavedFile(), Temp.Path() + "/\r\n\r\n\r\n10320000004200111\r\n");
  EXPECT_EQ(Main.Calls, (std::vector<std::string>{"apply flags", "init folders"}));
}

TEST_F(SetupWindowTest, ClosingUntouchedOrWithEscWritesNothing) {
  Session([] {});
  Session([&] { Form->CheckBox1->click(); }, true);
  EXPECT_EQ(SavedFile(), "untouched");
  EXPECT_EQ(OptionFlags, "10020000004200011");
}

TEST_F(SetupWindowTest, ResetThenCloseStoresTheDefaultsAndKeepsFlags16And17) {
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
  for (const Row& r : {Row{"7", 7, "07"}, Row{"0", 0, "00"}, Row{"-5", 42, "42"}, Row{"ab", 42, "42"},
                       Row{"99", 99, "99"}}) {
    Main.Rounds = 42;
    Session([&] {
      Form->Edit1->setText(r.typed);
      Form->Changed = true;
    });
    EXPECT_EQ(Main.Rounds, r.rounds) << r.typed;
    EXPECT_EQ(OptionFlags.substr(10, 2), r.flags) << r.typed;
    EXPECT_EQ(FromQ(Form->Edit1->text()), std::to_string(r.rounds)) << r.typed;
  }
}

TEST_F(SetupWindowTest, AMissingDefaultFolderIsRefusedWithAMessage) {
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

TEST_F(SetupWindowTest, RightClickOnResetShowsItsHelp) {
  Form->show();
  Form->Button2->setEnabled(false);
  QTest::mouseClick(Form->Button2, Qt::RightButton);
  QTest::mouseClick(Form->Edit2, Qt::RightButton);
  ASSERT_EQ(Ui.InfoTexts.size(), 2u);
  EXPECT_EQ(Ui.InfoTexts[0].Text, "Restores original settings.");
  EXPECT_EQ(Ui.InfoTexts[1].Text, "Selects in which folder by default all encrypted data will be saved.");
}

}  // namespace
