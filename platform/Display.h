// Whether the program can show windows: decided before Qt starts, by trying
// to connect to the displays the environment names, so that a name of a
// display that is not there (a stale DISPLAY, QT_QPA_PLATFORM=xcb inherited
// on a server) gives the headless run instead of Qt's abort.
#pragma once

#include <string>

struct TDisplayChoice {
  // What QT_QPA_PLATFORM is to be: "" leaves it as it is, else the platform
  // to run on ("xcb", "wayland" or "offscreen").
  std::string Platform;
  // Windows can be seen: false runs headless on the offscreen platform.
  bool Windowed = false;
};

// From DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM:
// - QT_QPA_PLATFORM naming offscreen or minimal is kept, headless;
// - naming another platform than xcb and wayland (a frame buffer, VNC) is
//   kept, windowed;
// - otherwise the platform is one whose display accepts a connection: the
//   one named when it does, else the other one, else offscreen (headless).
TDisplayChoice ChooseDisplay();

// True when an X server accepts a connection at display (DISPLAY's form
// "[host]:number[.screen]"; a local one through its socket, a remote one over
// TCP within a few seconds).
bool XDisplayReachable(const char* display);
// True when a Wayland compositor accepts a connection at display
// (WAYLAND_DISPLAY: a socket name in runtimeDir, or a full path).
bool WaylandDisplayReachable(const char* display, const char* runtimeDir);
