#include "platform/activation_linux.h"

#include "platform/panel_window_hints.h"
#include "platform/qt_x11_p.h"

#include <QWindow>

#include <cstdlib>
#include <memory>

namespace nimbar {

namespace {

// Source indication of a _NET_ACTIVE_WINDOW request: 2 is a pager, which
// window managers obey without focus-stealing prevention.
constexpr uint32_t kSourcePager = 2;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

std::unique_ptr<Activation> makeActivation() { return std::make_unique<X11Activation>(); }

namespace {

// The window with its process, when it names one.
ActiveWindow described(xcb_connection_t* c, xcb_window_t window) {
  ActiveWindow out{window, 0};
  auto pid = x11Cardinals(c, window, x11Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (pid && !pid->empty()) out.pid = pid->front();
  return out;
}

// The child of the root window that holds the keyboard's window, when the
// window manager does not know of it: a window it does not manage (our
// panel takes the keyboard itself, and the manager then names no active
// window or still the one before), or any window while no manager names
// one. None when the keyboard is nowhere, on the root, or in `named`.
std::optional<xcb_window_t> focusOutside(xcb_connection_t* c, xcb_window_t root, xcb_window_t named) {
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                           &std::free);
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
    return std::nullopt;
  xcb_window_t window = focus->focus;
  for (int depth = 0; depth < 32; ++depth) {
    if (window == named) return std::nullopt;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree) return std::nullopt;
    if (tree->parent == root || tree->parent == XCB_NONE) break;
    window = tree->parent;
  }
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
  if (!attributes) return std::nullopt;
  if (named && !attributes->override_redirect) return std::nullopt;
  return window;
}

}  // namespace

std::optional<ActiveWindow> X11Activation::activeWindow() {
  auto x = qtX11();
  if (!x) return std::nullopt;
  auto active = x11Cardinals(x->connection, x->root, x11Atom(x->connection, "_NET_ACTIVE_WINDOW"),
                             XCB_ATOM_WINDOW);
  const xcb_window_t named = active && !active->empty() ? active->front() : 0;
  if (auto outside = focusOutside(x->connection, x->root, named)) return described(x->connection, *outside);
  if (named == 0) return std::nullopt;
  return described(x->connection, named);
}

bool X11Activation::exists(const ActiveWindow& window) {
  auto x = qtX11();
  if (!x || window.window == 0 || window.window > UINT32_MAX) return false;
  auto cookie = xcb_get_window_attributes(x->connection, static_cast<xcb_window_t>(window.window));
  Reply<xcb_get_window_attributes_reply_t> reply(
      xcb_get_window_attributes_reply(x->connection, cookie, nullptr), &std::free);
  return reply != nullptr;
}

void X11Activation::activate(QWindow* ours) {
  if (!ours) return;
  if (ours->handle()) requestActive(ours->winId());
  ours->requestActivate();
  // The panel is not the manager's to activate: it takes the keyboard itself.
  nimbarFocusUnmanaged(ours);
}

// Without a window manager nobody acts on the request: the keyboard is
// handed over directly.
void X11Activation::yield(const ActiveWindow& window) {
  requestActive(window.window);
  auto x = qtX11();
  if (!x || window.window == 0 || window.window > UINT32_MAX || x11WindowManagerRuns(x->connection, x->root)) return;
  const auto id = static_cast<xcb_window_t>(window.window);
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(x->connection, xcb_get_window_attributes(x->connection, id), nullptr),
      &std::free);
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return;
  xcb_set_input_focus(x->connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
  xcb_flush(x->connection);
}

void X11Activation::requestActive(uint64_t window) {
  auto x = qtX11();
  if (!x || window == 0 || window > UINT32_MAX) return;
  const xcb_atom_t type = x11Atom(x->connection, "_NET_ACTIVE_WINDOW");
  auto current = x11Cardinals(x->connection, x->root, type, XCB_ATOM_WINDOW);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window);
  message.type = type;
  message.data.data32[0] = kSourcePager;
  message.data.data32[1] = XCB_CURRENT_TIME;
  message.data.data32[2] = current && !current->empty() ? current->front() : 0;
  xcb_send_event(x->connection, 0, x->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(x->connection);
}

}  // namespace nimbar
