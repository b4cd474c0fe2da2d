#include "platform/Display.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
