#pragma once

#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace nimbar::test {

// What the X server at `display` says about its windows, read through a
// connection of the caller's own, as a pager or a screenshot tool reads it.

// Whether some client owns the selection `name` (e.g. "_NET_WM_CM_S0").
bool selectionOwned(const std::string& display, const std::string& name);
// Whether a window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
bool windowManagerUp(const std::string& display);

// The titles of the windows the window manager manages, bottom to top, as
// its _NET_CLIENT_LIST_STACKING lists them; empty without a manager.
std::vector<std::string> clientStacking(const std::string& display);
// The titles of every shown window on the screen, bottom to top, managed or
// not: the root window's children (a manager's frame stands for the window
// it holds); "" for a child holding no titled window.
std::vector<std::string> screenStacking(const std::string& display);
// Waits until more windows are shown on the screen than `shown` (the size
// of screenStacking() before a pop-up was asked for); false when none more
// came within the time.
bool waitForMoreWindows(const std::string& display, size_t shown, int timeoutMs = 5000);
// The title of the window the manager names active (_NET_ACTIVE_WINDOW), or
// of the one that has the input focus without a manager; "" when none.
std::string activeWindowTitle(const std::string& display);

// Where the shown top-level window holding `title` lies on the screen (the
// root window's child, a manager's frame for the window it holds); none
// when no shown window holds it.
std::optional<QRect> shownWindowPlace(const std::string& display, const std::string& title);

// The names of the states the window `window` carries in _NET_WM_STATE
// (e.g. "_NET_WM_STATE_SKIP_TASKBAR").
std::vector<std::string> windowStates(const std::string& display, unsigned long window);

// Where `title` is in `stacking` (first match), -1 when it is not there.
int stackedAt(const std::vector<std::string>& stacking, const std::string& title);

}  // namespace nimbar::test
