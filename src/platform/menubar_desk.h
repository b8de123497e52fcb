#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One entry of the desktop's window list.
struct MenuBarDeskWindow {
  uint32_t id = 0;
  int layer = 0;
  QRectF frame;
  bool onScreen = false;
  std::string name;
  int32_t owner = 0;
  bool operator==(const MenuBarDeskWindow&) const = default;
};

// What moving a status icon in the desktop's bar takes: the window list,
// a synthesized press on an icon's window and release elsewhere with the
// move modifier held, the cursor, and the waits between them. Blocking;
// used off the main thread.
//
// Linux: no tray offers another program a way to reorder or hide its icons
// (trays order them; only the owner sets Passive), so the desktop's desk
// says it does not move items and lists no windows.
class MenuBarDesk {
 public:
  virtual ~MenuBarDesk() = default;

  virtual bool movesItems() const = 0;
  // The bar's screen in global coordinates.
  virtual QRectF screen() = 0;
  // Every window, on screen or not.
  virtual std::vector<MenuBarDeskWindow> windows() = 0;
  virtual std::optional<QPointF> cursor() = 0;
  virtual void warpCursor(QPointF at) = 0;
  // False when no synthesized events can be made.
  virtual bool canPost() = 0;
  // A press on `item`'s window and a release at a point over `window`,
  // both for the owner process and with the move modifier.
  virtual void press(const MenuBarDeskWindow& item) = 0;
  virtual void release(QPointF at, int32_t owner, uint32_t window) = 0;
  virtual void sleep(double seconds) = 0;
};

std::unique_ptr<MenuBarDesk> makeMenuBarDesk();

}  // namespace nimbar
