// Whether the program can show windows: decided before Qt starts, by
// connecting to the displays the environment names (through the libraries
// Qt's platforms use, loaded when needed), so that a display that is not
// there or refuses us (a stale DISPLAY, a server without our authorization,
// QT_QPA_PLATFORM=xcb inherited on a server) gives the headless run instead
// of Qt's abort.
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

// True when the X server display names (DISPLAY's form) accepts a connection
// made as Qt's X platform makes it (the X library, with its authorization).
bool XDisplayReachable(const char* display);
// True when the Wayland compositor display names (WAYLAND_DISPLAY: a socket
// name in XDG_RUNTIME_DIR, or a full path) accepts a connection.
bool WaylandDisplayReachable(const char* display);
