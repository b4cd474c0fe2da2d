// The self-decrypting program as a process: without a display it can reach
// it says so and ends with status 2 instead of waiting for a window nobody
// can see, or ending in Qt's abort, whatever display the environment names.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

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
  };
  if (::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/xauth", X_OK) == 0)
    rows.push_back({"XAUTHORITY=/nonexistent", true});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.environment);
    const std::string run = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + r.environment + " timeout 60 " +
                            QUORVANE_SFX_PROGRAM;
    const std::string server = std::string(QUORVANE_ON_X_SERVER) + " 1280x900";
    const std::string command = r.server ? server + " sh -c '" + run + "' 2>&1" : "env -u DISPLAY " + run + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << output;
    EXPECT_NE(output.find("needs a graphical display"), std::string::npos) << output;
  }
}

}  // namespace
