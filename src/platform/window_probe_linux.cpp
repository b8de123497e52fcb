/*
 * Answers questions about the active window by reading EWMH properties over one X connection,
 * which open() makes on first use. Both queries start from activeWindow() and read fresh from the
 * server instead of caching. Watching selects property events on the root and on the followed
 * window; a socket notifier wakes drainEvents(), which moves followed_ along with the focus and
 * calls changed_ at most once per batch of events.
 */
#include "platform/window_probe_linux.h"

#include "core/files.h"
#include "core/log.h"

#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace nimbar {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// A window may vanish between two requests; such errors are expected here.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Reads a property of 32-bit items; none when the window has no such property.
std::optional<std::vector<unsigned long>> cardinals(Display* d, Window w, Atom property,
                                                    Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // 1024 counts 32-bit units, so a longer property is cut there. A 32-bit property of another type
  // still succeeds but reports zero items, which yields an empty vector, not none.
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actualType, &format, &count,
                         &after, &data) != Success)
    return std::nullopt;
  if (actualType == None || format != 32) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items back as C longs, 8 bytes each on 64-bit Linux; reading them as 32-bit
  // integers would split every item in two.
  auto* items = reinterpret_cast<unsigned long*>(data);
  std::vector<unsigned long> out(items, items + count);
  XFree(data);
  return out;
}

std::string processName(int pid) {
  std::error_code ec;
  // The link of another user's process may be unreadable; comm can be read but is cut to 15
  // characters, so it comes second.
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (!ec && !exe.filename().empty()) return exe.filename().string();
  auto comm = readFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm) return {};
  while (!comm->empty() && (comm->back() == '\n' || comm->back() == ' ')) comm->pop_back();
  return *comm;
}

}  // namespace

std::unique_ptr<WindowProbe> makeWindowProbe() { return std::make_unique<X11WindowProbe>(); }

X11WindowProbe::X11WindowProbe() = default;

X11WindowProbe::~X11WindowProbe() {
  unwatch();
  if (display_) XCloseDisplay(dpy(display_));
}

bool X11WindowProbe::open() {
  if (display_) return true;
  if (tried_) return false;
  // One attempt per probe: after a failure, later calls return false at once and the log line is
  // not repeated.
  tried_ = true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  // Xlib's default handler ends the process on an error, so this must be set before requests name
  // windows that may be gone.
  XSetErrorHandler(ignoreXErrors);
  display_ = XOpenDisplay(name);
  if (!display_) logLine(logPlatform(), "window probe: cannot open the X display, front window unknown");
  return display_ != nullptr;
}

std::optional<unsigned long> X11WindowProbe::activeWindow() {
  if (!open()) return std::nullopt;
  Display* d = dpy(display_);
  auto active = cardinals(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
  if (!active) return std::nullopt;  // no EWMH window manager
  // 0 means that no window is active, unlike none, which means unknown.
  return active->empty() ? 0UL : active->front();
}

std::optional<bool> X11WindowProbe::fullscreenOn(const QRect& screen) {
  auto active = activeWindow();
  if (!active) return std::nullopt;
  if (*active == 0) return false;
  Display* d = dpy(display_);
  Window w = *active;
  auto states = cardinals(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM);
  if (!states) return false;
  Atom fullscreen = atom(d, "_NET_WM_STATE_FULLSCREEN");
  bool isFull = false;
  for (auto s : *states) isFull |= (s == fullscreen);
  if (!isFull) return false;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs)) return false;
  int rootX = 0, rootY = 0;
  Window child = 0;
  // The attributes' own x and y are relative to the parent, often a window manager's frame, so the
  // origin is translated to the root.
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
  QRect frame(rootX, rootY, attrs.width, attrs.height);
  // The centre picks one screen: a 1920x1080 window at (1920, 0) has its centre at (2879, 539),
  // inside a screen starting at x 1920 and outside one ending at 1919.
  return screen.contains(frame.center());
}

std::optional<FrontApplication> X11WindowProbe::frontmost() {
  auto active = activeWindow();
  if (!active || *active == 0) return std::nullopt;
  Display* d = dpy(display_);
  FrontApplication app;
  if (auto pid = cardinals(d, *active, atom(d, "_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty()) {
    app.pid = static_cast<int>(pid->front());
    app.name = processName(app.pid);
  }
  if (app.name.empty()) {
    XClassHint hint{};
    if (XGetClassHint(d, *active, &hint)) {
      if (hint.res_class) app.name = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  return app;
}

bool X11WindowProbe::watch(std::function<void()> changed) {
  // Clears the old callback and notifier first, so a second watch() replaces the first and a
  // failed one leaves nothing watching.
  unwatch();
  if (!open()) return false;
  changed_ = std::move(changed);
  Display* d = dpy(display_);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  followActive();
  // Sends the buffered event selections now; until the server has them, no event can arrive to
  // wake the notifier.
  XFlush(d);
  notifier_ = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drainEvents(); });
  return true;
}

void X11WindowProbe::unwatch() {
  changed_ = nullptr;
  if (notifier_) {
    notifier_->setEnabled(false);
    // Deleted later because this can run while the notifier is still emitting its signal.
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (display_) {
    Display* d = dpy(display_);
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    if (followed_) XSelectInput(d, followed_, NoEventMask);
    followed_ = 0;
    XFlush(d);
  }
}

// Listens to the state of the active window as well, so that a window going
// full screen without changing focus is noticed.
void X11WindowProbe::followActive() {
  Display* d = dpy(display_);
  auto active = activeWindow().value_or(0);
  if (active == followed_) return;
  if (followed_) XSelectInput(d, followed_, NoEventMask);
  followed_ = active;
  if (followed_) XSelectInput(d, followed_, PropertyChangeMask);
}

void X11WindowProbe::drainEvents() {
  Display* d = dpy(display_);
  bool relevant = false;
  Atom activeAtom = atom(d, "_NET_ACTIVE_WINDOW");
  Atom stateAtom = atom(d, "_NET_WM_STATE");
  Atom clientsAtom = atom(d, "_NET_CLIENT_LIST");  // an application's window came or went
  // followActive() waits for replies and can pull further events into Xlib's queue, where the
  // socket no longer signals them, so the loop runs until the queue is empty.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != PropertyNotify) continue;
    if (event.xproperty.atom == activeAtom) {
      followActive();
      relevant = true;
    } else if (event.xproperty.atom == clientsAtom && event.xproperty.window == DefaultRootWindow(d)) {
      relevant = true;
    } else if (event.xproperty.atom == stateAtom && event.xproperty.window == followed_) {
      relevant = true;
    }
  }
  XFlush(d);
  if (relevant && changed_) changed_();
}

}  // namespace nimbar
