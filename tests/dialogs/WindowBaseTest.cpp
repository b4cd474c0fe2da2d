/*
 * Tests the shared window helpers. They cover how a Qt key event becomes a stroke and is matched
 * against a key and modifier set, and how installed key handlers and right-click help treat
 * different widgets. They also cover hint and caption text, modal runs, and the file and folder
 * dialogs. Each WindowBaseTest builds its widgets after TestApplication, and a TModalScript hands
 * each modal dialog, in the order they open, to the next callback given to Then. One test reruns
 * this binary with an empty home folder to check that two of the dialog tests leave nothing behind
 * in it.
 */
#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dialogs/FileDialogDriver.h"
#include "tests/platform/TempFolder.h"

// The process environment, copied into the child process that FileDialogsLeaveNoHistoryBehind
// spawns.
extern char** environ;

namespace {

struct WindowBaseTest : ::testing::Test {
  // Runs TestApplication before every test, so widgets are created only after it.
  void SetUp() override { TestApplication(); }
};

// Each row is a pressed key with its modifiers, the key and shift state asked for, and whether
// they must match. An extra Shift makes ssCtrl fail, while ssAny accepts Alt + Shift. Key_Enter
// with the keypad flag counts as Return, and Backtab with Shift counts as Tab with ssShift.
TEST_F(WindowBaseTest, ModifierSetsCompareExactly) {
  // The empty modifier set, for keys pressed alone.
  const auto K = Qt::KeyboardModifiers();
  struct Row { int key; Qt::KeyboardModifiers mods; int wantKey; TShiftState want; bool match; };
  const Row rows[] = {
      {Qt::Key_Return, Qt::ControlModifier, Qt::Key_Return, ssCtrl, true},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Return, ssCtrl, true},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Return, ssCtrl, false},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Return, ssCtrl | ssShift, true},
      {Qt::Key_Space, K, Qt::Key_Space, ssNone, true},
      {Qt::Key_Space, Qt::ShiftModifier, Qt::Key_Space, ssNone, false},
      {Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space, ssAny, true},
      {Qt::Key_Backtab, Qt::ShiftModifier, Qt::Key_Tab, ssShift, true},
      {Qt::Key_Tab, Qt::ControlModifier, Qt::Key_Tab, ssCtrl, true},
      {Qt::Key_Minus, Qt::KeypadModifier, Qt::Key_Minus, ssNone, true},
      {Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, Qt::Key_E, ssCtrl, false},
  };
  for (const Row& r : rows) {
    const QKeyEvent event(QEvent::KeyPress, r.key, r.mods);
    const TKeyStroke stroke = KeyStrokeOf(event);
    EXPECT_EQ(KeyIs(stroke, r.wantKey, r.want), r.match) << r.key << " " << r.mods.toInt();
    // Independent of the match, the stroke's Keypad field must mirror the KeypadModifier flag of
    // the event.
    EXPECT_EQ(stroke.Keypad, r.mods.testFlag(Qt::KeypadModifier));
  }
}

// The handler uses both ways of stopping a stroke: clearing Key for a plain space and setting
// Suppress for Shift + E. Typing "a b" and then Shift + E must leave only "ab".
TEST_F(WindowBaseTest, SwallowedStrokesTypeNothing) {
  QLineEdit edit;
  InstallKeyHandler(&edit, [](TKeyStroke& k) {
    if (KeyIs(k, Qt::Key_Space, ssNone)) k.Key = 0;
    if (KeyIs(k, Qt::Key_E, ssShift)) k.Suppress = true;
  });
  QTest::keyClicks(&edit, "a b");
  QTest::keyClick(&edit, Qt::Key_E, Qt::ShiftModifier);
  EXPECT_EQ(edit.text(), "ab");
}

