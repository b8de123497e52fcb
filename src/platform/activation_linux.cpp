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

std::optional<ActiveWindow> X11Activation::activeWindow() {
  auto x = qtX11();
  if (!x) return std::nullopt;
  auto active = x11Cardinals(x->connection, x->root, x11Atom(x->connection, "_NET_ACTIVE_WINDOW"),
                             XCB_ATOM_WINDOW);
  if (!active || active->empty() || active->front() == 0) return std::nullopt;
  ActiveWindow out{active->front(), 0};
  auto pid = x11Cardinals(x->connection, active->front(), x11Atom(x->connection, "_NET_WM_PID"),
                          XCB_ATOM_CARDINAL);
  if (pid && !pid->empty()) out.pid = pid->front();
  return out;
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

void X11Activation::yield(const ActiveWindow& window) { requestActive(window.window); }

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
