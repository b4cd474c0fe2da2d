// The self-decrypting program as a process: without a display it can reach
// it says so and ends with status 2 instead of waiting for a window nobody
// can see, or ending in Qt's abort, whatever display the environment names.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(SfxProgram, WithoutADisplayItSaysSoAndEndsWithStatus2) {
  const std::vector<std::string> environments = {
      "",
      "DISPLAY=:65000",
      "QT_QPA_PLATFORM=xcb",
      "DISPLAY=:65000 QT_QPA_PLATFORM=xcb",
      "WAYLAND_DISPLAY=/nonexistent/wayland-9 QT_QPA_PLATFORM=wayland",
  };
  for (const std::string& environment : environments) {
    SCOPED_TRACE(environment);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment +
                                " timeout 60 " + QUORVANE_SFX_PROGRAM + " 2>&1";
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
