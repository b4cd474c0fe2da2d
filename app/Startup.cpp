#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/CommandLineRun.h"
#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "app/StartupRules.h"
#include "archive/ArchiveDialogs.h"
#include "dialogs/Info.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/Decr.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/SelDirUnit.h"
#include "mainwindow/Info_p.h"
#include "mainwindow/SelDirUnit_2.h"
#include "platform/Files.h"
#include "platform/ProgramPath.h"

#include <QApplication>
#include <QCheckBox>

#include <climits>
#include <cstdio>

namespace {

void ProcessMessages() { QCoreApplication::processEvents(); }

// The start-up help, until the user ticks "Don't show this again".
void ShowStartupHelp() {
  // Without a display nobody could read it or close it.
  if (SettingsFileName.empty() || OptionFlag(17) != '1' || !Form4 || !HaveDisplay()) return;
  Form4->CheckBox2->setChecked(false);
  Form4->CheckBox2->show();
  ShowInfoText("\r\nCURRENT HELP:\r\n----------------------------\r\n\r\nPress RIGHT MOUSE BUTTON on any button\r\n"
               "and you will get the information on how the button works!");
  Form4->CheckBox2->hide();
  if (Form4->CheckBox2->isChecked()) {
    SetOptionFlag(17, '0');
    SaveSettingsFile();
  }
}

// Puts a file named on the command line into the file list, as a dropped
// file is added.
bool AddStartupFile(TForm1& form, const std::string& path) {
  LinkMainWindow();
  if (!Form2) Form2 = new TForm2(&form);
  return Form2->AddChosenItems(srcDropped, {path}).Result == addDone && FileListCount() > 0;
}

}  // namespace

namespace {

// Qt's own warnings (a missing runtime folder, what the offscreen platform
// cannot do) say nothing to the user and would stand between the program's
// messages on standard error.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

int RunApplication(int argc, char** argv) {
  qInstallMessageHandler(QuietQtMessages);
  std::unique_ptr<QApplication> application = CreateApplication(argv[0], AppTitle);
  const bool allocationOk = AllocateWorkBuffer();

  ResetCommandLineState();
  CommandLineMode = false;
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  const TStartupCommandLine commandLine = ClassifyCommandLine(params);
  // The parameters may hold a key text: no copy stays behind.
  for (std::string& p : params) WipeBytes(p.data(), p.size());
  params.clear();
  OpenSwitch = commandLine.Switch;
  OpenSwitchFile = commandLine.File;

  InitSettingsFileName(ProgramFolder());
  const std::string settingsRefused = LoadSettingsFile();

  // The main window first: dialogs centre on it, and it is visible from here.
  // Without a display it stays hidden: nothing is painted for nobody (the
  // offscreen platform would paint it, on threads of its own).
  auto* form1 = new TForm1;
  SetMainWindow(form1);
  form1->setWindowTitle(QString(" ") + AppTitle);
  if (HaveDisplay()) form1->show();
  if (!Form2) Form2 = new TForm2(form1);
  CreateCommonDialogs();
  // Without a display nobody could answer a window: messages go to standard
  // error and questions get the answer that changes nothing.
  if (!HaveDisplay()) SetUserInterface(nullptr);
  CreateArchiveDialogs();
  CreateKeyWindows();
  if (!Form11) Form11 = new TForm11(form1);
  ProcessMessages();
  SetHintTiming(DefaultHintPause, DefaultHintHidePause);
  // Said over a main window set up as it stays.
  const auto sayWhySettingsAreNotUsed = [&settingsRefused] {
    if (!settingsRefused.empty()) ShowMessageDialog(settingsRefused, mbOK, mkCaution);
  };

  int exitCode = 0;
  if (!allocationOk) {
    sayWhySettingsAreNotUsed();
    ShowMessageDialog("Memory allocation error. Application will be closed.", mbOK, mkError);
    exitCode = 1;
  } else {
    form1->ApplyOptionFlags();
    form1->InitDefaultOutputFolder();
    StubLength = 745020;
    form1->setWindowTitle(QString(" ") + AppTitle + " - initializing...");
    ProcessMessages();
    const TProgramStubCheck stub = CheckProgramFile(ProgramFilePath());
    StubOffset = stub.Found && stub.Offset <= INT32_MAX ? static_cast<int32_t>(stub.Offset) : -1;
    form1->ShowStartupNotice(std::string(AppTitle), stub.Notice);
    Form11->setWindowTitle(QString(" ") + AppTitle + " - Setup");
    form1->setWindowTitle(QString(" ") + AppTitle);
    sayWhySettingsAreNotUsed();
    ShowStartupHelp();

    bool endNow = false;
    if (commandLine.CommandLineMode || commandLine.Unusable) {
      // An unusable line shows the parameter list; with a display the window
      // then runs as usual.
      const int status = RunCommandLine(*form1, argc, argv);
      if (status != exitUnusable || !HaveDisplay()) {
        exitCode = status;
        endNow = true;
      }
    }
    if (!endNow) {
      switch (OpenSwitch) {
        case switchOpenArchive:
          // Opening asks for the key in a window; without a display the
          // start ends below with the display message instead of waiting.
          if (!HaveDisplay()) break;
          form1->SetMainListMode(modeFiles);
          form1->BitBtn12Click();
          break;
        case switchOpenBook:
          // The key is asked for in a window, as for /OPENA.
          if (!HaveDisplay()) break;
          form1->OpenBookAtStart(OpenSwitchFile);
          break;
        case switchOpenSeparate:
          form1->SetMainListMode(modeFiles);
          AddStartupFile(*form1, OpenSwitchFile);
          break;
        case switchOpenChecksum: {
          const std::string target = ChecksumReportTarget(OpenSwitchFile);
          if (!FileExists(target)) {
            ShowMessageDialog("File " + target + " does not exist!", mbOK, mkError);
          } else {
            form1->SetMainListMode(modeFiles);
            if (AddStartupFile(*form1, target)) form1->BitBtnHashClick();
          }
          endNow = true;
          break;
        }
        default: break;
      }
    }
    OpenSwitch = switchNone;
    WipeBytes(OpenSwitchFile.data(), OpenSwitchFile.size());
    OpenSwitchFile.clear();
    ProcessMessages();
    if (!endNow && !HaveDisplay()) {
      std::fprintf(stderr, "Quorvane needs a display to run as a window.\n");
      exitCode = exitUnusable;
      endNow = true;
    }
    if (!endNow) exitCode = application->exec();
  }
  form1->close();
  delete form1;  // the chooser and the settings window go with it
  DestroyKeyWindows();
  DestroyArchiveDialogs();
  DestroyCommonDialogs();
  KeyParameter.Wipe();
  return exitCode;
}
