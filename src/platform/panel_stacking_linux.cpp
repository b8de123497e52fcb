// The stacking and keyboard rules of the panel's window, which bypasses the
// window manager, and the first-run windows' order, on X11 through xcb.
#include "platform/panel_window_hints.h"

#include "platform/qt_x11_p.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

namespace nimbar {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The dynamic property of a QWindow that nimbarStackAbovePanel sets.
constexpr const char* kAbovePanel = "nimbarAbovePanel";

// The child of the root window that holds `window`: the window itself, or
// the frame a window manager put it into; 0 when it is gone.
xcb_window_t topLevel(xcb_connection_t* c, xcb_window_t window) {
  for (int depth = 0; window && depth < 32; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree) return 0;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) return window;
    window = tree->parent;
  }
  return 0;
}

bool overrideRedirect(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
  return a && a->override_redirect;
}

void stackAbove(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling) {
  const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
}

// Asks the window manager to put `window` directly above `sibling`, as a
// pager would (source indication 2, which it does not take for focus
// stealing).
void requestStackAbove(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_window_t sibling) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = x11Atom(c, "_NET_RESTACK_WINDOW");
  message.data.data32[0] = 2;
  message.data.data32[1] = sibling;
  message.data.data32[2] = XCB_STACK_MODE_ABOVE;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
}

// Watches the stacking of the root window's children on a connection of
// its own (Qt's keeps its own event masks on the root window) and puts the
// panel back on top when another window was stacked over it. Checks are
// coalesced into one a turn of the main loop.
class TopKeeper : public QObject {
 public:
  explicit TopKeeper(QWindow* panel) : QObject(panel), panel_(panel) {
    auto x = qtX11();
    if (!x) return;
    connection_ = xcb_connect(x->display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = x->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    auto* notifier = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TopKeeper::drain);
    connect(panel, &QWindow::visibleChanged, this, [this](bool shown) {
      if (shown) planCheck();
    });
  }
  ~TopKeeper() override {
    if (connection_) xcb_disconnect(connection_);
  }
  TopKeeper(const TopKeeper&) = delete;
  TopKeeper& operator=(const TopKeeper&) = delete;

  void planCheck() {
    if (checkPlanned_ || !connection_ || xcb_connection_has_error(connection_)) return;
    checkPlanned_ = true;
    QTimer::singleShot(0, this, [this] {
      checkPlanned_ = false;
      check();
    });
  }

 private:
  void drain() {
    if (xcb_connection_has_error(connection_)) {
      if (auto* notifier = findChild<QSocketNotifier*>()) notifier->setEnabled(false);
      return;
    }
    bool restacked = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      restacked = restacked || restacks(event);
      std::free(event);
    }
    if (restacked) planCheck();
  }

  // The root's children that stay above the panel: those holding a shown
  // window of ours marked for it.
  std::set<xcb_window_t> markedAbove() {
    std::set<xcb_window_t> out;
    for (QWindow* w : QGuiApplication::allWindows())
      if (w != panel_ && w->handle() && w->isVisible() && w->property(kAbovePanel).toBool())
        if (xcb_window_t top = topLevel(connection_, static_cast<xcb_window_t>(w->winId()))) out.insert(top);
    return out;
  }

  void check() {
    if (!panel_ || !panel_->isVisible() || !panel_->handle()) return;
    const auto panel = static_cast<xcb_window_t>(panel_->winId());
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr),
                                       &std::free);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
    const std::set<xcb_window_t> above = markedAbove();
    // Bottom to top: where the panel is, the topmost window it must cover.
    int panelAt = -1, coverAt = -1;
    for (int i = 0; i < count; ++i) {
      Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(connection_, cookies[i], nullptr),
                                                 &std::free);
      if (children[i] == panel) {
        panelAt = i;
        continue;
      }
      if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->override_redirect ||
          a->_class == XCB_WINDOW_CLASS_INPUT_ONLY || above.count(children[i]))
        continue;
      coverAt = i;
    }
    if (panelAt < 0) return;
    bool misplaced = coverAt > panelAt;
    // A window marked to stay above the panel sits under it (the panel
    // raised itself, say). Where no other window is to be covered (through
    // Xwayland the compositor's own windows are none of the X server's),
    // the panel goes to the bottom, under every window of ours.
    for (int i = coverAt + 1; i < panelAt && !misplaced; ++i) misplaced = above.count(children[i]) > 0;
    if (misplaced) {
      if (coverAt >= 0) {
        stackAbove(connection_, panel, children[coverAt]);
      } else {
        const uint32_t bottom = XCB_STACK_MODE_BELOW;
        xcb_configure_window(connection_, panel, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
      }
      xcb_flush(connection_);
    }
    // Events the replies above read off the socket wait in the queue, where
    // the socket notifier does not see them.
    drainQueued();
  }

  void drainQueued() {
    bool restacked = false;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
      restacked = restacked || restacks(event);
      std::free(event);
    }
    if (restacked) planCheck();
  }

  static bool restacks(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_CONFIGURE_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
      case XCB_REPARENT_NOTIFY:
        return true;
      default:
        return false;
    }
  }

  QPointer<QWindow> panel_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  bool checkPlanned_ = false;
};

