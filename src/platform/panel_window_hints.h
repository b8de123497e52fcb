#pragma once

class QWindow;

namespace nimbar {

// Tells the window manager that this window is the panel: on every desktop,
// above other windows, left out of task bars and pagers. On X11 this sets
// the EWMH properties before the window is mapped; elsewhere it does
// nothing (Qt's own window flags are all there is).
void nimbarMarkPanelWindow(QWindow* window);

}  // namespace nimbar
