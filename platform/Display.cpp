#include "platform/Display.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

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

TDisplayChoice ChooseDisplay() {
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  std::string_view first = requested ? requested : "";
  first = first.substr(0, first.find_first_of(";:"));  // a list of platforms, or one with its options
  if (first == "offscreen" || first == "minimal") return {"", false};
  const bool namedX = first == "xcb", namedWayland = first.starts_with("wayland");
  if (!first.empty() && !namedX && !namedWayland) return {"", true};
  const bool x = XDisplayReachable(std::getenv("DISPLAY"));
  const bool wayland = WaylandDisplayReachable(std::getenv("WAYLAND_DISPLAY"));
  // What was named is kept when it is there; with both there and nothing
  // named, Qt chooses between them as it always does.
  if ((namedX && x) || (namedWayland && wayland) || (first.empty() && x && wayland)) return {"", true};
  if (x) return {"xcb", true};
  if (wayland) return {"wayland", true};
  return {"offscreen", false};
}
