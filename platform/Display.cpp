#include "platform/Display.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// A function of a shared library that the platform plugin itself needs; null
// when the library is missing (then that plugin could not start either). The
// library stays loaded: Qt loads it again next.
template <typename TFunction>
TFunction* LibraryFunction(const char* library, const char* name) {
  void* handle = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  return handle ? reinterpret_cast<TFunction*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

bool XDisplayReachable(const char* display) {
  if (!display || !*display) return false;
  // The connection Qt's X platform makes: the same parsing of DISPLAY, the
  // same authorization (XAUTHORITY), so a server that would refuse Qt is no
  // display here either.
  using TConnect = void*(const char*, int*);
  using THasError = int(void*);
  using TDisconnect = void(void*);
  auto* connect = LibraryFunction<TConnect>("libxcb.so.1", "xcb_connect");
  auto* hasError = LibraryFunction<THasError>("libxcb.so.1", "xcb_connection_has_error");
  auto* disconnect = LibraryFunction<TDisconnect>("libxcb.so.1", "xcb_disconnect");
  if (!connect || !hasError || !disconnect) return false;
  void* connection = connect(display, nullptr);
  const bool reached = connection && hasError(connection) == 0;
  if (connection) disconnect(connection);  // also frees a connection that failed
  return reached;
}

bool WaylandDisplayReachable(const char* display) {
  if (!display || !*display) return false;
  // A socket handed over already connected is taken (and its name dropped)
  // by the first connection: it is left to Qt.
  if (std::getenv("WAYLAND_SOCKET")) return true;
  // The compositor's socket as the Wayland library finds it (a name in
  // XDG_RUNTIME_DIR, or a full path).
  using TConnect = void*(const char*);
  using TDisconnect = void(void*);
  auto* connect = LibraryFunction<TConnect>("libwayland-client.so.0", "wl_display_connect");
  auto* disconnect = LibraryFunction<TDisconnect>("libwayland-client.so.0", "wl_display_disconnect");
  if (!connect || !disconnect) return false;
  void* connection = connect(display);
  if (!connection) return false;
  disconnect(connection);
  return true;
}

namespace {

// The entries of a QT_QPA_PLATFORM list, and the platform name of one.
std::vector<std::string> PlatformEntries(const std::string& requested) {
  std::vector<std::string> entries;
  size_t from = 0;
  while (from <= requested.size()) {
    const size_t end = std::min(requested.find(';', from), requested.size());
    if (end > from) entries.push_back(requested.substr(from, end - from));
    from = end + 1;
  }
  return entries;
}

std::string_view PlatformName(std::string_view entry) { return entry.substr(0, entry.find(':')); }

std::string Lower(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TDisplayChoice ChooseDisplayFor(const std::string& requested, bool x, bool wayland, bool preferWayland) {
  constexpr const char* Fallback = ";offscreen";
  const std::vector<std::string> entries = PlatformEntries(requested);
  if (!entries.empty()) {
    const std::string_view first = PlatformName(entries.front());
    if (first == "offscreen") return {entries.front(), false};
    if (first == "minimal") return {"offscreen", false};
  }
  for (const std::string& entry : entries) {
    const std::string_view name = PlatformName(entry);
    if ((name == "xcb" && x) || (name.starts_with("wayland") && wayland)) return {entry + Fallback, true};
  }
  if (wayland && (preferWayland || !x)) return {std::string("wayland") + (x ? ";xcb" : "") + Fallback, true};
  if (x) return {std::string("xcb") + (wayland ? ";wayland" : "") + Fallback, true};
  return {"offscreen", false};
}

TDisplayChoice ChooseDisplay() {
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  // Qt's own choice for a desktop session that names Wayland, which it leaves
  // on X under GNOME.
  const bool gnome = Lower(std::getenv("XDG_CURRENT_DESKTOP")).find("gnome") != std::string::npos ||
                     Lower(std::getenv("XDG_SESSION_DESKTOP")).find("gnome") != std::string::npos;
  const bool preferWayland = Lower(std::getenv("XDG_SESSION_TYPE")) == "wayland" && !gnome;
  return ChooseDisplayFor(requested ? requested : "", XDisplayReachable(std::getenv("DISPLAY")),
                          WaylandDisplayReachable(std::getenv("WAYLAND_DISPLAY")), preferWayland);
}

bool StartedAsChosen(const TDisplayChoice& choice, const std::string& startedPlatform) {
  return !choice.Windowed || startedPlatform != "offscreen";
}
