#include "app/CommandLineRun.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDirUnit.h"

namespace {

void RunCommand(TForm1& form, uint32_t operation) {
  switch (operation) {
    case clEncrypt: form.Button4Click(); break;
    case clDecrypt: form.Button6Click(); break;
    case clWipe: form.BitBtn15Click(); break;
    default: break;
  }
}

}  // namespace

int RunCommandLine(TForm1& form, int argc, char** argv) {
  // Nobody could answer a window on the offscreen platform.
  TUserInterface* windows = HaveDisplay() ? nullptr : SetUserInterface(nullptr);
  // A line of too few or too many parameters is refused there, with why.
  std::vector<std::string> params = CommandLineParameters(argc, argv);
  const int status = RunCommandLineMode(params, [&form](uint32_t operation) { RunCommand(form, operation); });
  if (status == exitUnusable) ShowCommandLineHelp();
  if (windows) SetUserInterface(windows);
  return status;
}
