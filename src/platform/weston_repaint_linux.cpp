// Weston 10 places a window that bypasses its window manager (an Xwayland
// override-redirect window) on the screen only at its next repaint of the
// whole screen, and nothing such a window does brings one about: a newly
// shown panel or first-run card stays unseen until, say, the pointer moves.
// A window that weston's shell maps itself does bring one about. A one-pixel
// tool tip of the shown window, off screen and gone again at once, is such
// a window: weston's shell places it beside its owner, takes no keyboard
// from anyone for it, and repaints, drawing the owner with it.
#include "platform/panel_window_hints.h"

#include "platform/qt_x11_p.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <string>

namespace nimbar {

namespace {

// The window manager's name (its supporting window's _NET_WM_NAME).
std::string windowManagerName(xcb_connection_t* c, xcb_window_t root) {
  auto check = x11Cardinals(c, root, x11Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
  if (!check || check->empty()) return {};
  const auto cookie = xcb_get_property(c, 0, check->front(), x11Atom(c, "_NET_WM_NAME"),
                                       x11Atom(c, "UTF8_STRING"), 0, 64);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                        &std::free);
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

constexpr int kTipLifeMs = 50;

// Maps the one-pixel tool tip of `owner` and takes it away again.
void mapPassingTip(xcb_connection_t* c, xcb_window_t root, xcb_window_t owner) {
  const xcb_window_t tip = xcb_generate_id(c);
  const uint32_t transparent = 0;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, tip, root, -50, -50, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &transparent);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, tip, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
  const xcb_atom_t tooltip = x11Atom(c, "_NET_WM_WINDOW_TYPE_TOOLTIP");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, tip, x11Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                      &tooltip);
  xcb_map_window(c, tip);
  xcb_flush(c);
  QTimer::singleShot(kTipLifeMs, [tip] {
    if (auto x = qtX11()) {
      xcb_destroy_window(x->connection, tip);
      xcb_flush(x->connection);
    }
  });
}

// Weston's window manager takes the tip as its owner's only once the
// owner's surface is known to it, a moment after the owner shows: the tip
// passes twice, soon and a little later.
constexpr int kTipDelaysMs[] = {150, 700};

class ShownWatch : public QObject {
 public:
  explicit ShownWatch(QWindow* window) : QObject(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Expose) return false;
    const bool exposed = window_ && window_->isExposed();
    if (exposed && !exposed_)
      for (int delay : kTipDelaysMs) QTimer::singleShot(delay, this, [this] { passTip(); });
    exposed_ = exposed;
    return false;
  }

 private:
  void passTip() {
    auto x = qtX11();
    if (!x || !window_ || !window_->isExposed()) return;
    if (windowManagerName(x->connection, x->root) != "Weston WM") return;
    mapPassingTip(x->connection, x->root, static_cast<xcb_window_t>(window_->winId()));
  }

  QPointer<QWindow> window_;
  bool exposed_ = false;
};

}  // namespace

void nimbarShowPromptlyOnWeston(QWindow* window) {
  constexpr const char* kWatched = "nimbarShownOnWeston";
  if (!window || !nimbarOnXwayland() || window->property(kWatched).toBool()) return;
  window->setProperty(kWatched, true);
  new ShownWatch(window);
}

}  // namespace nimbar
