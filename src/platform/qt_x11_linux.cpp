/*
 * Borrows the X connection Qt already holds and asks the X server short questions over it. qtX11
 * supplies the connection, root window and display name; x11Atom turns a name into an atom,
 * x11Cardinals reads a property by atoms, and x11WindowManagerRuns chains the two. Each question
 * waits for the server's reply, so it blocks the calling thread for a round trip.
 */
#include "platform/qt_x11_p.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace nimbar {

std::optional<QtX11> qtX11() {
  // qGuiApp is an unchecked cast: a plain QCoreApplication must not pass.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return std::nullopt;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return std::nullopt;
  QtX11 out{x11->connection(), 0, {}};
  if (Display* display = x11->display()) {
    out.root = static_cast<xcb_window_t>(DefaultRootWindow(display));
    out.display = XDisplayString(display);
  } else {
    // Without an Xlib display the name comes from the environment, and the root window is that of
    // the first screen in the connection's setup data.
    const char* name = std::getenv("DISPLAY");
    out.display = name ? name : "";
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(out.connection));
    if (!screens.rem) return std::nullopt;
    out.root = screens.data->root;
  }
  return out;
}

xcb_atom_t x11Atom(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : 0;
}

std::optional<std::vector<uint32_t>> x11Cardinals(xcb_connection_t* connection, xcb_window_t window,
                                                  xcb_atom_t property, xcb_atom_t type) {
  // x11Atom gives 0 when its request failed, so a failed lookup ends here and sends nothing.
  if (!window || !property) return std::nullopt;
  // The limit counts 32-bit units: at most 1,024 items (4,096 bytes) come back, and a longer
  // property is cut there.
  auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1024);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  // A missing property is answered with type 0 and format 0, so it fails this test like one of
  // another type.
  if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
  const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes make 3 items.
  const auto count = static_cast<size_t>(xcb_get_property_value_length(reply.get())) / 4;
  return std::vector<uint32_t>(items, items + count);
}

bool x11WindowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_atom_t check = x11Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  auto window = x11Cardinals(connection, root, check, XCB_ATOM_WINDOW);
  if (!window || window->empty()) return false;
  // The root's property may outlive the window manager that set it. Only a window that still
  // exists and names itself in the same property counts.
  auto self = x11Cardinals(connection, window->front(), check, XCB_ATOM_WINDOW);
  return self && !self->empty() && self->front() == window->front();
}

}  // namespace nimbar
