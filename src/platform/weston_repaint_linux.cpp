// Weston 10 places a window that bypasses its window manager (an Xwayland
// override-redirect window) on the screen only at its next repaint of the
// whole screen, and nothing such a window does brings one about: a newly
// shown panel or first-run card stays unseen until, say, the pointer moves.
// A window that weston's shell maps itself does bring one about. A one-pixel
// tool tip of the shown window, gone again soon, is such a window:
// weston's shell places it beside its owner (wherever it was asked to be),
// takes no keyboard from anyone for it, and repaints, drawing the owner
// with it.
#include "platform/panel_window_hints.h"

#include "platform/qt_x11_p.h"

#include <QElapsedTimer>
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

// How often the tip's state is read, how long it stays once its window
// manager has shown it, and how long it may wait for that at most.
constexpr int kTipPollMs = 50;
constexpr int kTipShownMs = 300;
constexpr int kTipWaitMs = 5000;

bool viewable(xcb_connection_t* c, xcb_window_t window) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A one-pixel tool tip of `owner`, mapped at once and taken away again
// once weston has had it on the screen for a moment. Weston maps it only
// when its window manager gets to the map request, which on a busy
// machine can take longer than any fixed time: the tip stays until then.
class PassingTip : public QObject {
 public:
  PassingTip(QObject* parent, xcb_connection_t* c, xcb_window_t root, xcb_window_t owner)
      : QObject(parent), tip_(xcb_generate_id(c)) {
    const uint32_t black = 0;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tip_, root, -50, -50, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &black);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tip_, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    const xcb_atom_t tooltip = x11Atom(c, "_NET_WM_WINDOW_TYPE_TOOLTIP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tip_, x11Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &tooltip);
    // No frame: weston would otherwise draw a title bar with a close button
    // around the pixel while it stays.
    const uint32_t noDecorations[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
    const xcb_atom_t motif = x11Atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tip_, motif, motif, 32, 5, noDecorations);
    xcb_map_window(c, tip_);
    xcb_flush(c);
    age_.start();
    poll_.setInterval(kTipPollMs);
    connect(&poll_, &QTimer::timeout, this, &PassingTip::check);
    poll_.start();
  }
  ~PassingTip() override {
    if (auto x = qtX11()) {
      xcb_destroy_window(x->connection, tip_);
      xcb_flush(x->connection);
    }
  }

 private:
  void check() {
    auto x = qtX11();
    if (!x || age_.elapsed() > kTipWaitMs) return deleteLater();
    if (!viewable(x->connection, tip_)) return;
    poll_.stop();
    QTimer::singleShot(kTipShownMs, this, [this] { deleteLater(); });
  }

  xcb_window_t tip_;
  QTimer poll_;
  QElapsedTimer age_;
};

// Weston's window manager takes the tip as its owner's only once the
// owner's surface is known to it, and draws the owner only once Xwayland
// has handed it the owner's first frame: a moment after the owner shows
// on an idle machine, seconds later on a busy one. The tip passes soon
// and then at widening intervals.
constexpr int kTipDelaysMs[] = {150, 700, 1500, 3000, 6000};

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
    new PassingTip(this, x->connection, x->root, static_cast<xcb_window_t>(window_->winId()));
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
