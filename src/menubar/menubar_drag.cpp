/*
 * Turns pointer events into an icon drag. The drag's state lives in the bar: a press sets it, each
 * movement rewrites its offset and drop, and a release clears it and asks for the move if there is
 * a drop.
 */
#include "menubar/menubar_drag.h"

#include "menubar/nimbar_menubar.h"

#include <cmath>

namespace nimbar {

namespace {
constexpr double kDeadZone = 4;
}  // namespace

std::optional<bool> nimbarMenuBarDragEvent(NimbarMenuBar& bar, NimbarMenuBarPointer type, QPointF point, bool command,
                                           bool onTab) {
  const auto& drag = bar.drag();
  switch (type) {
    case NimbarMenuBarPointer::down: {
      if (!onTab || !command || bar.moving() || !bar.movesItems()) return std::nullopt;
      for (const auto& [id, frame] : bar.dropFrames()) {
        if (!frame.contains(point)) continue;
        bar.setDrag(NimbarMenuBarDrag{id, point, QSizeF(0, 0), std::nullopt});
        return true;
      }
      return std::nullopt;
    }
    case NimbarMenuBarPointer::dragged: {
      if (!drag) return std::nullopt;
      NimbarMenuBarDrag next = *drag;
      next.offset = QSizeF(point.x() - drag->start.x(), point.y() - drag->start.y());
      // Cleared on each movement, so returning to within 4 points of the press cancels the drop.
      next.drop.reset();
      if (std::hypot(next.offset.width(), next.offset.height()) >= kDeadZone) {
        // The dragged icon is left out so that it can't become its own target.
        NimbarMenuBarFrames candidates;
        for (const auto& frame : bar.dropFrames())
          if (frame.first != drag->item) candidates.push_back(frame);
        next.drop = nimbarMenuBarDrop(point, candidates);
      }
      bar.setDrag(next);
      return true;
    }
    case NimbarMenuBarPointer::up: {
      if (!drag) return std::nullopt;
      // Copied first, because clearing the drag would take the item and drop with it.
      const NimbarMenuBarDrag ended = *drag;
      bar.setDrag(std::nullopt);
      if (ended.drop) bar.move(ended.item, *ended.drop);
      return true;
    }
  }
  return std::nullopt;
}

}  // namespace nimbar
