// The self-decrypting program as a process: without a display it can reach
// it says so and ends with status 2 instead of waiting for a window nobody
// can see, or ending in Qt's abort, whatever display the environment names.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/PlantedPlugins.h"
#include "tests/platform/TempFolder.h"
#include "tests/platform/UndumpableWatch.h"

extern char** environ;

namespace {

// Runs the shell command, which starts the program where it cannot reach a
// display: it says so and ends with status 2.
void ExpectNoDisplayEnd(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
  EXPECT_NE(output.find("needs a graphical display"), std::string::npos) << output;
}

TEST(SfxProgram, WithoutADisplayItSaysSoAndEndsWithStatus2) {
  struct Row {
    std::string environment;
    bool server = false;  // on an X server of its own, which it may not use
  };
  std::vector<Row> rows = {
      {""},
      {"DISPLAY=:65000"},
      {"QT_QPA_PLATFORM=xcb"},
      {"DISPLAY=:65000 QT_QPA_PLATFORM=xcb"},
      {"WAYLAND_DISPLAY=/nonexistent/wayland-9 QT_QPA_PLATFORM=wayland"},
      {"QT_QPA_PLATFORM=eglfs"},
      {"QT_QPA_PLATFORM=linuxfb"},
      {"QT_QPA_PLATFORM=vnc"},
  };
  if (::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/xauth", X_OK) == 0)
    rows.push_back({"XAUTHORITY=/nonexistent", true});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.environment);
    const std::string run = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + r.environment + " timeout 60 " +
                            QUORVANE_SFX_PROGRAM;
    const std::string server = std::string(QUORVANE_ON_X_SERVER) + " 1280x900";
    const std::string command = r.server ? server + " sh -c '" + run + "' 2>&1" : "env -u DISPLAY " + run + " 2>&1";
    ExpectNoDisplayEnd(command);
  }
}

// A copy of the program in a folder where another user planted plugins, or a
// qt.conf that names a folder of theirs, or plugins below the working folder
// that a relative QT_PLUGIN_PATH names, or started with Qt's own options that
// name a planted plugin, loads none of them: Qt gets the program's name alone.
TEST(SfxProgram, LoadsNoPlantedPlugin) {
  for (const TPlantRoute route : PlantRoutes) {
    SCOPED_TRACE(static_cast<int>(route));
    TTempFolder dir;
    std::filesystem::copy_file(QUORVANE_SFX_PROGRAM, dir / "archive.exe");
    const TPlantedPlugins planted = PlantPlugins(dir.Path(), route);
    std::string command = "cd " + dir.Path() + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
    for (const std::string& e : planted.Environment) command += " " + e;
    command += " timeout 60 ./archive.exe";
    for (const std::string& o : planted.Options) command += " " + o;
    ExpectNoDisplayEnd(command + " 2>&1");
    EXPECT_EQ(LoadedPlugins(planted), std::vector<std::string>{});
  }
}

// Started on a display (the test runs on an X server of its own when
// QUORVANE_TEST_ON_X_SERVER is set), the program waits in its key input:
// meanwhile no core file and no other process of the same user can take
// what it holds.
TEST(SfxOnDisplay, RunsUndumpable) {
  const char* display = std::getenv("DISPLAY");
  const char* authority = std::getenv("XAUTHORITY");
  if (!std::getenv("QUORVANE_TEST_ON_X_SERVER") || !display || !authority) GTEST_SKIP() << "needs its X server";
  TTempFolder dir;
  uid_t nobody = 0;
  gid_t nogroup = 0;
  ASSERT_TRUE(NobodyIds(nobody, nogroup));
  // The display's cookie, readable by the user the program runs as.
  TTempFolder::Write(dir / "authority", TTempFolder::Read(authority));
  for (const std::string& path : {dir.Path(), dir / "authority"})
    ASSERT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
  std::vector<std::string> environment = {"HOME=" + dir.Path(), "XAUTHORITY=" + dir / "authority"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("WAYLAND_DISPLAY=") && !entry.starts_with("QT_QPA_PLATFORM=") &&
        !entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("XAUTHORITY=") && !entry.starts_with("HOME="))
      environment.push_back(entry);
  }
  const TUndumpableWatch watch = WatchUndumpable({QUORVANE_SFX_PROGRAM}, environment, dir.Path(), 30, true);
  EXPECT_TRUE(watch.SeenUndumpable);
  EXPECT_TRUE(NoCoreFile(watch.CoreLimit)) << watch.CoreLimit;
}

}  // namespace
