#pragma once

#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbar {

// The application whose window is in front.
struct FrontApplication {
  int pid = 0;
  std::string name;  // executable name from /proc, else the window's class
};

// What the window manager says about the active window. On X11 this reads the
// EWMH properties of the root window and the active window; elsewhere (no
// display, Wayland, offscreen) every answer is "unknown" (none).
class WindowProbe {
 public:
  virtual ~WindowProbe() = default;

  // Whether the active window is in full-screen state on the screen with this
  // rectangle (device-independent pixels, as Qt reports screens).
  virtual std::optional<bool> fullscreenOn(const QRect& screen) = 0;
  // The application owning the active window; none when unknown or none active.
  virtual std::optional<FrontApplication> frontmost() = 0;
  // Calls `changed` on the main thread after the active window or its state
  // changed, or a window came or went (the client list). Returns false when
  // nothing can be watched here.
  virtual bool watch(std::function<void()> changed) = 0;
  virtual void unwatch() = 0;
};

std::unique_ptr<WindowProbe> makeWindowProbe();

}  // namespace nimbar
