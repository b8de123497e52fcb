/*
 * Finds the window to follow by walking the window manager's client list: class first, then width,
 * then whether it is shown, keeping the largest that passes. A second look at the stacking list
 * tells whether `own` sits directly above it. Each step asks the X server and waits for the reply,
 * and a window that vanishes in between just fails its step.
 */
#include "platform/class_windows.h"

#include "platform/qt_x11_p.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace nimbar {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// WM_CLASS: the instance and the class, NUL-separated.
std::vector<QString> classOf(xcb_connection_t* c, xcb_window_t window) {
  // The length counts 32-bit units, so up to 1024 bytes are read.
  auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
  if (!reply) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  std::vector<QString> out;
  // Both strings end in NUL, so "a\0B\0" splits into "a", "B" and an empty part, which is dropped.
  for (const auto& part : QByteArray(data, length).split('\0'))
    if (!part.isEmpty()) out.push_back(QString::fromUtf8(part));
  return out;
}

bool classMatches(const std::vector<QString>& names, const std::vector<std::string>& classes) {
  for (const auto& name : names)
    for (const auto& wanted : classes)
      if (name.compare(QString::fromStdString(wanted), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool shown(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  const auto states = x11Cardinals(c, window, x11Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
  const xcb_atom_t hidden = x11Atom(c, "_NET_WM_STATE_HIDDEN");
  // A window without the state property is not hidden.
  return !states || std::find(states->begin(), states->end(), hidden) == states->end();
}

std::optional<QRect> frameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                           &std::free);
  if (!geometry) return std::nullopt;
  // The geometry's own position is relative to the parent, often the manager's frame, so the
  // window's origin is translated to the root instead.
  Reply<xcb_translate_coordinates_reply_t> at(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &std::free);
  if (!at) return std::nullopt;
  return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
}

}  // namespace

ClassWindows desktopWindowsOfClass(const std::vector<std::string>& classes, uint64_t own) {
  ClassWindows out;
  const auto x = qtX11();
  if (!x) return out;
  xcb_connection_t* c = x->connection;
  const auto clients = x11Cardinals(c, x->root, x11Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
  if (!clients) return out;
  std::optional<xcb_window_t> chosen;
  for (xcb_window_t window : *clients) {
    if (!classMatches(classOf(c, window), classes)) continue;
    const auto frame = frameOf(c, x->root, window);
    if (!frame || frame->width() <= 300) continue;
    // Set before the shown test, so a minimized window still counts as existing. A width of
    // exactly 300 does not get this far, 301 does.
    out.exists = true;
    if (!shown(c, window)) continue;
    const auto area = static_cast<long long>(frame->width()) * frame->height();
    // Strictly larger, so of two equal areas the one listed first stays.
    if (!out.visible || area > static_cast<long long>(out.visible->width()) * out.visible->height()) {
      out.visible = frame;
      chosen = window;
    }
  }
  if (!chosen || !own) return out;
  const auto stacking = x11Cardinals(c, x->root, x11Atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
  if (!stacking) return out;
  const auto at = std::find(stacking->begin(), stacking->end(), *chosen);
  // The list runs from bottom to top: with [chosen, own] this is true, with [chosen, other, own]
  // false, and false too when the chosen window is topmost.
  out.followed = at != stacking->end() && at + 1 != stacking->end() && *(at + 1) == own;
  return out;
}

}  // namespace nimbar
