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

void MaskKeyParameter(int argc, char** argv) {
  if (argc < 2) return;
  char* param = argv[1];
  if (UpperCaseText(std::string_view(param, std::min<size_t>(std::strlen(param), 3))) != "/K=") return;
  for (char* c = param + 3; *c; ++c) *c = '*';
}

void RunCommand(TForm1& form, uint32_t operation) {
  switch (operation) {
    case clEncrypt: form.Button4Click(); break;
    case clDecrypt: form.Button6Click(); break;
    case clWipe: form.BitBtn15Click(); break;
    default: break;
  }
}

}  // namespace

int RunCommandLine(TForm1& form, int argc, char** argv, bool unusable) {
  // Nobody could answer a window on the offscreen platform.
  TUserInterface* windows = HaveDisplay() ? nullptr : SetUserInterface(nullptr);
  int status = exitUnusable;
  if (!unusable) {
    std::vector<std::string> params(argv + 1, argv + argc);
    MaskKeyParameter(argc, argv);
    status = RunCommandLineMode(params, [&form](uint32_t operation) { RunCommand(form, operation); });
  }
  if (status == exitUnusable) ShowCommandLineHelp();
  if (windows) SetUserInterface(windows);
  return status;
}
