/*
 * Tests for the main window, which drive one shown form over the program's global state and check
 * what it shows and records. Each fixture test builds entries in the global file list with
 * AppendEntry and picks a mode with SetMainListMode, UpdateSelectionTotals and RefreshMainList. It
 * then sends keys straight to ListView1KeyDown or calls click handlers. The results are read back
 * from DisplayList, widget visibility, button captions, key buffers, and the messages, help texts
 * and file dialogs that the scripted interface recorded. One test checks the key table alone, by
 * calling MainListKeyAction with hand-built contexts.
 */
#include "mainwindow/MainKeys.h"
#include "dialogs/WindowBase.h"
#include "keys/SelDirUnit_Key.h"
#include "app/CommandLine.h"
#include "app/SettingsFile.h"
#include "mainwindow/Info_p.h"
#include "mainwindow/MainWindowLink.h"
#include "archive/SaveArchiveRequest.h"
#include "mainwindow/ChooserRules.h"
#include "platform/ProgramPath.h"
#include "mainwindow/SelDirUnit.h"
#include "mainwindow/SelDirUnit_2.h"
#include "tests/platform/TempFolder.h"

#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "keys/KeyRequest.h"
#include "keys/KeyFileDialogs.h"
#include "archive/OpenArchive.h"
#include "keys/KeySetup.h"
#include "engine/StreamDrivers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// The fixture resets the window, list and file-list units in SetUp and again in TearDown, because
// that state is global. Without the resets, entries, the mode or keys left by one test would show
// up in the next.
struct MainWindowTest : ::testing::Test {
  void SetUp() override {
    // This comes first so that the form and its widgets are built inside the test application.
    TestApplication();
    ResetMainWindowState();
    ResetMainListUnit();
    form = std::make_unique<TForm1>();
    // The form is shown because Qt's isVisible is false for every widget of a hidden window, and
    // the visibility checks in the tests would all fail.
    form->show();
  }
  void TearDown() override {
    // The form is destroyed first, and only then are the units it worked on reset.
    form.reset();
    ResetFileListUnit();
    ResetMainListUnit();
    ResetMainWindowState();
  }

  // AppendEntry sets the entry's status, and Selection is written afterwards, so the caller's
  // selection state is what the list sees.
  void Add(uint8_t kind, const std::string& path, uint8_t selection, uint16_t status = stSettled) {
    TFileListEntry* e = AppendEntry(kind, path, 0, status, 0, 10);
    e->Selection = selection;
  }
  // The order matters: the mode first, then the totals recounted for it, then the list rebuilt.
  // After this, DisplayList holds the rows of the new mode.
  void Show(uint8_t mode) {
    form->SetMainListMode(mode);
    form->UpdateSelectionTotals();
    form->RefreshMainList(1);
  }
  // The stroke goes straight to the list's key handler rather than through Qt's event queue, so
  // its effect can be checked on the very next line.
  void Press(int key, TShiftState shift = ssNone, bool keypad = false) {
    TKeyStroke k;
    k.Key = key;
    k.Shift = shift;
    k.Keypad = keypad;
    form->ListView1KeyDown(k);
  }
  // This selects the first display row whose caption matches exactly. FAIL() returns only from
  // this helper, so the calling test goes on after reporting the missing row.
  void Select(const std::string& caption) {
    for (size_t i = 0; i < DisplayList.size(); ++i)
      if (DisplayList[i].Caption == caption) {
        form->SelectOnly(static_cast<int>(i));
        return;
      }
    FAIL() << "no item " << caption;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const TListDisplayItem& item : DisplayList) out.push_back(item.Caption);
    return out;
  }
  std::string Caption(QAbstractButton* b) const { return b->text().toStdString(); }

  // This member is declared before form, so it is built before the form and destroyed after it.
  TScriptedInterface ui;
  std::unique_ptr<TForm1> form;
};

