// Shows the chooser or the settings window over a stand-in main window, to
// look at it or to take a screenshot:
//   chooser-demo WHAT [--grab FILE]
// WHAT: chooser, chooser-update, setup. The chooser browses a small folder
// made under /tmp for the purpose.
#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/SettingsFile.h"
#include "dialogs/DemoShell.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "mainwindow/Info_p.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit_2.h"

namespace {

namespace fs = std::filesystem;

std::string MakeSampleFolder() {
  const fs::path root = fs::temp_directory_path() / "quorvane-chooser-demo" / "projects";
  for (const char* folder : {"Photos 2024", "reports", ".config"}) fs::create_directories(root / folder);
  const std::pair<const char*, size_t> files[] = {
      {"notes.txt", 1536},  {"budget.ods", 48213}, {"budget.ods.zlkc", 48263},
      {"<odd> & name.txt", 7}, {"KEY1.TXT", 155},    {"video.mkv", 734003200 / 1000}};
  for (const auto& [name, size] : files) std::ofstream(root / name, std::ios::binary) << std::string(size, 'x');
  return root.string();
}

bool Show(const std::string& what, bool) {
  if (what == "chooser" || what == "chooser-update") {
    ChooserGroupCaption = what == "chooser" ? " Select Files and Folders to Encrypt, Decrypt Separately or Wipe "
                                            : " Files and Folders to Add to Archive ";
    BrowsedFolder = MakeSampleFolder();
    Form2->BrowseFolders(1);
    if (ChooserItems.size() > 4) ChooserItems[4].StateIndex = TChooserItem::Added;
    Form2->SelectOnly(3);
    RunModal(*Form2);
  } else if (what == "setup") {
    RunModal(*Form11);
  } else {
    std::fprintf(stderr, "unknown window: %s\n", what.c_str());
    QCoreApplication::exit(2);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  return RunDemo(
      argc, argv, "chooser-demo WHAT [--grab FILE]",
      [] {
        DefaultFolder = fs::temp_directory_path().string() + "/";
        DecryptionFolder = fs::temp_directory_path().string() + "/Decrypted";
        OptionFlags = DefaultOptionFlags;
        CreateCommonDialogs();
        SetHintTiming();
        Form2 = new TForm2;
        Form11 = new TForm11;
      },
      Show,
      [] {
        delete Form2;
        delete Form11;
        DestroyCommonDialogs();
      });
}
