// The main window's side of the chooser, the settings window, dropped files
// and the editor search: its commands that open them, and the link through
// which the chooser rules reach the main window.
#include "app/CommandLine.h"
#include "app/SettingsFile.h"
#include "archive/OpenArchive.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/DropRouting.h"
#include "mainwindow/Info_p.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/SetupFlags.h"
#include "mainwindow/SelDirUnit.h"

#include "book/BookCommands.h"
#include "mainwindow/SelDirUnit_2.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTreeView>

namespace {

// Answers the chooser's questions from the main window's globals and passes its actions on to
// Form1; each action needing Form1 does nothing while Form1 is null.
class TForm1Link final : public TMainWindowLink {
public:
  uint8_t ListMode() const override { return MainMode; }
  bool ArchiveStoresLocations() const override { return ArchiveHasLocations; }
  // At root level (ViewLevel 0) the folder is the empty string.
  std::string ShownArchiveFolder() const override { return ViewLevel > 0 ? CurrentFolder : ""; }
  // Searches only at root level; an item must match both the folder or file image and the exact
  // caption, and the first match wins. On false, location is left unchanged.
  bool FindRootItem(const std::string& name, bool folder, std::string& location) const override {
    if (ViewLevel != 0) return false;
    const int8_t image = folder ? imgFolder : imgFile;
    for (const TListDisplayItem& item : DisplayList)
      if (item.ImageIndex == image && item.Caption == name) {
        location = item.Location;
        return true;
      }
    return false;
  }
  void ResetFileList(int full) override {
    if (Form1) Form1->ResetFileList(full);
  }
  void UpdateSelectionTotals() override {
    if (Form1) Form1->UpdateSelectionTotals();
  }
  void ReturnToRootLevel() override {
    // The navigation state is cleared first, so the refresh rebuilds the root list.
    ViewLevel = 0;
    CurrentFolder.clear();
    VisitedFolders.clear();
    if (Form1) Form1->RefreshMainList(1);
  }
  void RefreshMainList(int how) override {
    if (Form1) Form1->RefreshMainList(how);
  }
  void FocusMainList() override {
    if (Form1) Form1->ListView1->setFocus();
  }
  void ChooserClosed() override {
    if (!Form1) return;
    // If nothing is selected, the first item is selected, so focus lands on an item.
    if (Form1->SelectedIndexes().empty() && !DisplayList.empty()) Form1->SelectOnly(0);
    Form1->ListView1->setFocus();
  }
  void HideStartupNotice() override {
    if (Form1) Form1->HideStartupNotice();
  }
  void OpenTextFile(const std::string& path) override {
    if (Form1) Form1->OpenDroppedTextFile(path);
  }
  void LeaveTextMode() override {
    if (Form1) Form1->SetMainListMode(LastListMode);
  }
  void EnterTextMode() override {
    if (Form1) Form1->SetMainListMode(modeText);
  }
  void OpenArchive(const std::string& path) override {
    // The path is handed to BitBtn12Click through the ArchiveToOpen global.
    ArchiveToOpen = path;
    if (Form1) Form1->BitBtn12Click();
  }
  bool BookPromptSave() override { return PromptSave(); }
  bool UserOpenBook(const std::string& path) override { return Form1 && Form1->OpenDroppedBook(path); }
  void ShowBookWindow() override {
    if (Form1) Form1->ShowBookWindow();
  }
  void ExitCloseCommand() override {
    if (Form1) Form1->BitBtn8Click();
  }
  void FocusAfterDrop() override {
    if (Form1) Form1->FocusListOrEditor();
  }
  uint16_t WipeRounds() const override { return ::WipeRounds; }
  void SetWipeRounds(uint16_t rounds) override {
    // Without a main window only the global is stored.
    if (Form1) Form1->ApplyWipeRounds(rounds);
    else ::WipeRounds = rounds;
  }
  void ApplyOptionFlags() override {
    ApplyOptionFlagValues(OptionFlags, MainMode == modeText);
    if (!Form1) return;
    // Flag 7 equal to '0' checks the separator box; flag 10 other than '0' checks wrap, and
    // CheckBoxWrapClick then applies the wrap setting.
    Form1->CheckBoxSep->setChecked(OptionFlag(7) == '0');
    Form1->CheckBoxWrap->setChecked(OptionFlag(10) != '0');
    Form1->CheckBoxWrapClick();
  }
  void ShowCommandLineHelp() override { ::ShowCommandLineHelp(); }
};

// A single static instance, so the pointer given to SetMainWindowLink stays valid for the whole
// run.
TForm1Link Link;

}  // namespace

void LinkMainWindow() {
  // A link already installed is kept; each command calls this first, so the chooser rules can
  // reach the main window.
  if (!MainWindowLinkInstalled()) SetMainWindowLink(&Link);
}

void TForm1::BitBtn11Click() {
  HideStartupNotice();
  LinkMainWindow();
  if (!Form2) Form2 = new TForm2(this);
  // The folder window opens only when BrowseFolders(1) returns true.
  if (Form2->BrowseFolders(1)) RunModal(*Form2);
}

void TForm1::Button3Click() {
  HideStartupNotice();
  LinkMainWindow();
  if (!Form11) Form11 = new TForm11(this);
  RunModal(*Form11);
  FocusListOrEditor();
}

void TForm1::FormDropFiles(const std::vector<std::string>& Names) {
  LinkMainWindow();
  HandleDroppedFiles(Names);
}

void TForm1::SearchEditorText() {
  HideStartupNotice();
  const QString wanted = EditSrch->text();
  // An empty search text only moves focus to the editor; the loop runs again only after the user
  // asks to restart from the top.
  while (!wanted.isEmpty()) {
    QTextCursor cursor = Memo1->textCursor();
    // Qt folds case character by character, so positions stay those of the text.
    const int at = Memo1->toPlainText().indexOf(wanted, cursor.selectionEnd(), Qt::CaseInsensitive);
    if (at >= 0) {
      cursor.setPosition(at);
      cursor.setPosition(at + static_cast<int>(wanted.size()), QTextCursor::KeepAnchor);
      Memo1->setTextCursor(cursor);
      break;
    }
    // Example: the last match is selected and no other exists, so the dialog asks; on Yes the
    // cursor goes to 0 and the search runs again, finding that match again.
    if (ShowMessageDialog("Text not found. Search from the beginning?", mbYes + mbCancel, mkInformation) != mbYes)
      break;
    cursor.setPosition(0);
    Memo1->setTextCursor(cursor);
  }
  Memo1->setFocus();
}