// Each table row names a mode, the widgets that must be visible and hidden in it, and the caption
// of BitBtn8.
TEST_F(MainWindowTest, EachModeShowsItsControls) {
  TForm1& f = *form;
  struct TRow {
    uint8_t Mode;
    std::vector<QWidget*> Shown;
    std::vector<QWidget*> Hidden;
    const char* ExitCaption;
  };
  // With one kept entry, the list is not empty in any of the modes.
  Add(kindChosenFile, "/d/a.txt", selKept);
  const std::vector<TRow> rows = {
      {modeFiles,
       {f.ListView1, f.BitBtn11, f.BitBtn12, f.BitBtn13, f.BitBtn15, f.BitBtn24, f.BitBtn19, f.CheckBox2,
        f.CheckBox3, f.Button4, f.Button6, f.BitBtnHash, f.StaticTextIm2},
       {f.BitBtn5, f.BitBtn20, f.BitBtn3, f.CheckBox1, f.StaticTextIm3, f.Memo1, f.BitBtn24dim},
       " Clear"},
      {modeDecrypt,
       {f.ListView1, f.BitBtn11dim, f.BitBtn5, f.BitBtn7, f.BitBtn21, f.BitBtn25, f.BitBtn20, f.BitBtn34},
       {f.BitBtn11, f.CheckBox1, f.CheckBox2, f.CheckBox3, f.BitBtn13, f.StaticTextIm2, f.BitBtn3}, " Close"},
      {modeUpdate,
       {f.ListView1, f.BitBtn11, f.CheckBox1, f.CheckBox3, f.BitBtn3, f.BitBtn1, f.BitBtn29, f.BitBtn26, f.BitBtn22,
        f.BitBtn33, f.BitBtn35, f.StaticTextIm3, f.StaticTextIm4},
       {f.CheckBox2, f.BitBtn5, f.BitBtn13, f.BitBtn24, f.BitBtn24dim}, " Close"},
      {modeText, {f.Memo1, f.BitBtn28, f.BitBtn18, f.BitBtn31}, {f.ListView1, f.BitBtn12, f.BitBtn13}, " Exit"},
  };
  for (const TRow& row : rows) {
    f.SetMainListMode(row.Mode);
    // Files mode is the first row, so this extra entry is appended once. The totals are recounted
    // so that the controls for a non-empty selection are in effect when they are checked.
    if (row.Mode == modeFiles) {
      AppendEntry(kindChosenFile, "/d/b.txt", 2, stSettled, 0, 1);
      f.UpdateSelectionTotals();
    }
    for (QWidget* w : row.Shown) EXPECT_TRUE(w->isVisible()) << int(row.Mode) << " " << w->objectName().toStdString();
    for (QWidget* w : row.Hidden) EXPECT_FALSE(w->isVisible()) << int(row.Mode) << " " << w->objectName().toStdString();
    EXPECT_EQ(Caption(f.BitBtn8), row.ExitCaption) << int(row.Mode);
  }
  // The loop ends in text mode, and the mode remembered from before text mode is the update mode
  // of the row before it.
  EXPECT_EQ(LastListMode, modeUpdate);
  EXPECT_TRUE(TextModeActive);
}

// One status bar along the bottom, drawn whole: its own edges stand inside
// the window, so that the window manager's frame below it (a bar with grips
// of its own) does not pass for the rest of it.
TEST_F(MainWindowTest, OneStatusBarShowsWhole) {
  TForm1& f = *form;
  // Both a list mode and text mode are checked, because they lay out different controls above the
  // bar.
  for (uint8_t mode : {modeFiles, modeText}) {
    f.SetMainListMode(mode);
    // This lets pending show and layout events run before geometry is read.
    QCoreApplication::processEvents();
    std::vector<QWidget*> bars;
    for (QWidget* w : f.findChildren<QWidget*>())
      if (w->isVisible() && (qobject_cast<QStatusBar*>(w) || w->objectName().startsWith("StatusBar"))) bars.push_back(w);
    ASSERT_EQ(bars.size(), 1u) << int(mode);
    const QWidget* bar = bars.front();
    const auto* label = qobject_cast<const QLabel*>(bar);
    const auto* statusBar = qobject_cast<const QStatusBar*>(bar);
    // A label bar is read through its text, and a QStatusBar through its current message.
    EXPECT_EQ(FromQ(label ? label->text() : statusBar->currentMessage()), "Press right mouse button for more information");
    const auto* frame = qobject_cast<const QFrame*>(bar);
    EXPECT_TRUE(frame && frame->frameWidth() > 0) << "drawn with its edges";
    EXPECT_GE(bar->contentsRect().height(), bar->fontMetrics().height()) << "its text cut";
    // The bar's bottom must stay at least one pixel above the window's last row.
    EXPECT_LT(bar->geometry().bottom(), f.height() - 1) << "its lower edge on the window's";
    // Up to 20 pixels of margin are allowed before the bar counts as not spanning the window.
    EXPECT_GE(bar->width(), f.width() - 20) << "along the whole window";
  }
}

// The first show decides the window's size. Whatever a mode shows or hides
// afterwards (its buttons, their dimmed twins, the counts) must neither widen
// the window nor need more room than it has.
TEST_F(MainWindowTest, KeepsTheSizeOfTheFirstShowThroughEveryMode) {
  TForm1& f = *form;
  // Three rounds of processEvents give layout changes posted by earlier events a chance to run
  // before sizes are read.
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  settle();
  // This is the reference size. Every step below must leave the width and height exactly equal to
  // it.
  const QSize first = f.size();
  TTempFolder dir;
  const std::string file = dir / "report.txt";
  TTempFolder::Write(file, "12345");
  // AddChosenItems in the first step runs on the global Form2, so it is set here and deleted after
  // the loop.
  Form2 = new TForm2(&f);

  struct TStep {
    const char* What;
    std::function<void()> Run;
  };
  const std::vector<TStep> steps = {
      {"a file added with the chooser", [&] { Form2->AddChosenItems(srcDropped, {file}); }},
      {"all selected", [&] { f.BitBtn19Click(); }},
      {"all unselected", [&] { f.BitBtn32Click(); }},
      {"archive open for decryption",
       [&] {
         f.ResetFileList(1);
         // This opens an archive with one entry marked for decryption, for the decryption step.
         Add(kindChosenFile, "?1", selDecrypt);
         Show(modeDecrypt);
       }},
      {"archive closed with Esc",
       [&] {
         // The queued OK answers the confirmation that closing an archive with marked items asks
         // for, so the Esc closes it.
         ui.Answer({mbOK});
         Press(Qt::Key_Escape);
         // ASSERT inside the lambda returns only from the lambda; the loop still checks the size
         // for this step.
         ASSERT_EQ(MainMode, modeFiles);
       }},
      {"archive open for update",
       [&] {
         Add(kindChosenFile, "?1", selKept);
         Show(modeUpdate);
       }},
      {"text mode", [&] { Show(modeText); }},
      {"back from text mode", [&] { f.BitBtn28Click(); }},
      {"list reset", [&] { f.ResetFileList(1); }},
      {"text mode from files mode", [&] { Show(modeText); }},
      {"files mode again", [&] { Show(modeFiles); }},
  };
  for (const TStep& step : steps) {
    step.Run();
    settle();
    EXPECT_EQ(f.width(), first.width()) << step.What;
    EXPECT_EQ(f.height(), first.height()) << step.What;
    // Besides keeping its size, the window must not need more room than it has: the layout's
    // minimum hint must fit inside the first size.
    const QSize needed = f.minimumSizeHint();
    EXPECT_LE(needed.width(), first.width()) << step.What;
    EXPECT_LE(needed.height(), first.height()) << step.What;
  }
  delete Form2;
}

