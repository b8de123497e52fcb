/*
 * Talks to the X server over an Xlib connection of its own, apart from Qt's, to set window
 * properties and input shapes and to look for a compositor. The functions that use it first check
 * that Qt runs on xcb, and do nothing or return false elsewhere. Requests are flushed by hand,
 * since no event loop serves this connection.
 */
#include "platform/panel_window_hints.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace nimbar {

namespace {

// Tried once: a failure is remembered as null for the rest of the process, so each caller checks
// for it.
Display* display() {
  static Display* d = [] {
    const char* name = std::getenv("DISPLAY");
    return (name && *name) ? XOpenDisplay(name) : nullptr;
  }();
  return d;
}

// Sets the window's EWMH states and puts it on every desktop.
void markWindow(QWindow* window, std::initializer_list<const char*> names) {
  if (!window || QGuiApplication::platformName() != "xcb") return;
  Display* d = display();
  if (!d) return;
  // winId() creates the native window if there is none yet, which lets the properties be set
  // before the first show.
  const Window w = static_cast<Window>(window->winId());
  // Xlib takes format 32 data as an array of long, even where long has 64 bits; a 32-bit element
  // type would be misread there.
  std::vector<long> states;
  for (const char* name : names) states.push_back(static_cast<long>(XInternAtom(d, name, False)));
  // Replaces the whole list, so states set earlier are lost and one call has to name all that are
  // wanted.
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  // The EWMH value for a window shown on all desktops.
  long allDesktops = 0xFFFFFFFF;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&allDesktops), 1);
  XFlush(d);
}

}  // namespace

bool nimbarPanelPlaceable() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void nimbarMarkPanelWindow(QWindow* window) {
  markWindow(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY",
                      "_NET_WM_STATE_ABOVE"});
}

void nimbarMarkFloatingWindow(QWindow* window) {
  markWindow(window, {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"});
}

bool nimbarCompositing() {
  if (QGuiApplication::platformName() != "xcb") return false;
  Display* d = display();
  if (!d) return false;
  // The selection is named per screen: screen 0 gives _NET_WM_CM_S0.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

// Both conditions count: Qt's own Wayland platform gives false even inside a Wayland session.
bool nimbarOnXwayland(const std::string& platform, const NimbarEnvironment& env) {
  return platform == "xcb" && nimbarWaylandSession(env);
}

bool nimbarOnXwayland() {
  return nimbarOnXwayland(QGuiApplication::platformName().toStdString(), nimbarProcessEnvironment());
}

Qt::WindowFlags nimbarSelfPlacedWindowHint() {
  return nimbarOnXwayland() ? Qt::WindowFlags(Qt::X11BypassWindowManagerHint) : Qt::WindowFlags();
}

bool nimbarSetInputShape(QWindow* window, const QRegion& region) {
  if (!window || QGuiApplication::platformName() != "xcb") return false;
  Display* d = display();
  int event = 0, error = 0;
  if (!d || !XShapeQueryExtension(d, &event, &error)) return false;
  // An empty region gives no rectangles, which leaves the window no input area: every click passes
  // through it.
  std::vector<XRectangle> rects;
  for (const QRect& r : region)
    rects.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()), static_cast<unsigned short>(r.width()),
                     static_cast<unsigned short>(r.height())});
  // ShapeSet replaces the former input shape instead of adding to it; Unsorted promises the server
  // nothing about the rectangles' order.
  XShapeCombineRectangles(d, static_cast<Window>(window->winId()), ShapeInput, 0, 0, rects.data(),
                          static_cast<int>(rects.size()), ShapeSet, Unsorted);
  XFlush(d);
  return true;
}

}  // namespace nimbar
