// A main window for tests of the chooser and the drop handling: a list mode,
// what the archive view shows, and a record of what was asked of it.
#pragma once

#include "mainwindow/MainWindowLink.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Most overrides either answer from a public field or append a fixed text to Calls, so a test sets
// the answers before acting and compares Calls afterwards.
class TFakeMainWindow : public TMainWindowLink {
public:
  // The constructor installs this object as the main window link and keeps the link it replaced;
  // the destructor puts that link back.
  TFakeMainWindow() : Previous(SetMainWindowLink(this)) {}
  ~TFakeMainWindow() override { SetMainWindowLink(Previous); }
  // A copy would restore the same previous link a second time, so copying is deleted.
  TFakeMainWindow(const TFakeMainWindow&) = delete;
  TFakeMainWindow& operator=(const TFakeMainWindow&) = delete;

  // ListMode reports this value, and the text-mode and close calls below change it, so a test can
  // see the mode a drop left behind.
  uint8_t Mode = 1;
  bool Locations = false;
  std::string Shown;
  // Root items of the main list: (name, folder) -> Location.
  std::map<std::pair<std::string, bool>, std::string> RootItems;
  // Answers.
  bool CloseArchive = true;  // ExitCloseCommand closes the archive
  bool BookOpens = true;
  uint16_t Rounds = 1;
  std::vector<std::string> Calls;

  uint8_t ListMode() const override { return Mode; }
  bool ArchiveStoresLocations() const override { return Locations; }
  std::string ShownArchiveFolder() const override { return Shown; }
  bool FindRootItem(const std::string& name, bool folder, std::string& location) const override {
    const auto it = RootItems.find({name, folder});
    if (it == RootItems.end()) return false;
    location = it->second;
    return true;
  }
  void ResetFileList(int full) override { Calls.push_back("reset " + std::to_string(full)); }
  void UpdateSelectionTotals() override { Calls.push_back("totals"); }
  void ReturnToRootLevel() override { Calls.push_back("root level"); }
  void RefreshMainList(int how) override { Calls.push_back("refresh " + std::to_string(how)); }
  void FocusMainList() override { Calls.push_back("focus list"); }
  void ChooserClosed() override { Calls.push_back("chooser closed"); }
  void HideStartupNotice() override { Calls.push_back("hide notice"); }
  void OpenTextFile(const std::string& path) override { Calls.push_back("open text " + path); }
  // Leaving text mode sets 1 and entering it sets 4, the modes the drop tests use for those
  // states.
  void LeaveTextMode() override {
    Calls.push_back("leave text");
    Mode = 1;
  }
  void EnterTextMode() override {
    Calls.push_back("enter text");
    Mode = 4;
  }
  void OpenArchive(const std::string& path) override { Calls.push_back("open archive " + path); }
  // Answers yes without adding to Calls, so recorded sequences show no prompt step.
  bool BookPromptSave() override { return true; }
  bool UserOpenBook(const std::string& path) override {
    Calls.push_back("open book " + path);
    return BookOpens;
  }
  void ShowBookWindow() override { Calls.push_back("show book"); }
  // The mode falls back to 1 only when CloseArchive is true; setting it false is how a test keeps
  // the archive open.
  void ExitCloseCommand() override {
    Calls.push_back("exit close");
    if (CloseArchive) Mode = 1;
  }
  void FocusAfterDrop() override { Calls.push_back("focus"); }
  uint16_t WipeRounds() const override { return Rounds; }
  void SetWipeRounds(uint16_t rounds) override { Rounds = rounds; }
  void ApplyOptionFlags() override { Calls.push_back("apply flags"); }
  void InitDefaultOutputFolder() override { Calls.push_back("init folders"); }
  void ShowCommandLineHelp() override { Calls.push_back("parameter list"); }

private:
  // The link that was in place before this one; the destructor restores it.
  TMainWindowLink* Previous;
};