// The chooser opens where the settings say (or, without a settings file, in
// the program's folder), and a folder kept with its "Save" is where it opens
// at the next start.
TEST_F(MainWindowTest, ChooserStartsInTheFolderOfTheSettings) {
  TTempFolder dir;
  std::filesystem::create_directories(dir / "photos");
  std::filesystem::create_directories(dir / "kept");
  // The working folder is kept because the chooser falls back to it when the folder in the
  // settings no longer exists.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // This simulates a fresh start. The settings file holds four CRLF lines: a folder, the chooser
  // line under test, a Decrypted folder, and the default flags. The lambda returns the folder the
  // chooser would open.
  const auto start = [&](const std::string& chooserLine) {
    ResetSettingsState();
    ResetChooserState();
    // No file is written for an empty line until one exists. This leaves the first row with no
    // settings file at all, so the row order matters.
    if (!chooserLine.empty() || std::filesystem::exists(dir / SettingsFileBaseName)) {
      TTempFolder::Write(dir / SettingsFileBaseName,
                         dir.Path() + "/\r\n" + chooserLine + "\r\n" + dir.Path() + "/Decrypted\r\n" + DefaultOptionFlags + "\r\n");
      InitSettingsFileName(dir.Path());
      LoadSettingsFile();
    }
    form->InitDefaultOutputFolder();
    return BrowsedFolder;
  };
  struct TRow {
    const char* What;
    std::string ChooserLine;
    std::string Browsed;
  };
  // For example, the row for "photos/" writes that path as the chooser line and expects the folder
  // without its trailing slash.
  const std::vector<TRow> rows = {
      {"no settings file", "", FolderWithoutSlash(ProgramFolder())},
      {"a folder with its slash", dir / "photos/", dir / "photos"},
      {"a folder without it", dir / "photos", dir / "photos"},
      {"a folder that is gone", dir / "gone", FolderWithoutSlash(cwd)},
  };
  for (const TRow& row : rows) EXPECT_EQ(start(row.ChooserLine), row.Browsed) << row.What;

  // The earlier rows leave the settings file name set, so the Save below has a file to write into.
  ASSERT_FALSE(SettingsFileName.empty());
  Form2 = new TForm2(form.get());
  BrowsedFolder = dir / "kept";
  // Save stores the current BrowsedFolder. The reload that follows must then open at dir/kept.
  Form2->Button1Click();  // "Save"
  delete Form2;
  ResetSettingsState();
  ResetChooserState();
  InitSettingsFileName(dir.Path());
  LoadSettingsFile();
  form->InitDefaultOutputFolder();
  EXPECT_EQ(BrowsedFolder, dir / "kept");
  // The settings are reset so that later tests do not read this temporary file.
  ResetSettingsState();
  ResetChooserState();
}

TEST_F(MainWindowTest, SetupParameterListShowsTheCommandLineHelp) {
  // The window is linked before the setup form is created.
  LinkMainWindow();
  TForm11 setup(form.get());
  setup.Button7Click();
  ASSERT_EQ(ui.InfoTexts.size(), 1u);
  EXPECT_EQ(ui.InfoTexts[0].Text, CommandLineHelpText());
  // The streamed text is evaluated only when the check fails, that is, when at least one message
  // exists.
  EXPECT_TRUE(ui.Messages.empty()) << ui.Messages[0].Text;
}

