#include "platform/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/platform/TempFolder.h"

namespace {

// Windows only ever open on a platform whose display was checked (with
// offscreen behind it should it still not start); anything else is the
// headless run on offscreen.
TEST(Display, OnlyCheckedPlatformsStartWithWindows) {
  struct Row {
    std::string requested;
    bool x, wayland, preferWayland;
    std::string platform;
    bool windowed;
  };
  const Row rows[] = {
      // Nothing requested: the displays that are there.
      {"", false, false, false, "offscreen", false},
      {"", true, false, false, "xcb;offscreen", true},
      {"", false, true, false, "wayland;offscreen", true},
      {"", true, true, false, "xcb;wayland;offscreen", true},
      {"", true, true, true, "wayland;xcb;offscreen", true},
      // A checked platform that is there is kept, with its options.
      {"xcb", true, true, true, "xcb;offscreen", true},
      {"xcb:nograb", true, false, false, "xcb:nograb;offscreen", true},
      {"wayland-egl", true, true, false, "wayland-egl;offscreen", true},
      {"wayland;xcb", true, false, false, "xcb;offscreen", true},
      // One that is not there gives way to the other, or to the headless run.
      {"xcb", false, true, false, "wayland;offscreen", true},
      {"wayland", false, false, false, "offscreen", false},
      // Platforms whose devices cannot be checked are never started.
      {"eglfs", false, false, false, "offscreen", false},
      {"linuxfb:fb=/dev/fb0", false, false, false, "offscreen", false},
      {"vnc", false, false, false, "offscreen", false},
      {"vnc", true, false, false, "xcb;offscreen", true},
      {"eglfs;xcb", true, false, false, "xcb;offscreen", true},
      {"vkkhrdisplay", false, true, false, "wayland;offscreen", true},
      // A headless run asked for stays headless, on offscreen with its options.
      {"offscreen", true, true, false, "offscreen", false},
      {"offscreen:configfile=/x/screen.json", true, false, false, "offscreen:configfile=/x/screen.json", false},
      {"minimal", true, false, false, "offscreen", false},
  };
  for (const Row& r : rows) {
    const std::string at = "'" + r.requested + "' x=" + std::to_string(r.x) + " wayland=" + std::to_string(r.wayland);
    const TDisplayChoice choice = ChooseDisplayFor(r.requested, r.x, r.wayland, r.preferWayland);
    EXPECT_EQ(choice.Platform, r.platform) << at;
    EXPECT_EQ(choice.Windowed, r.windowed) << at;
  }
}

TEST(Display, WindowedChoiceEndedOnOffscreenIsHeadless) {
  const TDisplayChoice windowed = ChooseDisplayFor("", true, false, false);
  EXPECT_TRUE(StartedAsChosen(windowed, "xcb"));
  EXPECT_FALSE(StartedAsChosen(windowed, "offscreen"));
  EXPECT_TRUE(StartedAsChosen(ChooseDisplayFor("", false, false, false), "offscreen"));
}

// Sets (or with nullptr removes) an environment variable for one test.
class TEnvironment {
public:
  TEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~TEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

// A Wayland socket handed over already connected is taken by the first
// connection made with it, so it counts as a display without one being made.
TEST(Display, AWaylandSocketHandedOverIsReachableWithoutAConnection) {
  TTempFolder dir;
  const TEnvironment runtime("XDG_RUNTIME_DIR", dir.Path().c_str());  // where no compositor listens
  {
    const TEnvironment none("WAYLAND_SOCKET", nullptr);
    EXPECT_FALSE(WaylandDisplayReachable("wayland-test"));
  }
  const TEnvironment handed("WAYLAND_SOCKET", "99");
  EXPECT_TRUE(WaylandDisplayReachable("wayland-test"));
  EXPECT_FALSE(WaylandDisplayReachable(""));
}

}  // namespace