QPointer<TopKeeper>& keeper() {
  static QPointer<TopKeeper> k;
  return k;
}

}  // namespace

void nimbarKeepOnTop(QWindow* panel) {
  if (!panel || QGuiApplication::platformName() != "xcb" || keeper()) return;
  keeper() = new TopKeeper(panel);
}

// At the server's current time: Qt's last event time may be older than the
// focus change a click into another window made, and the server ignores a
// request dated before that.
void nimbarFocusUnmanaged(QWindow* window) {
  auto x = qtX11();
  if (!x || !window || !window->handle() || !window->isVisible()) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  if (!overrideRedirect(x->connection, id)) return;
  xcb_set_input_focus(x->connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
  xcb_flush(x->connection);
}

void nimbarRaisePanel(QWindow* panel) {
  if (!panel) return;
  panel->raise();
  for (QWindow* w : QGuiApplication::allWindows())
    if (w != panel && w->handle() && w->isVisible() && w->property(kAbovePanel).toBool()) w->raise();
}

void nimbarStackAbovePanel(QWindow* window, bool above) {
  if (!window) return;
  window->setProperty(kAbovePanel, above);
  if (keeper()) keeper()->planCheck();
}

namespace {

// Whether the window manager has taken the window in (ICCCM: it sets
// WM_STATE on every window it manages).
bool managedYet(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t state = x11Atom(c, "WM_STATE");
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ANY, 0, 0), nullptr), &std::free);
  return reply && reply->type != XCB_NONE;
}

// A window just shown is not the manager's yet, and it ignores requests
// about it: the order is asked for again until every window is taken in
// (at most about a second).
constexpr int kStackTries = 20;
constexpr int kStackRetryMs = 50;

void stackWindows(const std::vector<QPointer<QWindow>>& bottomToTop, int triesLeft) {
  auto x = qtX11();
  if (!x) return;
  const bool managed = x11WindowManagerRuns(x->connection, x->root);
  bool pending = false;
  xcb_window_t previous = 0;
  for (const QPointer<QWindow>& w : bottomToTop) {
    if (!w || !w->handle() || !w->isVisible()) continue;
    const auto id = static_cast<xcb_window_t>(w->winId());
    if (overrideRedirect(x->connection, id)) continue;
    pending = pending || (managed && !managedYet(x->connection, id));
    if (previous && managed) requestStackAbove(x->connection, x->root, id, previous);
    if (previous && !managed) stackAbove(x->connection, id, previous);
    previous = id;
  }
  xcb_flush(x->connection);
  if (keeper()) keeper()->planCheck();
  if (pending && triesLeft > 1)
    QTimer::singleShot(kStackRetryMs, qApp, [bottomToTop, triesLeft] { stackWindows(bottomToTop, triesLeft - 1); });
}

}  // namespace

void nimbarStackWindows(const std::vector<QWindow*>& bottomToTop) {
  stackWindows(std::vector<QPointer<QWindow>>(bottomToTop.begin(), bottomToTop.end()), kStackTries);
}

}  // namespace nimbar
