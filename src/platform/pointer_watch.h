#pragma once

#include <QPointF>

#include <functional>
#include <memory>

namespace nimbar {

// The pointer anywhere on the desktop, also over other applications'
// windows: every move, and button presses outside this application.
//
// On X11 this reads XInput2 raw motion and button-press events of the root
// window on a connection of its own; presses over this application's own
// windows are left to the application's event filter. Through Xwayland the
// server sees no press on a native Wayland window; there the compositor
// making a window active that is not this application's (it says so in
// the root window's _NET_ACTIVE_WINDOW, also when the same native window
// is pressed again) counts as a left press at the pointer. Without raw
// events the pointer is polled (30 Hz) and outside presses go unseen.
// Without X11 it is not available.
class PointerWatch {
 public:
  struct Handlers {
    // The pointer moved (global coordinates, y down).
    std::function<void(QPointF)> moved;
    // A button went down outside this application's windows.
    std::function<void(QPointF, Qt::MouseButton)> pressed;
  };

  virtual ~PointerWatch() = default;

  // Starts watching; the handlers run on the main thread. False when
  // nothing here can watch the pointer.
  virtual bool start(Handlers handlers) = 0;
  virtual void stop() = 0;
  // Whether presses outside the application are seen (raw events).
  virtual bool seesPresses() const = 0;
};

std::unique_ptr<PointerWatch> makePointerWatch();

}  // namespace nimbar