// The dialogs for archives, key files and text files start in the default
// folder of the settings; the key generator proposes its first free key-file
// name there.
TEST_F(MainWindowTest, FileDialogsStartInTheDefaultFolder) {
  TTempFolder dir;
  std::filesystem::create_directories(dir / "docs");
  const std::string folder = dir / "docs/";
  // The default folder, docs/, is written as both of the first two settings lines.
  TTempFolder::Write(dir / SettingsFileBaseName, folder + "\r\n" + folder + "\r\n" + folder + "Decrypted\r\n" +
                                                     DefaultOptionFlags + "\r\n");
  InitSettingsFileName(dir.Path());
  LoadSettingsFile();
  form->InitDefaultOutputFolder();

  // Each queued cancel answers one file dialog. Three dialogs are opened, and each is recorded
  // with its title, starting folder and proposed name.
  ui.CancelFile();
  form->BitBtn12Click();
  ui.CancelFile();
  LoadKeyWithDialog(TKeyFileRole::KeyWindow);
  // A key is assigned so that saving it opens the generator's dialog. The key is wiped right
  // after.
  ASSERT_TRUE(CurrentKeyText.Assign("a key"));
  ui.CancelFile();
  SaveKeyWithDialog(TKeyFileRole::Generator);
  CurrentKeyText.Wipe();

  struct TRow {
    std::string Title;
    std::string InitialDir;
    std::string FileName;
  };
  const std::vector<TRow> rows = {
      {"Select archive to open", folder, ""},
      {"Open key file", folder, ""},
      {"Select file to save key in", "", folder + "zlkck1"},
  };
  ASSERT_EQ(ui.FileDialogs.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ui.FileDialogs[i].Title, rows[i].Title);
    EXPECT_EQ(ui.FileDialogs[i].InitialDir, rows[i].InitialDir) << rows[i].Title;
    EXPECT_EQ(ui.FileDialogs[i].FileName, rows[i].FileName) << rows[i].Title;
  }
  // The text-mode dialogs and the save-archive window take the same folder.
  EXPECT_EQ(form->OpenDialog1.InitialDir, folder);
  // The text-mode save dialog and the save-archive window both propose the name "a" in that
  // folder.
  EXPECT_EQ(form->SaveDialog1.FileName, folder + "a");
  EXPECT_EQ(ArchiveSaveDialog.FileName, folder + "a");

  // The units that remember dialog state and the settings are reset for the next test.
  ResetKeyFileDialogsUnit();
  ResetOpenArchiveUnit();
  ResetSettingsState();
}

TEST_F(MainWindowTest, EmptyFilesModeDimsTheSelectionButtonsAndDisablesTheCommands) {
  TForm1& f = *form;
  // Each selection button is paired with its dimmed twin. With an empty list, the real button is
  // hidden and the twin is shown, disabled.
  for (auto [button, dim] : {std::pair{f.BitBtn24, f.BitBtn24dim}, {f.BitBtn23, f.BitBtn23dim},
                             {f.BitBtn32, f.BitBtn32dim}, {f.BitBtn19, f.BitBtn19dim}, {f.BitBtn15, f.BitBtn15dim}}) {
    EXPECT_FALSE(button->isVisible()) << button->objectName().toStdString();
    EXPECT_TRUE(dim->isVisible());
    EXPECT_FALSE(dim->isEnabled());
  }
  for (QWidget* w : std::initializer_list<QWidget*>{f.BitBtn13, f.BitBtnHash, f.Button4, f.Button6, f.CheckBoxSep,
                                                    f.CheckBox2, f.CheckBox3, f.ComboBox2})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(Caption(f.BitBtn8), " Exit");
  EXPECT_TRUE(f.BitBtn30->isVisible());
  EXPECT_FALSE(f.BitBtnKey->isVisible());

  // foff disables the whole form and fon enables it again.
  f.foff();
  EXPECT_FALSE(f.isEnabled());
  f.fon();
  EXPECT_TRUE(f.isEnabled());

  // A remembered key shows " Remove key"; Ctrl+Delete wipes it.
  WorkKey[0] = 0x5A;
  f.RememberKey();
  EXPECT_TRUE(f.BitBtnKey->isVisible());
  EXPECT_FALSE(f.BitBtn30->isVisible());
  EXPECT_EQ(RememberedKey[0], 0x5A);
  // Ctrl+Delete maps to kcRemoveKey. It clears the flag, zeroes the copy (byte 0 back to 0), and
  // brings back the create-key button.
  Press(Qt::Key_Delete, ssCtrl);
  EXPECT_FALSE(KeyRemembered);
  EXPECT_EQ(RememberedKey[0], 0);
  EXPECT_TRUE(f.BitBtn30->isVisible());
}

TEST_F(MainWindowTest, CreateKeyShowsTheStandaloneGenerator) {
  // Each modal dialog that is shown runs the next scripted step. Here the step records whether it
  // is Form3 in standalone mode, then rejects it.
  TModalScript script;
  bool standalone = false;
  script.Then([&](QDialog& d) {
    standalone = Form3 && &d == Form3 && Form3->Standalone;
    d.reject();
  });
  form->BitBtn30Click();
  EXPECT_EQ(script.Shown, 1);
  EXPECT_TRUE(standalone);
  // This frees the generator left behind by the click.
  DestroyKeyGenerator();
}

