#include "platform/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/platform/TempFolder.h"

namespace {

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
