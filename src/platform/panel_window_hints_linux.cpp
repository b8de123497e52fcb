#include "platform/panel_window_hints.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <vector>

namespace nimbar {

namespace {

Display* display() {
  static Display* d = [] {
    const char* name = std::getenv("DISPLAY");
    return (name && *name) ? XOpenDisplay(name) : nullptr;
  }();
  return d;
}

}  // namespace

void nimbarMarkPanelWindow(QWindow* window) {
  if (!window || QGuiApplication::platformName() != "xcb") return;
  Display* d = display();
  if (!d) return;
  const Window w = static_cast<Window>(window->winId());
  std::vector<long> states;
  for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                           "_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"})
    states.push_back(static_cast<long>(XInternAtom(d, name, False)));
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  long allDesktops = 0xFFFFFFFF;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&allDesktops), 1);
  XFlush(d);
}

}  // namespace nimbar