// A window's key handler sees Ctrl + A on its buttons and lists, never on a
// text field, which selects its own text.
TEST_F(WindowBaseTest, TextFieldsKeepCtrlAForTheirOwnText) {
  QWidget window;
  auto* edit = new QLineEdit("/home/user/a folder", &window);
  auto* combo = new QComboBox(&window);
  combo->setEditable(true);
  combo->setEditText("12");
  auto* memo = new QPlainTextEdit("two\nlines", &window);
  auto* button = new QPushButton("Go", &window);
  int handled = 0;
  // One handler is installed on all four widgets. It counts every Ctrl + A it sees and suppresses
  // it, so a count of 0 after the three text widgets shows they never passed it on.
  InstallKeyHandler({edit, combo, memo, button}, [&handled](TKeyStroke& k) {
    if (KeyIs(k, Qt::Key_A, ssCtrl)) {
      ++handled;
      k.Suppress = true;
    }
  });
  window.show();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit->selectedText(), "/home/user/a folder");
  QTest::keyClick(combo, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(combo->lineEdit()->selectedText(), "12");
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  // A QPlainTextEdit selection joins lines with the Unicode paragraph separator, not '\n'.
  EXPECT_EQ(memo->textCursor().selectedText(), QString("two") + QChar::ParagraphSeparator + "lines");
  EXPECT_EQ(handled, 0);
  QTest::keyClick(button, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(handled, 1);
  // Other strokes still reach the handler first.
  QTest::keyClick(edit, Qt::Key_End);
  // End moves the cursor and drops the selection made above, so an empty selection afterwards
  // shows this stroke did not select all of the field's text.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(edit->selectedText(), "");
}

// Each row gives a key, whether it carries the keypad flag, and the code VirtualKeyCode must
// return. Digits give different codes with and without the keypad flag, and 0 stands for a key
// with no code.
TEST_F(WindowBaseTest, VirtualKeyCodesOfTheKeys) {
  struct Row { int key; bool keypad; int code; };
  const Row rows[] = {
      {Qt::Key_0, false, 48},         {Qt::Key_9, false, 57},          {Qt::Key_A, false, 65},
      {Qt::Key_Z, false, 90},         {Qt::Key_Super_L, false, 91},    {Qt::Key_Super_R, false, 92},
      {Qt::Key_Menu, false, 93},      {Qt::Key_Sleep, false, 95},      {Qt::Key_0, true, 96},
      {Qt::Key_9, true, 105},         {Qt::Key_Asterisk, true, 106},   {Qt::Key_Plus, true, 107},
      {Qt::Key_Comma, true, 108},     {Qt::Key_Minus, true, 109},      {Qt::Key_Period, true, 110},
      {Qt::Key_Slash, true, 111},     {Qt::Key_F1, false, 112},        {Qt::Key_F15, false, 126},
      {Qt::Key_F16, false, 127},      {Qt::Key_F24, false, 135},
      // Keys without a code of their own here: punctuation (its code follows
      // the layout), and whitespace, editing and moving keys, the keypad's
      // without Num Lock among them.
      {Qt::Key_BracketLeft, false, 0}, {Qt::Key_Colon, false, 0},      {Qt::Key_AsciiTilde, false, 0},
      {Qt::Key_Minus, false, 0},       {Qt::Key_Slash, false, 0},      {Qt::Key_Space, false, 0},
      {Qt::Key_Return, false, 0},      {Qt::Key_Home, true, 0},        {Qt::Key_Insert, false, 0},
      {Qt::Key_Shift, false, 0},
  };
  for (const Row& r : rows) {
    const QKeyEvent event(QEvent::KeyPress, r.key, r.keypad ? Qt::KeypadModifier : Qt::NoModifier);
    // On failure the key is printed in hex, with a note when the keypad flag was set.
    EXPECT_EQ(VirtualKeyCode(KeyStrokeOf(event)), r.code) << std::hex << r.key << (r.keypad ? " on the keypad" : "");
  }
}

// Help is installed on a group box, on a button inside it that is then disabled, on a list and on
// an edit. The last button has none. The right clicks on the disabled button, on the list's
// viewport and on the box must show their help in that order. The left click, the unhelped button
// and the context menu event sent to the edit add nothing.
TEST_F(WindowBaseTest, RightClickShowsHelpAlsoOnDisabledAndInnerWidgets) {
  TScriptedInterface ui;
  QWidget window;
  auto* box = new QGroupBox(&window);
  auto* button = new QPushButton("Go", box);
  auto* list = new QListWidget(&window);
  auto* edit = new QLineEdit(&window);
  auto* plain = new QPushButton("No help", &window);
  InstallRightClickHelp(box, "box help");
  InstallRightClickHelp(button, [] { return std::string("button help"); });
  InstallRightClickHelp(list, "list help");
  InstallRightClickHelp(edit, "edit help");
  button->setEnabled(false);
  window.show();

  QTest::mouseClick(button, Qt::RightButton);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(list->viewport(), Qt::RightButton);
  QTest::mouseClick(box, Qt::RightButton);
  QTest::mouseClick(plain, Qt::RightButton);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(edit, &menu);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the edit's own menu stays closed";

  std::vector<std::string> shown;
  // Collects the texts handed to the scripted interface, in the order they were shown.
  for (const TShownInfo& info : ui.InfoTexts) shown.push_back(info.Text);
  EXPECT_EQ(shown, (std::vector<std::string>{"button help", "list help", "box help"}));
}

// SetHintTiming is expected to give tooltips a 600000 ms duration and a 400 ms wake-up delay
// through the style. WithShortcut appends the hint after a blank CRLF line.
TEST_F(WindowBaseTest, HintsKeepTheirTextAndTiming) {
  SetHintTiming();
  QPushButton button;
  SetHint(&button, "Ctrl + <Enter>");
  EXPECT_EQ(Hint(&button), "Ctrl + <Enter>");
  EXPECT_EQ(button.toolTipDuration(), 600000);
  EXPECT_EQ(button.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &button), 400);
  EXPECT_EQ(WithShortcut("Encrypts.", &button), "Encrypts.\r\n\r\nKeyboard shortcut: Ctrl + <Enter>");

  QLabel label;
  SetPlainText(&label, "<b>name</b>\r\nnext");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  // SetPlainText keeps the markup as literal text, and FromQText gives back the same string, CRLF
  // included.
  EXPECT_EQ(FromQText(label.text()), "<b>name</b>\r\nnext");
  SetCaption(&button, "Tom & Jerry");
  // The '&' is doubled, so Qt shows it instead of taking it as a mnemonic marker.
  EXPECT_EQ(button.text(), "Tom && Jerry");
}

