/*
 * Keeps the decryption-location choices between runs and holds the window's rules as plain
 * functions. A replaceable handler runs the window, option flags set the starting choices, and the
 * file list's selected items give the original-location folders the window lists. Typed text is
 * turned into a full folder path. The accept check then validates it: an empty folder, then a
 * relative one, then a proposed folder that FolderDoubt finds doubtful. The request is filled only
 * once all three checks pass.
 */
#include "archive/DecryptLocationRequest.h"

#include <cstdlib>
#include <set>

#include "app/SettingsFile.h"
#include "archive/DecryptTarget.h"
#include "archive/SaveArchiveRequest.h"
#include "dialogs/UserInterface.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "platform/PrivateFolder.h"

std::string DecryptionTarget;
bool OpenFolderAfterDecryption = true;
bool DecryptToDefaultFolder = false;
bool DecryptToOriginalLocations = false;

namespace {

// A function-local static exists on first use whatever the order of start-up. While it is still
// empty, RunDecryptLocationDialog reports the dialog as cancelled.
TDecryptLocationHandler& Handler() {
  static TDecryptLocationHandler handler;
  return handler;
}

constexpr const char* RelativeFolderMessage =
    "Enter full path of the folder for decrypted files (e.g. /home/user/Decrypted)";

// HOME counts only when it starts with '/'. When it is unset or relative, the home folder is "/".
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? FolderWithoutSlash(home) : "/";
}

}  // namespace

bool RunDecryptLocationDialog(TDecryptLocationRequest& request) {
  return Handler() ? Handler()(request) : false;
}

TDecryptLocationHandler SetDecryptLocationHandler(TDecryptLocationHandler handler) {
  // The current handler is moved out before the new one is stored. Passing an empty handler
  // therefore removes the window and returns it to the caller.
  TDecryptLocationHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void ApplyDecryptLocationFlags() {
  // Each flag character is compared with '0'. Flag 14 works the other way round: a '0' there turns
  // DecryptToDefaultFolder on.
  DecryptToOriginalLocations = OptionFlag(8) != '0';
  OpenFolderAfterDecryption = OptionFlag(13) != '0';
  DecryptToDefaultFolder = OptionFlag(14) == '0';
}

void ResetDecryptLocationState() {
  DecryptionTarget.clear();
  OpenFolderAfterDecryption = true;
  DecryptToDefaultFolder = false;
  DecryptToOriginalLocations = false;
}

std::vector<std::string> OriginalLocationFolders() {
  std::vector<std::string> folders;
  std::set<std::string> named;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next) {
    const bool folder = e->Kind == kindChosenFolder || e->Kind == kindFoundFolder;
    const bool file = e->Kind == kindChosenFile || e->Kind == kindFoundFile;
    // Files count only when chosen for decryption. Folders also count when selQualifiedBelow.
    // Every other entry is skipped.
    if (!(file && e->Selection == selDecrypt) &&
        !(folder && (e->Selection == selDecrypt || e->Selection == selQualifiedBelow)))
      continue;
    TItemTarget target;
    if (!ItemTargetOf(*e, true, false, "", target)) continue;
    // The target's base holds the item's top-level item: a top-level folder
    // is named itself (for everything in it), a top-level file by the base.
    target.Parts.resize(folder || target.Parts.size() > 1 ? 1 : 0);
    std::string top = target.Path();
    // The set drops repeats, while the vector keeps the order in which each folder was first seen.
    if (named.insert(top).second) folders.push_back(std::move(top));
  }
  return folders;
}

std::string OriginalLocationsText(const std::vector<std::string>& folders) {
  // Example: five folders give three lines plus "and 2 more folders"; four give "and 1 more
  // folder".
  constexpr size_t Shown = 3;
  if (folders.empty()) return {};
  std::string text = "Decrypted files go to:";
  // One folder a line: a line end or other control character inside a name
  // shows escaped, so no name can pass for another line.
  for (size_t i = 0; i < folders.size() && i < Shown; ++i) text += "\n" + VisibleText(folders[i]);
  if (folders.size() > Shown) {
    const size_t more = folders.size() - Shown;
    text += "\nand " + std::to_string(more) + (more == 1 ? " more folder" : " more folders");
  }
  return text;
}

std::string FallbackDecryptFolder(const std::string& archivePath) {
  return JoinPath(FolderOfPath(archivePath), "Decrypt");
}