TEST_F(MainWindowTest, EscDropsIgnoredItemsThenClearsThenCloses) {
  Add(kindChosenFile, "/d/keep.txt", selQualified);
  Add(kindChosenFile, "/d/skip.txt", selIgnored);
  Show(modeFiles);
  // Shift+Esc drops only the ignored item. The key is swallowed, one row remains, and the button
  // still reads " Clear".
  Press(Qt::Key_Escape, ssShift);
  EXPECT_TRUE(SuppressKeyPress);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"keep.txt"}));
  EXPECT_EQ(Caption(form->BitBtn8), " Clear");
  // A plain Esc on a non-empty list clears it, which turns the button into " Exit" without closing
  // the window.
  Press(Qt::Key_Escape);
  EXPECT_EQ(FileListCount(), 0u);
  EXPECT_TRUE(DisplayList.empty());
  EXPECT_EQ(Caption(form->BitBtn8), " Exit");
  EXPECT_TRUE(form->isVisible());
  // Closing wipes every key buffer and frees the work buffer.
  ASSERT_TRUE(AllocateWorkBuffer());
  for (uint8_t* key : {WorkKey, OldWorkKey, RememberedKey, OpenArchiveKey, SpareKey}) key[5] = 0x77;
  KeyRemembered = true;
  Press(Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  for (uint8_t* key : {WorkKey, OldWorkKey, RememberedKey, OpenArchiveKey, SpareKey}) EXPECT_EQ(key[5], 0);
  EXPECT_FALSE(KeyRemembered);
  EXPECT_EQ(WorkBuffer, nullptr);
}

TEST_F(MainWindowTest, ClosingAnArchiveWithQualifiedItemsAsksFirst) {
  Add(kindChosenFile, "?1", selDecrypt);
  // A nonzero first byte of the archive key shows whether closing wiped it.
  OpenArchiveKey[0] = 7;
  Show(modeDecrypt);
  // Cancel on the warning must leave everything as it was: decryption mode, the one entry, and the
  // key byte 7.
  ui.Answer({mbCancel});
  Press(Qt::Key_Escape);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"Archive will be CLOSED. To decrypt selected files press Cancel and then Decrypt"}));
  EXPECT_EQ(MainMode, modeDecrypt);
  EXPECT_EQ(FileListCount(), 1u);
  EXPECT_EQ(OpenArchiveKey[0], 7);
  ui.Answer({mbOK});
  // The Exit button with OK closes the archive. That returns to files mode, empties the list and
  // zeroes the archive key.
  form->BitBtn8Click();
  EXPECT_EQ(MainMode, modeFiles);
  EXPECT_EQ(FileListCount(), 0u);
  EXPECT_EQ(OpenArchiveKey[0], 0);
}

TEST_F(MainWindowTest, KeysRunTheCommandsOfTheList) {
  // The entries are a chosen folder, a found subfolder, a file in it, and a file in the folder
  // itself. The checks below reach them in the order they were added.
  Add(kindChosenFolder, "/d/", selQualified);
  Add(kindFoundFolder, "/d/sub/", selQualified);
  Add(kindFoundFile, "/d/sub/f.txt", selQualified);
  Add(kindFoundFile, "/d/g.txt", selQualified);
  Show(modeFiles);
  Select("d");
  Press(Qt::Key_Right);  // enter d
  // Inside d, the up entry " . ." comes first, then the subfolder and the file of that level.
  EXPECT_EQ(Captions(), (std::vector<std::string>{" . .", "sub", "g.txt"}));
  Select("sub");
  Press(Qt::Key_Return);  // enter sub
  EXPECT_EQ(CurrentFolder, "/d/sub");
  Press(Qt::Key_Left);
  EXPECT_EQ(ViewLevel, 1);
  // Back reselects the folder that was left.
  const std::vector<int> selected = form->SelectedIndexes();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(DisplayList[selected[0]].Caption, "sub");

  Select("g.txt");
  Press(Qt::Key_Space);  // qualified: ignore it
  // The fourth entry is g.txt. Ignoring it also marks the chosen folder at the head as having
  // something ignored below it.
  EXPECT_EQ(FileList.Head->Next->Next->Next->Selection, selIgnored);
  EXPECT_EQ(FileList.Head->Selection, selIgnoredBelow);
  Press(Qt::Key_Space);  // ignored: qualify it again
  EXPECT_EQ(FileList.Head->Next->Next->Next->Selection, selQualified);
  // Ctrl+Space ignores the whole level: the subfolder and the file under it, the second and third
  // entries.
  Press(Qt::Key_Space, ssCtrl);  // unselect all of this level
  EXPECT_EQ(FileList.Head->Next->Selection, selIgnored);
  EXPECT_EQ(FileList.Head->Next->Next->Selection, selIgnored);
  Press(Qt::Key_Space, ssCtrl | ssAlt);  // no such set: nothing
  EXPECT_EQ(FileList.Head->Next->Selection, selIgnored);
  // Shift+Space selects everything again; the file under the subfolder is qualified once more.
  Press(Qt::Key_Space, ssShift);
  EXPECT_EQ(FileList.Head->Next->Next->Selection, selQualified);
}

