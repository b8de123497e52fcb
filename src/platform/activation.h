#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class QWindow;

namespace nimbar {

// The window that has the keyboard, as the window manager names it.
struct ActiveWindow {
  uint64_t window = 0;  // the X11 window id
  int64_t pid = 0;      // its process, 0 when unknown
  bool operator==(const ActiveWindow&) const = default;
};

// Which application has the keyboard, and handing it over. On X11 through
// _NET_ACTIVE_WINDOW (read, and requested from the window manager), and the
// input focus where it lies in a window the manager does not manage (the
// panel) or no manager runs; without a manager the keyboard is handed back
// directly. Where nothing can tell (Wayland) there is no active window and
// nothing is ever claimed.
class Activation {
 public:
  virtual ~Activation() = default;

  virtual std::optional<ActiveWindow> activeWindow() = 0;
  // Whether that window still exists.
  virtual bool exists(const ActiveWindow& window) = 0;
  // Lets `ours` take the keyboard.
  virtual void activate(QWindow* ours) = 0;
  // Gives the keyboard back to `window`.
  virtual void yield(const ActiveWindow& window) = 0;
};

std::unique_ptr<Activation> makeActivation();

}  // namespace nimbar
