// Shows one common dialog over a stand-in main window, to look at it or to
// take a screenshot:
//   dialogs-demo WHAT [--grab FILE]
// WHAT: question, error, caution, info, path, buttons, help, copy, report,
// plain, progress. With --grab the screen is saved to FILE once the dialog is
// up, and the program ends.
#include "dialogs/DemoShell.h"
#include "dialogs/Info.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

// Fills the report globals and shows the checksum line followed by the body, after first setting
// Form4's Tag to 3.
void ShowReport() {
  ReportChecksum = "3A 9F 00 C4 71 5E 2B D8 16 E0 4C 93 7A 05 BB 62 F1 28 8D 47";
  ReportBody = "\r\n\r\nThis is the Qelm-MAC checksum computed for  3  files:\r\n\r\n"
               "holiday.jpg\r\nphotos/beach.jpg\r\nphotos/tent & lake <2024>.jpg";
  Form4->Tag = 3;
  ShowInfoText(ReportChecksum + ReportBody);
}

// A grab run leaves the progress window as it is for the screenshot. A live run calls
// StepProgress(5) every 50 ms until CancelRequested is set or ProgressPos reaches 1000, then
// closes the window and quits. Its parent qApp deletes the timer along with the application.
void StartProgress(bool live) {
  ShowProgress("Encrypting files", 1000);
  SetProgressCaption("/home/user/Documents/reports/2024/quarterly summary.ods");
  UpdateProgress(350);
  if (!live) return;
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    StepProgress(5);
    if (CancelRequested || ProgressPos >= 1000) {
      timer->stop();
      CloseProgress();
      QCoreApplication::quit();
    }
  });
  timer->start(50);
}

// Every branch except progress returns false, so a live run ends once the dialog call returns. An
// unknown name exits with code 2, the same code as a usage error.
bool Show(const std::string& what, bool live) {
  if (what == "question") {
    // Arrange focuses DefaultButton when it is in the shown set, so No gets the focus here rather
    // than the first button.
    DefaultButton = mbNo;
    ShowMessageDialog("File /home/user/notes.txt already exists. Overwrite it?", mbYes + mbNo + mbCancel, mkQuestion);
  } else if (what == "error") {
    ShowMessageDialog("Error in writing to file /home/user/archive.zlka.", mbRetry + mbBreak, mkError);
  } else if (what == "caution") {
    ShowMessageDialog("Are you sure to break operation?", mbNo + mbBreak + mbCancel, mkCaution);
  } else if (what == "info") {
    ShowMessageDialog("MAC: OK - Decryption finished successfully", mbOK, mkInformation);
  } else if (what == "path") {
    // Adds the 41-character component until the path reaches 300 characters: 10 + 7 × 41 = 297
    // falls short, so eight are added, giving 338 characters with no space. CutIntoLines can then
    // end its lines only after a '/' or where a line is full.
    std::string path = "/home/user";
    while (path.size() < 300) path += "/a_rather_long_folder_name_without_spaces";
    ShowMessageDialog("No access in opening file " + path + ". Skip this file?",
                      mbYes + mbRetry + mbYesToAll + mbBreak, mkError);
  } else if (what == "buttons") {
    // 0x7FF equals AllButtons in the layout code, so all eleven buttons show.
    ShowMessageDialog("Every button, in its fixed order.", 0x7FF, mkQuestion);
  } else if (what == "help") {
    ShowInfoText("\r\nCURRENT HELP:\r\n----------------------------\r\n\r\n"
                 "Press RIGHT MOUSE BUTTON on any button\r\n"
                 "and you will get the information on how the button works!");
  } else if (what == "copy") {
    Form4->Tag = 1;
    ShowInfoText("Files that could not be processed:\r\n\r\n/home/user/locked.db\r\n/home/user/<odd> & name.txt");
  } else if (what == "report") {
    ShowReport();
  } else if (what == "plain") {
    Form4->Tag = 4;
    ShowInfoText("Command line parameters:\r\n\r\n/k=key  /kf=key file  /src=source  /dst=destination");
  } else if (what == "progress") {
    StartProgress(live);
    return true;  // the window stays up without a modal loop
  } else {
    std::fprintf(stderr, "unknown dialog: %s\n", what.c_str());
    QCoreApplication::exit(2);
    return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The common dialogs are created before show runs and destroyed after the event loop ends.
  return RunDemo(argc, argv, "dialogs-demo WHAT [--grab FILE]", CreateCommonDialogs, Show, DestroyCommonDialogs);
}