// This checks MainListKeyAction alone: for a mode, a keystroke and a context it gives a command,
// and whether the key is swallowed. A row with Swallow false means the key passes on to normal
// handling.
TEST_F(MainWindowTest, KeyTableOfEveryMode) {
  struct TRow {
    uint8_t Mode;
    int Key;
    TShiftState Shift;
    bool Keypad;
    TMainKeyContext Context;
    TMainKeyCommand Expected;
    bool Swallow;
  };
  // A default context describes a list with no selection. The contexts below change one field
  // each.
  TMainKeyContext none;
  TMainKeyContext items;
  items.UnselectEnabled = true;
  items.HaveSelection = true;
  // With FirstState 0, Space maps to kcUnselect; with FirstState 1 it maps to kcSelect.
  items.FirstState = 0;
  TMainKeyContext ignoredItem = items;
  ignoredItem.FirstState = 1;
  TMainKeyContext plain = none;
  plain.HaveSelection = true;
  TMainKeyContext decryptMarked = plain;
  // In decryption mode, FirstState 4 turns Space from kcSelectDecrypt into kcUnselectDecrypt.
  decryptMarked.FirstState = 4;
  TMainKeyContext newItems;
  // In update mode, SameState 2 maps Space to kcRemove. With SameState -1, Space does nothing
  // unless the archive has locations, and then it maps to kcKeyOverwrite.
  newItems.SameState = 2;
  TMainKeyContext archiveItems;
  archiveItems.SameState = -1;
  TMainKeyContext archiveItemsLocated = archiveItems;
  archiveItemsLocated.ArchiveHasLocations = true;
  const std::vector<TRow> rows = {
      {modeFiles, Qt::Key_Tab, ssCtrl, false, none, kcTextMode, true},
      {modeFiles, Qt::Key_Tab, ssNone, false, none, kcNone, false},
      {modeFiles, Qt::Key_Return, ssCtrl, false, none, kcEncryptArchive, true},
      {modeFiles, Qt::Key_Return, ssCtrl | ssShift, false, none, kcWipe, true},
      {modeFiles, Qt::Key_Return, ssNone, false, none, kcDoubleClick, true},
      {modeFiles, Qt::Key_Return, ssAlt, false, none, kcNone, false},
      {modeFiles, Qt::Key_Space, ssNone, false, none, kcSelectFiles, true},
      {modeFiles, Qt::Key_Space, ssCtrl, false, none, kcOpenArchive, true},
      {modeFiles, Qt::Key_Space, ssShift, false, none, kcBook, true},
      {modeFiles, Qt::Key_Space, ssNone, false, items, kcUnselect, true},
      {modeFiles, Qt::Key_Space, ssNone, false, ignoredItem, kcSelect, true},
      {modeFiles, Qt::Key_Space, ssCtrl, false, items, kcUnselectAll, true},
      {modeFiles, Qt::Key_Space, ssShift, false, items, kcSelectAll, true},
      {modeFiles, Qt::Key_Space, ssAlt, false, items, kcNone, true},
      {modeFiles, Qt::Key_Left, ssShift, false, none, kcBack, true},
      {modeFiles, Qt::Key_Insert, ssNone, false, none, kcSelect, true},
      {modeFiles, Qt::Key_Delete, ssNone, false, none, kcUnselect, true},
      {modeFiles, Qt::Key_Delete, ssCtrl, false, none, kcRemoveKey, true},
      {modeFiles, Qt::Key_Delete, ssAlt, false, none, kcNone, false},
      {modeFiles, Qt::Key_D, ssCtrl, false, none, kcDecryptSeparately, true},
      {modeFiles, Qt::Key_E, ssCtrl, false, none, kcEncryptSeparately, true},
      {modeFiles, Qt::Key_E, ssCtrl | ssShift, false, none, kcNone, false},
      {modeFiles, Qt::Key_H, ssCtrl, false, none, kcChecksum, true},
      {modeFiles, Qt::Key_P, ssCtrl, false, none, kcSelectFiles, true},
      {modeFiles, Qt::Key_Plus, ssNone, true, none, kcSelectFiles, true},
      {modeFiles, Qt::Key_Plus, ssNone, false, none, kcNone, false},
      {modeFiles, Qt::Key_Minus, ssShift, true, none, kcOpenArchive, true},
      {modeFiles, Qt::Key_F3, ssCtrl | ssAlt, false, none, kcSearch, true},
      {modeFiles, Qt::Key_F1, ssShift, false, none, kcSetup, true},
      {modeFiles, Qt::Key_I, ssCtrl, false, none, kcNone, false},
      {modeDecrypt, Qt::Key_Return, ssCtrl, false, none, kcDecrypt, true},
      {modeDecrypt, Qt::Key_Space, ssCtrl, false, none, kcSelectAllDecrypt, true},
      {modeDecrypt, Qt::Key_Space, ssShift, false, none, kcUnselectAllDecrypt, true},
      {modeDecrypt, Qt::Key_Space, ssNone, false, plain, kcSelectDecrypt, true},
      {modeDecrypt, Qt::Key_Space, ssNone, false, decryptMarked, kcUnselectDecrypt, true},
      {modeDecrypt, Qt::Key_Plus, ssNone, true, none, kcNone, false},
      {modeDecrypt, Qt::Key_P, ssCtrl, false, none, kcNone, false},
      {modeDecrypt, Qt::Key_I, ssCtrl, false, none, kcArchiveInfo, true},
      {modeDecrypt, Qt::Key_Delete, ssAlt, false, none, kcNone, false},
      {modeDecrypt, Qt::Key_Escape, ssNone, false, none, kcExit, true},
      {modeUpdate, Qt::Key_Backspace, ssCtrl, false, none, kcClearAll, true},
      {modeUpdate, Qt::Key_Backspace, ssNone, false, none, kcClear, true},
      {modeUpdate, Qt::Key_Return, ssCtrl, false, none, kcUpdate, true},
      {modeUpdate, Qt::Key_Space, ssNone, false, newItems, kcRemove, true},
      {modeUpdate, Qt::Key_Space, ssNone, false, archiveItems, kcNone, true},
      {modeUpdate, Qt::Key_Space, ssNone, false, archiveItemsLocated, kcKeyOverwrite, true},
      {modeUpdate, Qt::Key_Space, ssNone, false, none, kcNone, true},
      {modeUpdate, Qt::Key_Space, ssShift, false, none, kcClearAll, true},
      {modeUpdate, Qt::Key_Space, ssCtrl, false, none, kcClearAll, true},
      {modeUpdate, Qt::Key_Insert, ssNone, false, none, kcOverwrite, true},
      {modeUpdate, Qt::Key_Delete, ssAlt, false, none, kcRemove, true},
      {modeUpdate, Qt::Key_Delete, ssCtrl, false, none, kcRemoveKey, true},
      {modeUpdate, Qt::Key_P, ssCtrl, false, none, kcSelectFiles, true},
      {modeUpdate, Qt::Key_I, ssCtrl, false, none, kcArchiveInfo, true},
      {modeUpdate, Qt::Key_Plus, ssCtrl, true, none, kcSelectFiles, true},
      {modeText, Qt::Key_Escape, ssNone, false, none, kcNone, false},
  };
  for (const TRow& row : rows) {
    TKeyStroke k;
    k.Key = row.Key;
    k.Shift = row.Shift;
    k.Keypad = row.Keypad;
    const TMainKeyAction action = MainListKeyAction(row.Mode, k, row.Context);
    EXPECT_EQ(action.Command, row.Expected) << int(row.Mode) << " key " << row.Key << " shift " << row.Shift;
    EXPECT_EQ(action.Swallow, row.Swallow) << int(row.Mode) << " key " << row.Key << " shift " << row.Shift;
  }
}

