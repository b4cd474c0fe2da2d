// Which code Qt may load into the program: plugins only from the Qt
// installation's own plugin folder and the absolute folders QT_PLUGIN_PATH
// names (the user's environment is the user's own choice), never from the
// program's folder or the working folder, which another user may share (a
// download folder, /tmp), and no qt.conf from beside the program, which could
// point Qt anywhere.
#pragma once

#include <QStringList>

#include <memory>
#include <optional>
#include <string>

class QApplication;

// The folders Qt may load plugins from (canonical, the installation's own
// last). Asked before the application object exists, when Qt knows only its
// own paths.
QStringList OwnPluginFolders();

// Creates the application object (argc and argv as QApplication takes them)
// with Qt's own configuration built in, read before anything beside the
// program, and OwnPluginFolders as its plugin folders, while the platform's
// plugins are loaded and from then on.
std::unique_ptr<QApplication> CreateApplicationWithOwnPlugins(int& argc, char** argv);

// An environment variable set (value) or removed (nullptr) while the
// application object is made, then put back as it was: programs started
// later (the desktop opening a folder) get the environment as it was given.
class TEnvironmentFor {
public:
  TEnvironmentFor(const char* name, const char* value);
  ~TEnvironmentFor();
  TEnvironmentFor(const TEnvironmentFor&) = delete;
  TEnvironmentFor& operator=(const TEnvironmentFor&) = delete;

private:
  const char* Name;
  std::optional<std::string> Given;
};
