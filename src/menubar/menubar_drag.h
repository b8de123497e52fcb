#pragma once

#include <QPointF>

#include <optional>

namespace nimbar {

class NimbarMenuBar;

enum class NimbarMenuBarPointer { down, dragged, up };

// The panel's icon drag, one left-button event at a time, with the pointer
// in the panel's space (where the icons report their frames). `onTab`: the
// panel is expanded on the menu-bar tab; `command`: the move modifier is
// held. None when the event is no part of a drag; true when the drag used
// it. A press picks an icon up only where icons can be moved; once a drag
// runs, its drag and release events are taken whatever the modifier or tab.
std::optional<bool> nimbarMenuBarDragEvent(NimbarMenuBar& bar, NimbarMenuBarPointer type, QPointF point, bool command,
                                           bool onTab);

}  // namespace nimbar