bool IsProposedDecryptFolder(const std::string& folder, const std::string& archivePath) {
  // An empty folder is never a proposed one, even if the default decryption folder is also empty.
  return !folder.empty() && (folder == FallbackDecryptFolder(archivePath) || IsDefaultDecryptionFolder(folder));
}

std::string ProposedFolderRefusal(const std::string& folder) {
  return ProposedFolderRefusal(folder, FolderDoubt(folder));
}

std::string ProposedFolderRefusal(const std::string& folder, TFolderDoubt doubt) {
  const std::string reason = DoubtReason(doubt);
  // An empty reason means FolderDoubt found nothing, so the folder may be used.
  if (reason.empty()) return {};
  return "Folder " + folder + " already exists and " + reason +
         ". Decrypted files are not saved in a folder that others could have prepared or can write to";
}

std::string InitialDecryptTarget(const std::string& archivePath) {
  return DecryptToDefaultFolder ? DecryptionFolder : FallbackDecryptFolder(archivePath);
}

// Example with HOME "/home/u": "~/d/" becomes "/home/u/d" and "~" becomes "/home/u". "~u/d" and
// "d" do not start with '/' after this step and give "".
std::string FullFolderPath(const std::string& text) {
  std::string folder = text;
  if (folder == "~" || folder.starts_with("~/")) folder = HomeFolder() + folder.substr(1);
  if (folder.empty() || folder[0] != '/') return {};
  return FolderWithoutSlash(folder);
}

std::string BrowseStartFolder(const std::string& target, const std::string& archivePath) {
  std::string folder = FullFolderPath(target);
  if (!folder.empty()) {
    // Climbs parent by parent to the first folder that exists. Example: with /a/b/c missing and /a
    // present, the browser starts at /a. The loop stops at "/" even if that is missing.
    for (;;) {
      if (FolderExists(folder)) return folder;
      if (folder == "/") break;
      folder = FolderOfPath(folder);
    }
  }
  const std::string archiveFolder = FolderOfPath(archivePath);
  // The archive's folder is used only when it is an absolute path that exists.
  if (!archiveFolder.empty() && archiveFolder[0] == '/' && FolderExists(archiveFolder)) return archiveFolder;
  const std::string home = HomeFolder();
  return FolderExists(home) ? home : "/";
}

bool IsDefaultDecryptionFolder(const std::string& text) {
  // Both sides are normalised, so "~/x/" matches a stored "/home/u/x".
  return !text.empty() && FullFolderPath(text) == FullFolderPath(DecryptionFolder);
}

bool SaveDefaultDecryptionFolder(const std::string& text) {
  // Empty text returns false without a message; only relative text shows one.
  if (text.empty()) return false;
  const std::string folder = FullFolderPath(text);
  if (folder.empty()) {
    ShowMessageDialog(RelativeFolderMessage, mbOK, mkCaution);
    return false;
  }
  DecryptionFolder = folder;
  // The settings file is written only after the text became a full path.
  SaveSettingsFile();
  return true;
}

TDecryptAcceptResult CheckDecryptLocationAccept(bool toFolder, const std::string& folderText, bool openFolder,
                                                bool userFolder, TDecryptLocationRequest& request) {
  std::string folder;
  bool proposed = false;
  if (toFolder) {
    if (folderText.empty()) {
      ShowMessageDialog("Choose folder for decrypted files - use 'Choose folder' button", mbOK, mkCaution);
      return daFocusBrowse;
    }
    folder = FullFolderPath(folderText);
    if (folder.empty()) {
      ShowMessageDialog(RelativeFolderMessage, mbOK, mkCaution);
      return daFocusFolder;
    }
    // A folder the user typed or picked skips the refusal check entirely. Only a folder the window
    // proposed is checked against FolderDoubt.
    proposed = !userFolder && IsProposedDecryptFolder(folder, request.ArchivePath);
    if (const std::string refusal = proposed ? ProposedFolderRefusal(folder) : ""; !refusal.empty()) {
      ShowMessageDialog(refusal + ". Choose another folder - use 'Choose folder' button", mbOK, mkCaution);
      return daFocusBrowse;
    }
  }
  // The request is written only here, after every check passed. Decrypting to original locations
  // stores an empty Folder and Proposed false.
  request.ToFolder = toFolder;
  request.Folder = folder;
  request.OpenFolder = openFolder;
  request.Proposed = proposed;
  return daAccepted;
}
