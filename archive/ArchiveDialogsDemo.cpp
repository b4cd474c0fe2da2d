// Shows one archive dialog over a stand-in main window, to look at it or to
// take a screenshot:
//   archive-dialogs-demo WHAT [--grab FILE]
// WHAT: save, update, location, location-original, info, info-delete. With
// --grab the screen is saved to FILE once the dialog is up, and the program
// ends.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/SettingsFile.h"
#include "archive/ArchiveDialogs.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/SaveArchiveRequest.h"
#include "dialogs/DemoShell.h"
#include "dialogs/WindowInterface.h"

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? home : "/tmp";
}

bool Show(const std::string& what, bool) {
  if (what == "save" || what == "update") {
    TSaveArchiveRequest request;
    request.KeyNote = knVerified;
    if (what == "update") {
      request.Update = true;
      request.ArchivePath = request.UpdatedArchive = Home() + "/Documents/tax papers 2024.zlka";
      request.FullPaths = true;
      request.VolumeSizeMB = 700;
      request.Comment = "Scanned receipts and the <final> return.\r\nKey hint: the usual one.";
    } else {
      ArchiveSaveDialog.FileName = Home() + "/a";
    }
    RunSaveArchiveDialog(request);
  } else if (what == "location" || what == "location-original") {
    TDecryptLocationRequest request;
    request.ArchivePath = Home() + "/Downloads/photos.zlka";
    request.FullPaths = what == "location-original";
    if (request.FullPaths)
      request.OriginalFolders = {Home() + "/Pictures/Summer 2024", Home() + "/Pictures/Scans", "/media/card/DCIM",
                                 Home() + "/Documents"};
    DecryptToOriginalLocations = request.FullPaths;  // as with "Decrypt to original locations" in the settings
    RunDecryptLocationDialog(request);
  } else if (what == "info" || what == "info-delete") {
    TArchiveInfo info;
    info.Path = Home() + "/Backups/photos & videos.zlka";
    info.VolumeCount = 3;
    info.MaxVolumeSize = 700000000;
    info.TotalSize = 1834567890;
    info.Compressed = true;
    info.FullPaths = true;
    info.AboutToBeDeleted = what == "info-delete";
    info.Comment = "Summer 2024, both cameras.\r\n<b>Not bold</b> - comments are plain text.";
    ShowArchiveInfo(info);
  } else {
    std::fprintf(stderr, "unknown dialog: %s\n", what.c_str());
    QCoreApplication::exit(2);
  }
  return false;  // each window is modal: the run ends when it closes
}

}  // namespace

int main(int argc, char** argv) {
  return RunDemo(
      argc, argv, "archive-dialogs-demo WHAT [--grab FILE]",
      [] {
        DefaultFolder = Home();
        DecryptionFolder = Home() + "/Decrypted";
        CreateCommonDialogs();
        CreateArchiveDialogs();
      },
      Show,
      [] {
        DestroyArchiveDialogs();
        DestroyCommonDialogs();
      });
}
