// Whether the program can show windows: decided before Qt starts, by
// connecting to the displays the environment names (through the libraries
// Qt's platforms use, loaded when needed), so that a display that is not
// there or refuses us (a stale DISPLAY, a server without our authorization,
// QT_QPA_PLATFORM=xcb inherited on a server) gives the headless run instead
// of Qt's abort. Qt is only ever started on a platform whose display was
// checked, or on offscreen.
#pragma once

#include <string>

struct TDisplayChoice {
  // What QT_QPA_PLATFORM is set to before Qt starts: a platform that was
  // checked ("xcb" or a "wayland" one, with the options the environment gave
  // it) followed by ";offscreen", so that a checked platform that still
  // cannot start leaves Qt on the offscreen platform instead of aborting; or
  // "offscreen" alone for a headless run.
  std::string Platform = "offscreen";
  // Windows can be seen: false runs headless on the offscreen platform.
  bool Windowed = false;
};

// The choice for QT_QPA_PLATFORM's value requested (empty when unset; a
// list of platforms separated by ';', each with its options after ':') when
// an X display (x) or a Wayland compositor (wayland) accepted a connection.
// Windows are only ever shown on xcb or wayland, the platforms whose displays
// were checked beforehand:
// - the first requested one of them whose display is there is kept, with its
//   options;
// - a request of offscreen or minimal (first in the list) asks for the
//   headless run: offscreen, its options kept;
// - any other request (a frame buffer, VNC ...) counts as none: the displays
//   that are there are taken, Wayland first when preferWayland (as Qt itself
//   would for the desktop session), else X first;
// - without a display the run is headless on offscreen, whatever was asked.
TDisplayChoice ChooseDisplayFor(const std::string& requested, bool x, bool wayland, bool preferWayland);

// ChooseDisplayFor with QT_QPA_PLATFORM, the displays DISPLAY and
// WAYLAND_DISPLAY name, and the desktop session (XDG_SESSION_TYPE).
TDisplayChoice ChooseDisplay();

// True when the platform Qt started on (its name) gives the windows the
// choice meant: a windowed choice that ended on the offscreen platform is a
// headless run after all.
bool StartedAsChosen(const TDisplayChoice& choice, const std::string& startedPlatform);

// True when the X server display names (DISPLAY's form) accepts a connection
// made as Qt's X platform makes it (the X library, with its authorization).
bool XDisplayReachable(const char* display);
// True when the Wayland compositor display names (WAYLAND_DISPLAY: a socket
// name in XDG_RUNTIME_DIR, or a full path) accepts a connection.
bool WaylandDisplayReachable(const char* display);