// Without any step, RunModal still returns and reports Rejected. The second dialog gets a step
// that leaves it open. The script then counts 2 dialogs shown, 1 with no step and 1 left open.
TEST_F(WindowBaseTest, ModalWindowsWithoutADriverDoNotHang) {
  TModalScript script;
  QDialog lonely;
  EXPECT_EQ(RunModal(lonely), QDialog::Rejected);
  script.Then([](QDialog&) {});
  QDialog ignored;
  RunModal(ignored);
  EXPECT_EQ(script.Shown, 2);
  EXPECT_EQ(script.Unscripted, 1);
  EXPECT_EQ(script.LeftOpen, 1);
}

TEST_F(WindowBaseTest, FileDialogReportsTheChosenNameAndFilter) {
  // The common dialogs are created first here and destroyed at the end.
  CreateCommonDialogs();
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  TModalScript script;
  std::string title;
  script.Then([&](QDialog& d) {
    auto& files = dynamic_cast<QFileDialog&>(d);
    title = FromQ(files.windowTitle());
    EXPECT_TRUE(files.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(files.nameFilters().size(), 2);
    // FilterIndex counts from 1. The value 2 must open the dialog on the second pair of the
    // '|'-separated description and pattern list.
    EXPECT_EQ(files.selectedNameFilter(), "All files (*.*)") << "the dialog opens on the chosen filter";
    // The step switches to the first filter, and the dialog must report it back as FilterIndex 1.
    files.selectNameFilter(files.nameFilters()[0]);
    files.selectFile(QString::fromStdString((folder / "picked.zlks").string()));
    static_cast<QDialog&>(files).accept();
  });
  TFileDialog dialog;
  dialog.Kind = fdSave;
  dialog.Title = "Select file to save Qelm-MAC checksum to";
  dialog.Filter = "Qelm-MAC checksum files (*.zlks)|*.ZLKS|All files (*.*)|*.*";
  dialog.FilterIndex = 2;
  dialog.InitialDir = folder.string();
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(title, dialog.Title);
  EXPECT_EQ(dialog.FileName, (folder / "picked.zlks").string());
  EXPECT_EQ(dialog.FilterIndex, 1);
  DestroyCommonDialogs();
}

// A name typed without its extension opens the file the chosen filter
// completes it to, or the name as typed where only that exists; a name found
// under neither form is refused in the dialog, which stays open, and a folder
// is entered.
TEST_F(WindowBaseTest, OpenDialogLooksForTheNameItsFilterCompletes) {
  // "both" and "both.zlks" both exist, to show that the completed name is preferred.
  // "other.zlks.zlks" exists only in a doubly completed form.
  TTempFolder temp;
  for (const char* name : {"report.zlks", "plain", "other.zlks.zlks", "both", "both.zlks"})
    TTempFolder::Write(temp / name, "x");
  std::filesystem::create_directory(temp / "sub");
  struct Row {
    std::string typed;
    int filter;
    std::string chosen;  // "" when the dialog refuses the name
    std::string refusal;
  };
  // Rows traced: "report" with filter 1 completes to report.zlks. "plain" with filter 1 finds no
  // plain.zlks and opens the name as typed. "other.zlks" with the All files filter is not
  // completed and is refused. "missing" is refused under its completed name missing.zlks.
  const Row rows[] = {
      {"report", 1, temp / "report.zlks", ""},
      {"report.zlks", 1, temp / "report.zlks", ""},
      {"plain", 2, temp / "plain", ""},
      {"other.zlks", 2, "", "File " + temp / "other.zlks" + " not found. Please verify the correct file name was given."},
      {"plain", 1, temp / "plain", ""},
      {"both", 1, temp / "both.zlks", ""},
      {"missing", 1, "", "File " + temp / "missing.zlks" + " not found. Please verify the correct file name was given."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    TScriptedInterface ui;
    TRealFileDialogs real(ui);
    TModalScript script;
    bool stayed = false;
    script.Then([&](QDialog& d) {
      TypeIntoFileDialog(d, r.typed, r.filter);
      // A dialog still visible after the name is typed has refused it. The step rejects it so that
      // Execute returns.
      stayed = d.isVisible();
      if (stayed) d.reject();
    });
    TFileDialog dialog;
    dialog.Filter = "Qelm-MAC checksum files (*.zlks)|*.ZLKS|All files (*.*)|*.*";
    dialog.InitialDir = temp.Path();
    dialog.Complete = DefaultExtension(".zlks");
    EXPECT_EQ(dialog.Execute(), !r.chosen.empty());
    EXPECT_EQ(stayed, r.chosen.empty());
    if (!r.chosen.empty()) {
      EXPECT_EQ(dialog.FileName, r.chosen);
    }
    // A refusal must reach the user as exactly one message, and an accepted name as none.
    EXPECT_EQ(ui.MessageTexts(), r.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.refusal});
  }

  // A folder's name enters the folder.
  TScriptedInterface ui;
  TRealFileDialogs real(ui);
  TModalScript script;
  std::string entered;
  // Typing the folder's name is expected to change the dialog's directory. The step records that
  // directory and rejects, so Execute returns false.
  script.Then([&](QDialog& d) {
    TypeIntoFileDialog(d, "sub");
    entered = FromQ(dynamic_cast<QFileDialog&>(d).directory().absolutePath());
    d.reject();
  });
  TFileDialog dialog;
  dialog.Filter = "Qelm-MAC checksum files (*.zlks)|*.ZLKS|All files (*.*)|*.*";
  dialog.InitialDir = temp.Path();
  dialog.Complete = DefaultExtension(".zlks");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(entered, temp / "sub");
}

// The caption of a folder dialog tells what Cancel means; a title bar cuts it
// off, so the dialog shows it above the folders and is wide enough for it.
TEST_F(WindowBaseTest, FolderDialogShowsItsWholeCaption) {
  CreateCommonDialogs();
  const std::string caption =
      "Choose new folder for decrypted files or cancel if files should stay in their original folders";
  TModalScript script;
  bool shown = false;
  script.Then([&](QDialog& d) {
    for (QLabel* label : d.findChildren<QLabel*>())
      if (label->text() == ToQ(caption) && label->isVisible()) shown = true;
    QFont bold = d.font();
    bold.setBold(true);
    // The caption, measured in bold, must fit in the dialog's width.
    EXPECT_GE(d.width(), QFontMetrics(bold).horizontalAdvance(ToQ(caption)));
    d.reject();
  });
  TFileDialog dialog;
  dialog.Kind = fdFolder;
  dialog.Title = caption;
  dialog.FileName = std::filesystem::temp_directory_path().string();
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(script.Shown, 1);
  EXPECT_TRUE(shown);
  DestroyCommonDialogs();
}

// The program keeps no state but its own settings file: Qt's file dialogs
// leave no history (folders last visited) in the user's configuration. The
// two tests above run again in a process of their own whose home and XDG
// folders lie in an empty folder, which stays empty.
TEST(QtStateTest, FileDialogsLeaveNoHistoryBehind) {
  // The child's environment is this one without HOME and every XDG_ variable. Those are then set
  // to point inside an empty temporary folder.
  TTempFolder home;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_")) env.push_back(entry);
  }
  for (const char* name : {"HOME=", "XDG_CONFIG_HOME=/.config", "XDG_DATA_HOME=/.local/share",
                           "XDG_CACHE_HOME=/.cache", "XDG_STATE_HOME=/.local/state"}) {
    const std::string_view n = name;
    const size_t equals = n.find('=') + 1;
    // Each variable's value is the folder path plus its suffix. For example,
    // "XDG_CONFIG_HOME=/.config" becomes XDG_CONFIG_HOME=<folder>/.config, and HOME= becomes the
    // folder itself.
    env.push_back(std::string(n.substr(0, equals)) + home.Path() + std::string(n.substr(equals)));
  }
  // /proc/self/exe starts this same test binary, with a filter that runs only the two dialog
  // tests.
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=WindowBaseTest.FileDialogReportsTheChosenNameAndFilter:"
                                                      "WindowBaseTest.FolderDialogShowsItsWholeCaption"};
  std::vector<char*> argv, envp;
  // argv and envp point into the strings of args and env, which must outlive posix_spawn.
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string output = std::filesystem::temp_directory_path() / ("qtstate-" + std::to_string(::getpid()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to a file, and its standard error is joined to it, so a
  // failure can print everything.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int status = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string printed = TTempFolder::Read(output);
  std::filesystem::remove(output);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  // The child must also report both tests passed, since a filter that matches nothing still exits
  // with 0.
  ASSERT_NE(printed.find("[  PASSED  ] 2 tests"), std::string::npos) << printed;
  std::vector<std::string> left;
  // Any file or folder created under the home folder is listed and fails the test.
  for (const auto& e : std::filesystem::recursive_directory_iterator(home.Path()))
    left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(WindowBaseTest, ShellGetsLocalPathsAsFileUrls) {
  std::vector<std::string> opened;
  // The hook records each URL instead of opening it, and it is cleared afterwards so later tests
  // use the real shell.
  SetShellHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_TRUE(OpenLocalPath("/home/u/Decrypted files/#1 \xC3\xA9.txt"));
  EXPECT_TRUE(OpenUrl("mailto:"));
  SetShellHook(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"file:///home/u/Decrypted%20files/%231%20%C3%A9.txt", "mailto:"}));
}

}  // namespace
