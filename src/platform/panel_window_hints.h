#pragma once

class QRegion;
class QWindow;

namespace nimbar {

// Tells the window manager that this window is the panel: on every desktop,
// above other windows, left out of task bars and pagers. On X11 this sets
// the EWMH properties before the window is mapped; elsewhere it does
// nothing (Qt's own window flags are all there is).
void nimbarMarkPanelWindow(QWindow* window);

// An ordinary window of the application that floats above the others on
// every desktop (_NET_WM_STATE_STICKY and _ABOVE on X11), but is listed in
// task bars. Call it before the window is first shown.
void nimbarMarkFloatingWindow(QWindow* window);

// Whether a compositing manager runs on the window's screen (it owns the
// _NET_WM_CM_S0 selection). Without one, translucent pixels are not blended
// and a shaped window must cut its visible shape too.
bool nimbarCompositing();

// Limits where the window takes pointer input to `region` (window
// coordinates), leaving what it shows alone. False where the desktop cannot
// do that (no X11 shape extension); the caller then cuts the window's
// visible shape instead.
bool nimbarSetInputShape(QWindow* window, const QRegion& region);

}  // namespace nimbar
