#include "platform/Display.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// How long a display on another machine may take to accept.
constexpr int RemoteWaitMs = 3000;
constexpr int XTcpPortBase = 6000;

// True when a stream socket connects to address.
bool Accepts(int family, const sockaddr* address, socklen_t length) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address, length) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EAGAIN)) {
    pollfd waiting{fd, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&waiting, 1, RemoteWaitMs);
    } while (r < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    connected = r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

// A local socket: a file, or (abstract) a name outside the file system.
bool LocalAccepts(std::string_view path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t skip = abstract ? 1 : 0;  // an abstract name begins with a zero byte
  if (path.empty() || path.size() + skip >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + skip, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size());
  return Accepts(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool TcpAccepts(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (const addrinfo* a = found; a && !connected; a = a->ai_next)
    connected = Accepts(a->ai_family, a->ai_addr, a->ai_addrlen);
  ::freeaddrinfo(found);
  return connected;
}

}  // namespace

bool XDisplayReachable(const char* display) {
  if (!display || !*display) return false;
  const std::string_view name = display;
  // A socket given by its path ("/path/to/socket:0").
  if (name.front() == '/') return LocalAccepts(name, false) || LocalAccepts(name.substr(0, name.rfind(':')), false);
  const size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || (colon > 0 && name[colon - 1] == ':')) return false;  // none, or DECnet
  std::string_view number = name.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  int n = -1;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size() || n < 0 || n > 65535 - XTcpPortBase) return false;
  std::string_view host = name.substr(0, colon);
  std::string_view protocol;
  if (const size_t slash = host.find('/'); slash != std::string_view::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  if (host.empty() || host == "unix" || protocol == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (LocalAccepts(socket, true) || LocalAccepts(socket, false)) return true;
    if (!host.empty() || protocol == "unix") return false;
    host = "localhost";
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return TcpAccepts(std::string(host), XTcpPortBase + n);
}

bool WaylandDisplayReachable(const char* display, const char* runtimeDir) {
  if (!display || !*display) return false;
  if (display[0] == '/') return LocalAccepts(display, false);
  if (!runtimeDir || runtimeDir[0] != '/') return false;
  return LocalAccepts(std::string(runtimeDir) + "/" + display, false);
}

TDisplayChoice ChooseDisplay() {
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  std::string_view first = requested ? requested : "";
  first = first.substr(0, first.find_first_of(";:"));  // a list of platforms, or one with its options
  if (first == "offscreen" || first == "minimal") return {"", false};
  const bool namedX = first == "xcb", namedWayland = first.starts_with("wayland");
  if (!first.empty() && !namedX && !namedWayland) return {"", true};
  const bool x = XDisplayReachable(std::getenv("DISPLAY"));
  const bool wayland = WaylandDisplayReachable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
  // What was named is kept when it is there; with both there and nothing
  // named, Qt chooses between them as it always does.
  if ((namedX && x) || (namedWayland && wayland) || (first.empty() && x && wayland)) return {"", true};
  if (x) return {"xcb", true};
  if (wayland) return {"wayland", true};
  return {"offscreen", false};
}
