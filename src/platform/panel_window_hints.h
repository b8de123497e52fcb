#pragma once

#include "platform/wayland_session.h"

#include <QFlags>
#include <Qt>

#include <vector>

class QRegion;
class QWindow;

namespace nimbar {

// Whether the panel can be placed: hang from the top of the screen, above
// the other windows, taking clicks only inside its outline. True on X11
// (Xwayland included) and offscreen; false on Qt's Wayland platform, where
// the compositor places every window itself.
bool nimbarPanelPlaceable();

// Tells the window manager that this window is the panel: on every desktop,
// above other windows, left out of task bars and pagers. On X11 this sets
// the EWMH properties before the window is mapped; elsewhere it does
// nothing (Qt's own window flags are all there is).
void nimbarMarkPanelWindow(QWindow* window);

// An ordinary window of the application that floats above the others on
// every desktop (_NET_WM_STATE_STICKY and _ABOVE on X11), but is listed in
// task bars. Call it before the window is first shown.
void nimbarMarkFloatingWindow(QWindow* window);

// Whether the X server is Xwayland: Qt runs on X11 inside a Wayland session
// (nimbarWaylandSession: an X11 session with a stray WAYLAND_DISPLAY, a
// nested compositor's, is not one; Xwayland 22 offers no extension that
// tells it apart from another X server). A Wayland compositor draws each
// of Xwayland's windows as a surface of the window's whole box, and some
// (weston) hand it every click inside that box whatever the window's input
// shape says: there a window that should let clicks through beside what it
// draws must be no larger than that.
bool nimbarOnXwayland();
// The same for a Qt platform name and an environment.
bool nimbarOnXwayland(const std::string& platform, const NimbarEnvironment& env);

// What a window the application places itself (the first run's backdrop,
// demo panel and card) adds to its flags: through Xwayland, bypassing the
// compositor's window manager, which would otherwise place it where it
// likes; nothing elsewhere.
Qt::WindowFlags nimbarSelfPlacedWindowHint();

// Weston draws a window that bypasses its window manager, each time it is
// shown, only once something repaints the whole screen. On weston's
// Xwayland this makes every showing of `window` (the panel, a first-run
// window) bring that repaint about; elsewhere it does nothing. Call once.
void nimbarShowPromptlyOnWeston(QWindow* window);

// Whether a compositing manager runs on the window's screen (it owns the
// _NET_WM_CM_S0 selection). Without one, translucent pixels are not blended
// and a shaped window must cut its visible shape too.
bool nimbarCompositing();

// Limits where the window takes pointer input to `region` (window
// coordinates), leaving what it shows alone. False where the desktop cannot
// do that (no X11 shape extension); the caller then cuts the window's
// visible shape instead.
bool nimbarSetInputShape(QWindow* window, const QRegion& region);

// Keeps `panel`, a window the window manager does not manage (Qt's
// X11BypassWindowManagerHint), above the other windows: whenever a window
// of the desktop is stacked over it, it is put back on top. Override-redirect
// windows (menus, tool tips) and windows marked by nimbarStackAbovePanel stay
// above it. Call once, before the panel is first shown; does nothing where
// the desktop is not X11.
void nimbarKeepOnTop(QWindow* panel);

// Gives the keyboard to a window the window manager does not manage (no
// manager hands it over); does nothing for other windows and off X11.
void nimbarFocusUnmanaged(QWindow* window);

// Raises the panel to the top, the windows marked by nimbarStackAbovePanel
// still above it.
void nimbarRaisePanel(QWindow* panel);

// Marks a window of the application that stays above the panel kept on top
// (the first-run card); `above` false takes the mark away.
void nimbarStackAbovePanel(QWindow* window, bool above = true);

// Stacks the shown windows of `bottomToTop` in that order, each directly
// above the one before it, through the window manager's _NET_RESTACK_WINDOW
// (or directly without a window manager). Raising each in turn is not
// enough: a window manager may place a newly mapped window under the one
// that has the focus, or ignore a raise it takes for focus stealing. Windows
// it does not manage are left to nimbarKeepOnTop. Does nothing where the
// desktop is not X11.
void nimbarStackWindows(const std::vector<QWindow*>& bottomToTop);

}  // namespace nimbar
