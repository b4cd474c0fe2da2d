// Plugins and a qt.conf that another local user plants where Qt would load
// them into a program (tests/platform/PlantedPlugin.h): beside a copy of the
// program, in a folder that a qt.conf beside it names, below the working
// folder (a relative QT_PLUGIN_PATH), or in a folder that Qt's own
// command-line options name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"

enum class TPlantRoute { BesideTheProgram, QtConf, WorkingFolder, QtOption };
inline constexpr TPlantRoute PlantRoutes[] = {TPlantRoute::BesideTheProgram, TPlantRoute::QtConf,
                                              TPlantRoute::WorkingFolder, TPlantRoute::QtOption};

struct TPlantedPlugins {
  std::vector<std::string> Files;        // every planted plugin
  std::vector<std::string> Environment;  // what makes the program look for them ("NAME=value")
  std::vector<std::string> Options;      // Qt's options that name them (QtOption)
};

// Plants by route into folder, which holds the program's copy and is its
// working folder. The plugins answer to the theme the environment asks for
// (qt6ct), to the "png" image format and to the platform "planted".
inline TPlantedPlugins PlantPlugins(const std::string& folder, TPlantRoute route) {
  namespace fs = std::filesystem;
  TPlantedPlugins planted;
  const auto plant = [&](const std::string& from, const std::string& into) {
    fs::create_directories(into);
    const std::string to = into + "/" + fs::path(from).filename().string();
    fs::copy_file(from, to);
    planted.Files.push_back(to);
  };
  const auto plantAll = [&](const std::string& into) {
    plant(PLANTED_THEME_PLUGIN, into + "/platformthemes");
    plant(PLANTED_IMAGE_PLUGIN, into + "/imageformats");
  };
  planted.Environment = {"QT_QPA_PLATFORMTHEME=qt6ct"};
  switch (route) {
    case TPlantRoute::BesideTheProgram: plantAll(folder); break;
    case TPlantRoute::QtConf: {
      // The platforms there are Qt's own, so that Qt can still start.
      const std::string elsewhere = folder + "/elsewhere";
      plantAll(elsewhere);
      fs::create_directory_symlink(fs::path(QT_OWN_PLUGINS) / "platforms", elsewhere + "/platforms");
      for (const char* name : {"/qt.conf", "/qt6.conf"})
        TTempFolder::Write(folder + name, "[Paths]\nPlugins=" + elsewhere + "\n");
      break;
    }
    case TPlantRoute::WorkingFolder:
      plantAll(folder + "/relative");
      plant(PLANTED_THEME_PLUGIN, folder + "/relative/platforms");
      planted.Environment.push_back("QT_PLUGIN_PATH=relative");
      planted.Environment.push_back("QT_QPA_PLATFORM_PLUGIN_PATH=relative/platforms");
      break;
    case TPlantRoute::QtOption: {
      const std::string named = folder + "/named";
      plant(PLANTED_PLATFORM_PLUGIN, named);
      plant(PLANTED_THEME_PLUGIN, named);
      planted.Options = {"-platformpluginpath", named, "-platform", "planted", "-platformtheme", "qt6ct"};
      break;
    }
  }
  return planted;
}

// The planted plugins that were loaded.
inline std::vector<std::string> LoadedPlugins(const TPlantedPlugins& planted) {
  std::vector<std::string> loaded;
  for (const std::string& file : planted.Files)
    if (std::filesystem::exists(file + ".loaded")) loaded.push_back(file);
  return loaded;
}
