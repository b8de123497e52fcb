/*
 * Answers each question about an X server's windows over a connection opened for that call and
 * closed at its end. Questions about managed windows rest on the properties a window manager keeps
 * on the root window; the others walk the root's children and so work without a manager. Every
 * answer is a snapshot, since windows can vanish between two requests. A display that cannot be
 * opened gives the same empty or false answer as finding nothing.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace nimbar::test {

namespace {

// Windows come and go while they are read: errors about them are answers,
// not reasons to end the test process.
int quietErrors(Display*, XErrorEvent*) { return 0; }

// Closes the display on every return path of the function that holds it. `d` is null when the
// server cannot be reached, so it is tested before use. Xlib's error handler belongs to the whole
// process, not to this connection, and stays set after it closes.
struct Connection {
  explicit Connection(const std::string& name) : d(XOpenDisplay(name.c_str())) { XSetErrorHandler(quietErrors); }
  ~Connection() {
    if (d) XCloseDisplay(d);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* d;
};

// Reads a property holding a list of window ids; a missing property, another type or a window that
// is gone gives an empty list.
std::vector<unsigned long> windows(Display* d, Window owner, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, owner, XInternAtom(d, property, False), 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32) {
    // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide, so the
    // items are not read as 4-byte values.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  // Freed outside the check above, because a property of an unexpected type can leave a buffer
  // here too.
  if (data) XFree(data);
  return out;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME when the first is missing or
// empty. The length of 1024 counts 32-bit units, so up to 4096 bytes of title are read.
std::string title(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  if (!out.empty()) return out;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// The window's own title, else the first title among what it holds.
std::string heldTitle(Display* d, Window w, int depth = 0) {
  std::string out = title(d, w);
  // The depth limit bounds the recursion: the window itself is depth 0, and a call at depth 5
  // still reads its own title but does not descend further.
  if (!out.empty() || depth > 4) return out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return out;
  // Goes depth first and stops at the first title found, so a frame takes the title of the client
  // inside it.
  for (unsigned i = 0; i < count && out.empty(); ++i) out = heldTitle(d, children[i], depth + 1);
  if (children) XFree(children);
  return out;
}

}  // namespace

bool selectionOwned(const std::string& display, const std::string& name) {
  Connection c(display);
  return c.d && XGetSelectionOwner(c.d, XInternAtom(c.d, name.c_str(), False)) != None;
}

bool windowManagerUp(const std::string& display) {
  Connection c(display);
  if (!c.d) return false;
  const auto check = windows(c.d, DefaultRootWindow(c.d), "_NET_SUPPORTING_WM_CHECK");
  // The root's property can outlive the manager that set it. The window it names must therefore
  // carry the same property pointing at itself; if that window is gone, the second read is empty
  // and differs from `check`.
  return !check.empty() && windows(c.d, check.front(), "_NET_SUPPORTING_WM_CHECK") == check;
}

std::vector<std::string> clientStacking(const std::string& display) {
  Connection c(display);
  std::vector<std::string> out;
  if (!c.d) return out;
  for (unsigned long w : windows(c.d, DefaultRootWindow(c.d), "_NET_CLIENT_LIST_STACKING"))
    out.push_back(title(c.d, w));
  return out;
}

std::vector<std::string> screenStacking(const std::string& display) {
  Connection c(display);
  std::vector<std::string> out;
  if (!c.d) return out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(c.d, DefaultRootWindow(c.d), &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // Only windows that can be seen count: unmapped ones and InputOnly ones, which draw nothing,
    // are passed over, as is one destroyed since the tree was read.
    if (!XGetWindowAttributes(c.d, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    out.push_back(heldTitle(c.d, children[i]));
  }
  if (children) XFree(children);
  return out;
}

std::string activeWindowTitle(const std::string& display) {
  Connection c(display);
  if (!c.d) return {};
  const auto active = windows(c.d, DefaultRootWindow(c.d), "_NET_ACTIVE_WINDOW");
  // A manager that names None as active is treated like no manager, and the input focus decides
  // below.
  if (!active.empty() && active.front() != None) return title(c.d, active.front());
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.d, &focus, &revert);
  // None and PointerRoot are special focus values, not windows, so they must not be looked up for
  // a title.
  return focus == None || focus == PointerRoot ? std::string() : heldTitle(c.d, focus);
}

std::optional<QRect> shownWindowPlace(const std::string& display, const std::string& wanted) {
  Connection c(display);
  if (!c.d) return std::nullopt;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(c.d, DefaultRootWindow(c.d), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<QRect> place;
  for (unsigned i = 0; i < count && !place; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(c.d, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    // A root child's position is relative to the root, so it is already a screen position.
    // Children come bottom to top, so the lowest window wins when two hold the same title.
    if (heldTitle(c.d, children[i]) == wanted) place = QRect(a.x, a.y, a.width, a.height);
  }
  if (children) XFree(children);
  return place;
}

std::vector<std::string> windowStates(const std::string& display, unsigned long window) {
  Connection c(display);
  std::vector<std::string> out;
  if (!c.d) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.d, window, XInternAtom(c.d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(c.d, atoms[i]);
      // The name is copied into the vector before Xlib's own string is freed.
      if (name) out.push_back(name), XFree(name);
    }
  }
  if (data) XFree(data);
  return out;
}

int stackedAt(const std::vector<std::string>& stacking, const std::string& title) {
  const auto it = std::find(stacking.begin(), stacking.end(), title);
  // Index 0 is the bottom of the stack, so a higher result means nearer the top: in {"editor",
  // "popup"}, "popup" is at 1.
  return it == stacking.end() ? -1 : static_cast<int>(it - stacking.begin());
}

bool waitForMoreWindows(const std::string& display, size_t shown, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Compares only the number of shown windows: with `shown` at 3, one closing as another opens
  // still counts 3 and the wait goes on.
  while (screenStacking(display).size() <= shown) {
    // Tested after a count, so the screen is read at least once even with a timeout of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace nimbar::test