// A command over many chosen rows keeps them chosen as one range of the
// selection: row by row, the selection's work grows with the square of the
// rows.
TEST_F(MainWindowTest, RowsChosenForACommandStayChosenAsOneRange) {
  // 300 rows are enough that keeping them chosen row by row would be noticeably slow.
  for (int i = 0; i < 300; ++i) Add(kindChosenFile, "/d/f" + std::to_string(1000 + i), selQualified);
  Show(modeFiles);
  form->ListView1->selectAll();
  form->BitBtn24Click();  // "Unselect"
  // Unselect gives the last row state 1, which shows it reached the end of the list.
  EXPECT_EQ(DisplayList.back().StateIndex, 1);
  EXPECT_EQ(form->SelectedIndexes().size(), 300u);
  // All 300 rows stay selected, stored as a single range in the selection model.
  EXPECT_EQ(form->ListView1->selectionModel()->selection().size(), 1);
}

// The list emptied by the work a click started (an archive written) turns
// " Clear" into " Exit": under the resting pointer the button keeps " Clear"
// and a click does nothing until the pointer has left, so a click meant for
// " Clear" never ends the program.
TEST_F(MainWindowTest, ExitWaitsUntilThePointerLeavesTheClearButton) {
  Add(kindChosenFile, "/d/a.txt", selQualified);
  Show(modeFiles);
  ASSERT_EQ(Caption(form->BitBtn8), " Clear");
  // The window must be exposed before pointer moves count, or underMouse would never become true.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::mouseMove(form->BitBtn8);
  QCoreApplication::processEvents();
  ASSERT_TRUE(form->BitBtn8->underMouse());
  // Emptying the list would make the button " Exit", but the pointer rests on it, so it keeps "
  // Clear".
  form->ResetFileList(1);
  EXPECT_EQ(Caption(form->BitBtn8), " Clear");
  // The click while it still reads " Clear" must not close the window.
  QTest::mouseClick(form->BitBtn8, Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  // Once the pointer leaves for the list, the caption turns into " Exit".
  QTest::mouseMove(form->ListView1);
  QCoreApplication::processEvents();
  EXPECT_EQ(Caption(form->BitBtn8), " Exit");
  // With the pointer elsewhere the caption changes at once.
  Add(kindChosenFile, "/d/a.txt", selQualified);
  Show(modeFiles);
  EXPECT_EQ(Caption(form->BitBtn8), " Clear");
  // With the pointer away from the button, emptying the list shows " Exit" at once, and a click
  // then closes the window.
  form->ResetFileList(1);
  EXPECT_EQ(Caption(form->BitBtn8), " Exit");
  QTest::mouseClick(form->BitBtn8, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
}

// A name cannot split its row or show backwards: rows show it with the
// escapes of messages.
TEST_F(MainWindowTest, RowsShowNamesWithTheirControlsEscaped) {
  Add(kindChosenFile, "/d\xE2\x81\xA6x/h\xE2\x80\xAEtxt.exe.zlkc", selQualified);
  Add(kindChosenFile, "/d/g\xE2\x80\xA8" "FAKE\nLINE", selQualified);
  Show(modeFiles);
  std::vector<std::string> shown;
  // For each row, columns 0 and 2 are read: the name, then its folder. The row of the g entry
  // comes before the row of the h entry.
  for (int row = 0; row < form->ListModel->rowCount(); ++row)
    for (int column : {0, 2})
      shown.push_back(FromQ(form->ListModel->data(form->ListModel->index(row, column), Qt::DisplayRole).toString()));
  EXPECT_EQ(shown, (std::vector<std::string>{"g\\xE2\\x80\\xA8FAKE\\nLINE", "/d", "h\\xE2\\x80\\xAEtxt.exe.zlkc",
                                             "/d\\xE2\\x81\\xA6x"}));
}

TEST_F(MainWindowTest, SearchBoxKeysAndTheListSearch) {
  Add(kindChosenFile, "/d/report.txt", selQualified);
  Add(kindChosenFile, "/d/notes.txt", selQualified);
  Show(modeFiles);
  // The upper-case "NOTE" still finds notes.txt.
  form->EditSrch->setText("NOTE");
  TKeyStroke enter;
  enter.Key = Qt::Key_Return;
  // Enter in the box searches and is swallowed. The one selected row becomes the match.
  form->EditSrchKeyDown(enter);
  EXPECT_TRUE(enter.Suppress);
  ASSERT_EQ(form->SelectedIndexes().size(), 1u);
  EXPECT_EQ(DisplayList[form->SelectedIndexes()[0]].Caption, "notes.txt");
  // A further search from the button reports that nothing was found.
  form->BitBtnSrchClick();
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"File/folder not found"}));
  TKeyStroke esc;
  esc.Key = Qt::Key_Escape;
  // Esc in the box empties it and is swallowed.
  form->EditSrchKeyDown(esc);
  EXPECT_TRUE(esc.Suppress);
  EXPECT_TRUE(form->EditSrch->text().isEmpty());
  // The list keeps both entries, so the Esc did not clear the list.
  EXPECT_EQ(FileListCount(), 2u);  // the Exit button was not reached
}

