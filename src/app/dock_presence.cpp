/*
 * Works out whether an ordinary window of the application is open and, when the last one closes,
 * gives the keyboard back to the window the user came from. An application-wide event filter
 * drives it: window events run the policy again over a fresh list of top-level windows, while
 * changes of application state refresh the remembered foreign window. The policy step is a plain
 * function of its arguments and touches no window itself.
 */
#include "app/dock_presence.h"

#include "app/auxiliary_windows.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <unistd.h>

namespace nimbar {

namespace {

// The window manager names the new active window a moment after the focus
// left us.
constexpr int kActiveWindowSettleMs = 150;

bool counts(const NimbarDockWindow& w) {
  return w.auxiliary && !w.excluded && w.titled && (w.visible || w.miniaturized);
}

std::vector<NimbarDockWindow> describeWindows(const QWidget* excluded) {
  std::vector<NimbarDockWindow> out;
  for (auto* w : QApplication::topLevelWidgets()) {
    // A closed window keeps its minimised state: only one that was not
    // hidden sits minimised.
    out.push_back({nimbarIsAuxiliaryWindow(w), nimbarWindowIsTitled(w), w->isVisible(),
                   w->isMinimized() && !w->isHidden(), w == excluded});
  }
  return out;
}

}  // namespace

std::optional<NimbarDockStep> nimbarDockUpdate(const std::vector<NimbarDockWindow>& windows,
                                               NimbarActivationPolicy current, bool applicationActive,
                                               bool previousAlive) {
  const bool any = std::any_of(windows.begin(), windows.end(), counts);
  const auto wanted = any ? NimbarActivationPolicy::regular : NimbarActivationPolicy::accessory;
  if (wanted == current) return std::nullopt;
  // With one settings window that is just closing, the policy goes from regular to accessory; if
  // the application is active and the earlier window still exists, the step is {accessory, true}.
  const bool back = wanted == NimbarActivationPolicy::accessory && applicationActive && previousAlive;
  return NimbarDockStep{wanted, back};
}

NimbarDockPresence::NimbarDockPresence(Activation& activation, std::function<bool()> applicationActive,
                                       QObject* parent)
    : QObject(parent), activation_(activation), applicationActive_(std::move(applicationActive)) {
  if (!applicationActive_)
    applicationActive_ = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

NimbarDockPresence::~NimbarDockPresence() {
  if (installed_ && qApp) qApp->removeEventFilter(this);
}

void NimbarDockPresence::install() {
  if (installed_ || !qApp) return;
  installed_ = true;
  qApp->installEventFilter(this);
  rememberPrevious();
}

bool NimbarDockPresence::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::ApplicationStateChange && watched == qApp) {
    rememberPrevious();
    // The first look may still find our own window named as active, so a second follows after 150
    // ms. With this object as context, the timer's call is dropped if the object is destroyed
    // first.
    if (!applicationActive_()) QTimer::singleShot(kActiveWindowSettleMs, this, [this] { rememberPrevious(); });
    return false;
  }
  if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
  auto* window = static_cast<QWidget*>(watched);
  switch (type) {
    case QEvent::Show:
    case QEvent::WindowActivate:
      update(nullptr);
      break;
    case QEvent::WindowStateChange:
      if (window->isMinimized()) update(nullptr);
      break;
    case QEvent::Hide:
      // The system hides a window it minimises; one hidden here is closing.
      update(event->spontaneous() ? nullptr : window);
      break;
    default:
      break;
  }
  return false;
}

void NimbarDockPresence::update(const QWidget* excluded) {
  // Asked anew each time, since the remembered window may have closed meanwhile. False for an
  // empty optional, which also guards the dereference below.
  const bool alive = previous_ && activation_.exists(*previous_);
  const auto step = nimbarDockUpdate(describeWindows(excluded), policy_, applicationActive_(), alive);
  if (!step) return;
  policy_ = step->policy;
  if (step->reactivatePrevious) activation_.yield(*previous_);
}

void NimbarDockPresence::rememberPrevious() {
  auto active = activation_.activeWindow();
  // Our own windows are skipped, so the last foreign one stays remembered while the user works in
  // ours.
  if (active && !isOurs(*active)) previous_ = active;
}

bool NimbarDockPresence::isOurs(const ActiveWindow& window) const {
  if (window.pid == ::getpid()) return true;
  return QWidget::find(static_cast<WId>(window.window)) != nullptr;
}

}  // namespace nimbar
