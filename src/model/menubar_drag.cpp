// The menu-bar tab's icon drag gets the first chance at the panel's
// left-button events.
#include "menubar/menubar_drag.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"

namespace nimbar {

namespace {
}  // namespace

std::optional<bool> NimbarModel::menuBarDragEvent(PointerEvent type, QPointF point, bool command) {
  NimbarMenuBar* bar = hooks.menuBar ? hooks.menuBar() : nullptr;
  if (!bar) return std::nullopt;
  const auto pointer = type == PointerEvent::LeftDown      ? NimbarMenuBarPointer::down
                       : type == PointerEvent::LeftDragged ? NimbarMenuBarPointer::dragged
                                                           : NimbarMenuBarPointer::up;
  return nimbarMenuBarDragEvent(*bar, pointer, point, command, *open && *tab == nimbarMenuBarTab);
}

}  // namespace nimbar
