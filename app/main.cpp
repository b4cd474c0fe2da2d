// Program entry. Command-line switches run the command-line mode; otherwise,
// until the start-up exists, a placeholder window shows.
#include <QApplication>
#include <QLabel>

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/CommandLineRun.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDirUnit.h"

namespace {

bool IsOpenSwitch(int argc, char** argv) {
  if (argc != 3) return false;
  const std::string word = UpperCaseText(argv[1]);
  return word == "/OPENA" || word == "/OPENB" || word == "/OPENC" || word == "/OPENS";
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QApplication> app = CreateApplication(argc, argv, "Quorvane 5");
  const int count = argc - 1;
  if (count > 0 && !IsOpenSwitch(argc, argv)) {
    CreateCommonDialogs();
    auto form = std::make_unique<TForm1>();
    SetMainWindow(form.get());
    form->show();
    const bool unusable = count == 1 || count > static_cast<int>(MaxCommandLineParameters);
    const int status = RunCommandLine(*form, argc, argv, unusable);
    if (status != exitUnusable || !HaveDisplay()) {
      form.reset();
      DestroyCommonDialogs();
      return status;
    }
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    const int code = app->exec();
    form.reset();
    DestroyCommonDialogs();
    return code;
  }
  QLabel window("Quorvane 5");
  window.setWindowTitle("Quorvane 5");
  window.setTextFormat(Qt::PlainText);
  window.resize(400, 200);
  window.show();
  return app->exec();
}
