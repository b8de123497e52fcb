#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <sys/types.h>

namespace nimbar::test {

// A Wayland desktop for on-screen tests: weston with Xwayland, its desktop
// shell without a panel of its own, drawing its one screen into a window of
// an X server (weston's X11 back end). xdotool on that X server then drives
// weston's own pointer and keyboard, and a screenshot of it is what weston
// draws. (With weston's headless back end, xdotool's pointer moves on
// Xwayland crashed Xwayland.) Everything it writes stays in a private
// runtime folder, removed with the object.
class WestonDesktop {
 public:
  // On the X server `host` (":N"), as large as its screen.
  WestonDesktop(const std::string& host, int width, int height);
  ~WestonDesktop();
  WestonDesktop(const WestonDesktop&) = delete;
  WestonDesktop& operator=(const WestonDesktop&) = delete;

  // What this machine lacks (weston, Xwayland), or "".
  static std::string unavailable();

  // Weston and its Xwayland are up.
  bool ok() const { return !xwayland_.empty(); }
  // The Wayland socket's name in runtimeDir(), and Xwayland's display.
  const std::string& waylandDisplay() const { return socket_; }
  const std::string& xwaylandDisplay() const { return xwayland_; }
  const std::filesystem::path& runtimeDir() const { return runtime_; }

  // What a program of this Wayland session finds in its environment:
  // WAYLAND_DISPLAY, DISPLAY (Xwayland), XDG_RUNTIME_DIR and
  // XDG_SESSION_TYPE=wayland.
  std::map<std::string, std::string> session() const;

  // Weston's log, and whether it still runs: for failure messages.
  std::string log() const;

 private:
  bool running() const;

  pid_t pid_ = -1;
  std::filesystem::path runtime_;
  std::string socket_;
  std::string xwayland_;
};

}  // namespace nimbar::test
