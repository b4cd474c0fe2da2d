#include "archive/DecryptLocationRequest.h"

#include <cstdlib>

#include "app/SettingsFile.h"
#include "archive/SaveArchiveRequest.h"
#include "dialogs/UserInterface.h"
#include "platform/Files.h"

std::string DecryptionTarget;
bool DecryptToOriginalLocations = true;
bool OpenFolderAfterDecryption = true;
bool DecryptToDefaultFolder = false;

namespace {

TDecryptLocationHandler& Handler() {
  static TDecryptLocationHandler handler;
  return handler;
}

constexpr const char* RelativeFolderMessage =
    "Enter full path of the folder for decrypted files (e.g. /home/user/Decrypted)";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? FolderWithoutSlash(home) : "/";
}

}  // namespace

bool RunDecryptLocationDialog(TDecryptLocationRequest& request) {
  return Handler() ? Handler()(request) : false;
}

TDecryptLocationHandler SetDecryptLocationHandler(TDecryptLocationHandler handler) {
  TDecryptLocationHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void ApplyDecryptLocationFlags() {
  DecryptToOriginalLocations = OptionFlag(8) != '0';
  OpenFolderAfterDecryption = OptionFlag(13) != '0';
  DecryptToDefaultFolder = OptionFlag(14) == '0';
}

void ResetDecryptLocationState() {
  DecryptionTarget.clear();
  DecryptToOriginalLocations = true;
  OpenFolderAfterDecryption = true;
  DecryptToDefaultFolder = false;
}

std::string FallbackDecryptFolder(const std::string& archivePath) {
  return JoinPath(FolderOfPath(archivePath), "Decrypt");
}

std::string InitialDecryptTarget(const std::string& archivePath) {
  return DecryptToDefaultFolder ? DecryptionFolder : FallbackDecryptFolder(archivePath);
}

std::string FullFolderPath(const std::string& text) {
  std::string folder = text;
  if (folder == "~" || folder.starts_with("~/")) folder = HomeFolder() + folder.substr(1);
  if (folder.empty() || folder[0] != '/') return {};
  return FolderWithoutSlash(folder);
}

std::string BrowseStartFolder(const std::string& target, const std::string& archivePath) {
  std::string folder = FullFolderPath(target);
  if (!folder.empty()) {
    for (;;) {
      if (FolderExists(folder)) return folder;
      if (folder == "/") break;
      folder = FolderOfPath(folder);
    }
  }
  const std::string archiveFolder = FolderOfPath(archivePath);
  if (!archiveFolder.empty() && archiveFolder[0] == '/' && FolderExists(archiveFolder)) return archiveFolder;
  const std::string home = HomeFolder();
  return FolderExists(home) ? home : "/";
}

bool IsDefaultDecryptionFolder(const std::string& text) {
  return !text.empty() && FullFolderPath(text) == FullFolderPath(DecryptionFolder);
}

bool SaveDefaultDecryptionFolder(const std::string& text) {
  if (text.empty()) return false;
  const std::string folder = FullFolderPath(text);
  if (folder.empty()) {
    ShowMessageDialog(RelativeFolderMessage, mbOK, mkCaution);
    return false;
  }
  DecryptionFolder = folder;
  SaveSettingsFile();
  return true;
}

TDecryptAcceptResult CheckDecryptLocationAccept(bool toFolder, const std::string& folderText, bool openFolder,
                                                TDecryptLocationRequest& request) {
  std::string folder;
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
  }
  request.ToFolder = toFolder;
  request.Folder = folder;
  request.OpenFolder = openFolder;
  return daAccepted;
}
