#include "platform/pointer_watch_linux.h"

#include "core/log.h"
#include "platform/panel_window_hints.h"
#include "platform/qt_x11_p.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>
#include <vector>

namespace nimbar {

namespace {

constexpr int kPollMs = 33;  // 30 Hz

Display* dpy(void* d) { return static_cast<Display*>(d); }

// A window may vanish between two requests; such errors are expected here.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Wheel steps arrive as buttons 4 to 7 and are no presses.
std::optional<Qt::MouseButton> qtButton(int button) {
  switch (button) {
    case 1: return Qt::LeftButton;
    case 2: return Qt::MiddleButton;
    case 3: return Qt::RightButton;
    case 8: return Qt::BackButton;
    case 9: return Qt::ForwardButton;
    default: return std::nullopt;
  }
}

// Root coordinates in device pixels as Qt's global coordinates: each screen
// keeps its origin and divides the rest by its pixel ratio.
QPointF logicalPoint(int x, int y) {
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    const QRectF native(g.topLeft(), QSizeF(g.size()) * ratio);
    if (native.contains(x, y)) return QPointF(g.topLeft()) + (QPointF(x, y) - QPointF(g.topLeft())) / ratio;
  }
  return QPointF(x, y);
}

// The child of the root window that holds `window` (its frame under a
// reparenting window manager); 0 when the window is gone.
Window topLevelOf(Display* d, Window window) {
  for (int depth = 0; depth < 32; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return 0;
}

}  // namespace

std::unique_ptr<PointerWatch> makePointerWatch() { return std::make_unique<X11PointerWatch>(); }

X11PointerWatch::X11PointerWatch(Source preferred) : preferred_(preferred) {}

X11PointerWatch::~X11PointerWatch() { stop(); }

bool X11PointerWatch::start(Handlers handlers) {
  stop();
  if (!qtX11()) return false;
  handlers_ = std::move(handlers);
  if (preferred_ == Source::RawEvents && openRawEvents()) return true;
  logLine(logPlatform(), "pointer watch: no XInput2 raw events, polling the pointer; clicks in other applications go unseen");
  startPolling();
  return true;
}

void X11PointerWatch::stop() {
  handlers_ = {};
  last_.reset();
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();  // stop() may run inside its signal
    notifier_ = nullptr;
  }
  if (poll_) {
    poll_->stop();
    poll_->deleteLater();
    poll_ = nullptr;
  }
  if (display_) XCloseDisplay(dpy(display_));
  display_ = nullptr;
}

bool X11PointerWatch::openRawEvents() {
  auto x = qtX11();
  if (!x || x->display.empty()) return false;
  XSetErrorHandler(ignoreXErrors);
  Display* d = XOpenDisplay(x->display.c_str());
  if (!d) return false;
  int event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &xinputOpcode_, &event, &error) ||
      XIQueryVersion(d, &major, &minor) != Success || major < 2) {
    XCloseDisplay(d);
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  if (nimbarOnXwayland()) {
    activeWindowAtom_ = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  }
  XFlush(d);
  display_ = d;
  notifier_ = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &X11PointerWatch::drain);
  return true;
}

void X11PointerWatch::startPolling() {
  poll_ = new QTimer(this);
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, [this] { report(QCursor::pos()); });
  poll_->start();
}

// Reads every waiting event and asks for the pointer once, however many raw
// events came in.
void X11PointerWatch::drain() {
  if (!display_) return;
  Display* d = dpy(display_);
  bool moved = false, activated = false;
  std::vector<int> presses;
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    activated = activated || activatedElsewhere(event);
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xinputOpcode_ || !XGetEventData(d, &cookie))
      continue;
    if (cookie.evtype == XI_RawMotion) moved = true;
    if (cookie.evtype == XI_RawButtonPress) presses.push_back(static_cast<XIRawEvent*>(cookie.data)->detail);
    XFreeEventData(d, &cookie);
  }
  if (moved || !presses.empty()) queryPointer(presses);
  if (activated && display_ && handlers_.pressed) handlers_.pressed(last_.value_or(QCursor::pos()), Qt::LeftButton);
  // The query's reply may have pulled further events off the socket.
  if (display_ && XEventsQueued(dpy(display_), QueuedAlready) > 0)
    QMetaObject::invokeMethod(this, &X11PointerWatch::drain, Qt::QueuedConnection);
}

void X11PointerWatch::queryPointer(const std::vector<int>& presses) {
  Display* d = dpy(display_);
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask)) return;
  const QPointF point = logicalPoint(rootX, rootY);
  report(point);
  if (presses.empty() || !display_ || overOwnWindow(child)) return;
  for (int button : presses) {
    auto qt = qtButton(button);
    if (qt && handlers_.pressed) handlers_.pressed(point, *qt);
    if (!display_) return;  // a handler stopped the watch
  }
}

// The compositor made a window active (a press on it, most often) that is
// none of this application's: none at all (a native Wayland window) or
// another program's.
bool X11PointerWatch::activatedElsewhere(const XEvent& event) {
  if (!activeWindowAtom_ || event.type != PropertyNotify || event.xproperty.atom != activeWindowAtom_) return false;
  Display* d = dpy(display_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), activeWindowAtom_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success && data) {
    if (format == 32 && count == 1) active = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  const auto shownOfOurs = [](Window id) {
    for (QWindow* window : QGuiApplication::allWindows())
      if (id && window->handle() && window->isVisible() && static_cast<Window>(window->winId()) == id) return true;
    return false;
  };
  const Window before = std::exchange(lastActive_, active);
  const bool beforeOurs = std::exchange(lastActiveOurs_, shownOfOurs(active));
  if (lastActiveOurs_) return false;
  // A window of the application that was active went away: the compositor
  // made the next one active, nobody pressed.
  return !(beforeOurs && !shownOfOurs(before));
}

// Presses over this application's windows belong to its own event handling.
bool X11PointerWatch::overOwnWindow(unsigned long child) {
  if (child == 0) return false;
  Display* d = dpy(display_);
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (!window->isVisible() || !window->handle()) continue;
    const auto id = static_cast<Window>(window->winId());
    if (id == child || topLevelOf(d, id) == child) return true;
  }
  return false;
}

void X11PointerWatch::report(QPointF point) {
  if (last_ == point) return;
  last_ = point;
  if (handlers_.moved) handlers_.moved(point);
}

}  // namespace nimbar
