// What the chooser, the drop handling and the settings window need of the
// main window. The main window implements it and installs itself; the code
// here never includes the window, and tests install a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TMainWindowLink {
public:
  virtual ~TMainWindowLink() = default;

  // The list mode: 1 files, 2 archive for decryption, 3 archive for update,
  // 4 text.
  virtual uint8_t ListMode() const { return 1; }
  // The open archive stores the original locations of its items.
  virtual bool ArchiveStoresLocations() const { return false; }
  // The archive folder the main list shows ("" at the root level).
  virtual std::string ShownArchiveFolder() const { return ""; }
  // At the root level of the main list: the Location of the item called name
  // that is a folder (or a file), when there is one.
  virtual bool FindRootItem(const std::string& /*name*/, bool /*folder*/, std::string& /*location*/) const {
    return false;
  }

  // The main list after the file list changed.
  virtual void ResetFileList(int /*full*/) {}
  virtual void UpdateSelectionTotals() {}
  virtual void ReturnToRootLevel() {}
  virtual void RefreshMainList(int /*how*/) {}
  virtual void FocusMainList() {}
  // The chooser closed: select the top item when nothing is selected, focus
  // the list.
  virtual void ChooserClosed() {}

  // Dropped files.
  virtual void HideStartupNotice() {}
  virtual void OpenTextFile(const std::string& /*path*/) {}  // " Open file" with this name
  virtual void LeaveTextMode() {}                            // back to the last list mode
  virtual void EnterTextMode() {}
  virtual void OpenArchive(const std::string& /*path*/) {}   // " Open archive" with this name
  // The book window gives up its book (it may ask to save it) and opens path.
  virtual bool BookPromptSave() { return true; }
  virtual bool UserOpenBook(const std::string& /*path*/) { return false; }
  virtual void ShowBookWindow() {}
  // The Exit / Close command of the archive modes (it may ask first).
  virtual void ExitCloseCommand() {}
  // Focus the editor when it is visible, else the list.
  virtual void FocusAfterDrop() {}

  // Settings.
  virtual uint16_t WipeRounds() const { return 1; }
  virtual void SetWipeRounds(uint16_t /*rounds*/) {}  // also shown in the rounds box
  virtual void ApplyOptionFlags() {}                 // flags 2-16 to the other windows
  virtual void InitDefaultOutputFolder() {}
  virtual void ShowCommandLineHelp() {}
};

// The installed link; a link that does nothing when none is installed.
TMainWindowLink& MainLink();
// Installs link (nullptr: the one that does nothing); returns the previous.
TMainWindowLink* SetMainWindowLink(TMainWindowLink* link);
bool MainWindowLinkInstalled();
// Installs the main window's own link unless one is installed (windows).
void LinkMainWindow();
