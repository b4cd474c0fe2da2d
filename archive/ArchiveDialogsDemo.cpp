// Shows one archive dialog over a stand-in main window, to look at it or to
// take a screenshot:
//   archive-dialogs-demo WHAT [--grab FILE]
// WHAT: save, update, location, location-original, info, info-delete. With
// --grab the screen is saved to FILE once the dialog is up, and the program
// ends.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>

#include "app/SettingsFile.h"
#include "archive/ArchiveDialogs.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/SaveArchiveRequest.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? home : "/tmp";
}

bool Show(const std::string& what) {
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
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto app = CreateApplication(argc, argv, "Quorvane 5");
  if (argc < 2) {
    std::fprintf(stderr, "usage: archive-dialogs-demo WHAT [--grab FILE]\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::string grab = argc >= 4 && std::string(argv[2]) == "--grab" ? argv[3] : "";

  QLabel main("Quorvane 5 - main window stand-in");
  main.setTextFormat(Qt::PlainText);
  main.setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  // Darker than the dialogs, so their edges show without a window manager.
  main.setStyleSheet("QLabel { background: #56606b; color: white; padding: 12px; }");
  main.setWindowTitle(" Quorvane 5");
  main.setGeometry(60, 40, 820, 600);
  main.show();
  SetMainWindow(&main);
  DefaultFolder = Home();
  DecryptionFolder = Home() + "/Decrypted";
  CreateCommonDialogs();
  CreateArchiveDialogs();
  SetHintTiming();

  if (!grab.empty()) {
    QTimer::singleShot(1000, [grab] {
      QScreen* screen = QGuiApplication::primaryScreen();
      const bool saved = screen && screen->grabWindow(0).save(QString::fromStdString(grab));
      if (!saved) std::fprintf(stderr, "could not save %s\n", grab.c_str());
      QCoreApplication::exit(saved ? 0 : 1);
    });
  }
  int result = 0;
  QTimer::singleShot(0, [what, &result, live = grab.empty()] {
    if (!Show(what)) result = 2;
    if (live || result) QCoreApplication::quit();
  });
  const int status = app->exec();
  DestroyArchiveDialogs();
  DestroyCommonDialogs();
  return result ? result : status;
}