TEST_F(MainWindowTest, RightClickShowsHelpAlsoOnDisabledControls) {
  TForm1& f = *form;
  // BitBtn13 is disabled in the empty list, yet a right-click on it still shows its help.
  ASSERT_FALSE(f.BitBtn13->isEnabled());
  QTest::mouseClick(f.BitBtn13, Qt::RightButton);
  QTest::mouseClick(f.BitBtn8, Qt::RightButton);
  f.SetMainListMode(modeDecrypt);
  // The dimmed twin in decryption mode shows nothing, so three help texts are expected, not four.
  QTest::mouseClick(f.BitBtn11dim, Qt::RightButton);  // nothing in decryption mode
  QTest::mouseClick(f.BitBtnBack, Qt::RightButton);
  ASSERT_EQ(ui.InfoTexts.size(), 3u);
  EXPECT_EQ(ui.InfoTexts[0].Text,
            "Encrypts selected files/folders and saves them in an archive file.\r\n\r\nKeyboard shortcut: Ctrl + Enter");
  EXPECT_EQ(ui.InfoTexts[1].Text, "Exits the application.\r\n\r\nKeyboard shortcut: Esc");
  EXPECT_EQ(ui.InfoTexts[2].Text, "Goes a level back in folder structure.\r\n\r\nKeyboard shortcut: Left arrow");
}

TEST_F(MainWindowTest, OptionsAndRounds) {
  TForm1& f = *form;
  // One entry is added so the encrypt button has something to act on and its caption follows the
  // options.
  AppendEntry(kindChosenFile, "/d/a", 2, stSettled, 0, 1);
  f.UpdateSelectionTotals();
  f.CheckBox2->click();
  EXPECT_EQ(Caption(f.BitBtn13), " Compress, Encrypt");
  f.CheckBox3->click();
  EXPECT_EQ(Caption(f.BitBtn13), " Compress, Encrypt, Wipe");
  // The rounds start at 4, so each rejected entry can be seen to leave them unchanged.
  f.ApplyWipeRounds(4);
  // -1, 100 and a word are each refused when the box is left: the rounds stay 4 and the box shows
  // "4" again.
  for (const char* text : {"-1", "100", "many"}) {
    f.ComboBox2->setEditText(text);
    f.ComboBox2Exit();
    EXPECT_EQ(WipeRounds, 4) << text;
    EXPECT_EQ(f.ComboBox2->currentText().toStdString(), "4");
  }
  f.ComboBox2->setEditText("0");
  TKeyStroke enter;
  enter.Key = Qt::Key_Return;
  // Enter accepts 0 and is swallowed.
  f.ComboBox2KeyDown(enter);
  EXPECT_TRUE(enter.Suppress);
  EXPECT_EQ(WipeRounds, 0);
  // Typed into the box as the user does it.
  f.ComboBox2->lineEdit()->selectAll();
  // Typing goes through the line edit as a user would. Enter sets 12 rounds without adding a ninth
  // item to the box's eight.
  QTest::keyClicks(f.ComboBox2->lineEdit(), "12");
  QTest::keyClick(f.ComboBox2->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(WipeRounds, 12);
  EXPECT_EQ(f.ComboBox2->count(), 8) << "Enter must not add an item";
}

}  // namespace
