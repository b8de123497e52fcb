/*
 * Ties the panel's window to the model and the desktop. The constructor builds the parts and hooks
 * them together; from then on model changes, screen changes, sleep, locking and full-screen
 * windows lead to layout(), which picks a screen, computes the placement, moves and animates the
 * panel and then checks hover again. Input comes from an application-wide event filter and,
 * outside the application, from the pointer watch and the global keys. Service callbacks hold a
 * weak alive_ token and do nothing once it has expired. stop() takes the connections down again,
 * in an order that lets the agents finish first.
 */
#include "panel/nimbar_controller.h"

#include "agents/list/agent_status_text.h"
#include "agents/requests/wait_clock.h"
#include "companion/fenwa/nimbar_fenwa.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "core/language_override.h"
#include "core/log.h"
#include "model/compact_layout.h"
#include "model/model_agent_remotes.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_panel_window.h"
#include "panel/onboarding_hooks.h"
#include "panel/status_item.h"
#include "platform/key_layer.h"
#include "platform/panel_window_hints.h"
#include "sound/nimbar_audio.h"
#include "model/tabs.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr const char* kAgentHiddenIdsKey = "ZarnNimbar.agentHiddenIDs.v1";

// Linux screens carry no display number; their connector name is stable
// across reconnects and stands in for it.
uint32_t screenNumber(const QScreen* screen) { return static_cast<uint32_t>(qHash(screen->name())); }

// Calls an optional hook, or gives the fallback while nobody has filled it.
template <typename T>
T ask(const std::function<T()>& f, T fallback) {
  return f ? f() : fallback;
}

// What the collapsed bar says beside the cat: a request waiting a minute or
// more shows its wait clock; otherwise the detailed style shows the agents'
// status.
std::optional<std::string> compactStatusText(const NimbarModel& model) {
  // Tested before the style, so a long wait shows in every compact mode and not just the detailed
  // one.
  if (auto since = model.agentCompactWaitSince()) return agentWaitClockTemplate(*since, std::chrono::system_clock::now());
  if (model.pref->compactMode != "detailed") return std::nullopt;
  const auto status = model.agentCompactStatusNow();
  if (!status) return std::nullopt;
  return agentStatusLabel(*status);
}

}  // namespace

// Builds the audio, model, window and motion, then starts the watches, and lays out only when all
// of them are there. The initialisers read services_ and not the parameter, which has been moved
// from.
NimbarController::NimbarController(NimbarHostCallback callback, NimbarControllerServices services)
    : services_(std::move(services)),
      scheduler_(services_.scheduler ? *services_.scheduler : NimbarScheduler::system()),
      agentsSaver_(scheduler_, [this] {
        // A preview model never writes its sessions to the store.
        if (!model_->preview && services_.agents) services_.agents->saveSessions(*model_);
      }) {
  audio_ = std::make_unique<NimbarAudio>(std::move(services_.audioOutput));
  shell_ = std::make_unique<NimbarShellState>();
  NimbarModelHooks hooks;
  hooks.languageOverride = [] { return nimbarLanguageOverride(DefaultsStore::shared()); };
  hooks.alertSound = [] { QApplication::beep(); };
  model_ = std::make_unique<NimbarModel>(callback, std::move(hooks), &scheduler_);
  model_->host = this;
  model_->agentIntake.alertsOnNimbar = [this](const AgentSession& session) {
    return agentAlertsOnNimbar(session, fenwaIsFrontmost(services_.windowProbe->frontmost()));
  };
  installKeepAwake(*model_, std::move(services_.power));
  panel_ = std::make_unique<NimbarPanel>(*shell_);
  motion_ = std::make_unique<NimbarShellMotion>(*shell_, scheduler_, [this] { settleShell(); });
  // Without a root view the window stays empty, and its input shape falls back to the body's
  // rectangle.
  if (services_.views.root) {
    auto* hosting = panel_->hostingView();
    hosting->setRootView(services_.views.root(*model_, *shell_, services_.views, hosting));
    connect(hosting, &NimbarHostingView::bodyShapeChanged, this, [this] { updateMouseTransparency(); });
  }

  panel_->textInputFocused = [this] { focusTextInput(); };
  panel_->takingKeyboard = [this] { noteKeyboardOwner(); };
  panel_->keyboardGivenUp = [this] { giveKeyboardBack(); };
  model_->sizeChanged = [this] { requestLayout(); };
  // Opening and closing reach the layout through sizeChanged; a tab switch
  // and an event peek on the collapsed bar do not.
  connect(model_.get(), &NimbarModel::fieldChanged, this, [this](const char* field) {
    // Made a string first, because comparing the bare pointers would compare addresses and not
    // names.
    const std::string name = field;
    if (name == "tab" || name == "eventPeek") requestLayout();
    if (name == "volumeControlOpen") volumeControlChanged();
  });

  watchScreens();
  // The services may still call after the controller is gone. Each callback therefore tests this
  // token before it touches `this`.
  std::weak_ptr<bool> alive = alive_;
  services_.sessionWatch->start({
      .willSleep = [this, alive] { if (!alive.expired()) screensWillSleep(); },
      .didWake = [this, alive] { if (!alive.expired()) screensDidWake(); },
      .lockChanged = [this, alive](bool locked) { if (!alive.expired()) sessionVisibilityChanged(locked); },
  });
  services_.windowProbe->watch([this, alive] {
    if (!alive.expired()) refreshFullscreen(true);
  });

  // Installed on the application, the filter sees the events of all its widgets, which
  // handleLocalInput() needs to notice presses in other windows.
  qApp->installEventFilter(this);
  startServices();
  // Comes before the first layout, so that a full-screen window already counts in it. False asks
  // for no second look.
  refreshFullscreen(false);
  layout();
  registerHotKey();
  // A preview gets the window, the input and the keys, but neither the placement message nor the
  // agents and their timer.
  if (model_->preview) return;
  reportPlacement();
  startAgents();
}

// Where the compositor places every window itself (Qt on Wayland, without
// Xwayland), the panel cannot hang from the top of the screen: the log and
// the panel's message line say so.
void NimbarController::reportPlacement() {
  if (nimbarPanelPlaceable()) return;
  logOnce(logPanel(), "wayland-placement",
          "the panel cannot hang from the top of the screen: Qt runs on Wayland without Xwayland, so the "
          "compositor places it as an ordinary window");
  model_->message = L("在 Wayland 上，面板需要 Xwayland 才能停在屏幕顶部中央",
                      "On Wayland the panel needs Xwayland to sit at the top centre of the screen");
}

// The desktop services: the pointer outside the application, hot keys and
// the reduce-motion wish.
void NimbarController::startServices() {
  std::weak_ptr<bool> alive = alive_;
  services_.pointerWatch->start({
      .moved = [this, alive](QPointF p) { if (!alive.expired()) pointerMoved(p); },
      .pressed = [this, alive](QPointF, Qt::MouseButton button) {
        // Other buttons, such as the middle one, do not count as a click outside.
        if (!alive.expired() && (button == Qt::LeftButton || button == Qt::RightButton)) outsideClick();
      },
  });
  services_.hotKeys->setHandler([this, alive](uint32_t id) {
    if (!alive.expired()) hotKeyPressed(id);
  });
  services_.hotKeys->setRefusedHandler([this, alive](uint32_t id) {
    if (!alive.expired()) hotKeyRefused(id);
  });
  model_->systemReducesMotion = [this] { return systemReducesMotion(); };
  services_.desktopSettings->watch([this, alive] {
    if (!alive.expired()) reduceMotionChanged();
  });
}

bool NimbarController::systemReducesMotion() const {
  // A desktop that cannot tell counts as one that does not ask for reduced motion.
  return services_.desktopSettings && services_.desktopSettings->reducesMotion().value_or(false);
}

NimbarController::~NimbarController() {
  if (!stopped_) stop();
}

void NimbarController::refreshAgentHooks() {
  if (services_.agents && model_) services_.agents->prune(*model_);
}

void NimbarController::startAgents() {
  auto* agents = services_.agents.get();
  if (agents) {
    agents->wire(*model_);
    // Stored sessions and the hub depend on refreshHooks() returning true; the agents' other
    // services start either way, after them.
    if (agents->refreshHooks(*model_)) {
      DefaultsStore::shared().remove(kAgentHiddenIdsKey);
      agents->loadSessions(*model_);
      agents->startHub();
    }
    agents->startServices(*model_);
  }
  // Set after loadSessions() has returned, so this handler does not schedule a save while the
  // stored sessions are being put in.
  model_->agentsChanged = [this] {
    scheduleAgentsSave();
    if (services_.agents) services_.agents->sessionsChanged(*model_);
  };
  agentPruneTimer_ = new QTimer(this);
  // Prunes every 30 seconds for as long as the controller runs; stop() ends it.
  agentPruneTimer_->setInterval(30'000);
  connect(agentPruneTimer_, &QTimer::timeout, this, [this] {
    if (services_.agents) services_.agents->prune(*model_);
  });
  agentPruneTimer_->start();
}

bool NimbarController::pruneTimerActive() const { return agentPruneTimer_ && agentPruneTimer_->isActive(); }

// Lays out again whenever a screen comes, goes, changes its geometry or becomes the primary one.
// The connections are collected so that stop() can cut them.
void NimbarController::watchScreens() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  screenConnections_.push_back(connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    // A screen added later needs its own geometry connections, just like those present at the
    // start.
    watchScreen(s);
    layout();
  }));
  screenConnections_.push_back(
      connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen*) { layout(); }));
  screenConnections_.push_back(
      connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { layout(); }));
  for (auto* s : QGuiApplication::screens()) watchScreen(s);
}

void NimbarController::watchScreen(QScreen* screen) {
  screenConnections_.push_back(connect(screen, &QScreen::geometryChanged, this, [this] { layout(); }));
  screenConnections_.push_back(
      connect(screen, &QScreen::availableGeometryChanged, this, [this] { layout(); }));
}

std::vector<NimbarScreenInfo> NimbarController::screens() const {
  // A supplied list replaces Qt's screens altogether; layout() then numbers them by position, as
  // they have no QScreen.
  if (services_.screens) return services_.screens();
  std::vector<NimbarScreenInfo> out;
  for (auto* s : QGuiApplication::screens())
    out.push_back({QRectF(s->geometry()), QRectF(s->availableGeometry()), 0, std::nullopt, std::nullopt});
  return out;
}

// Reports a point far off every screen while the position is still the one noted when the pointer
// left. The first differing position is believed again, so a stale reading cannot hold the hover.
QPointF NimbarController::pointer() const {
  const QPointF at = services_.pointerLocation ? services_.pointerLocation() : QPointF(QCursor::pos());
  // Off every screen: neither on the body nor choosing a screen.
  if (leftAt_ && *leftAt_ == at) return QPointF(-1e6, -1e6);
  return at;
}

NimbarMotionSettings NimbarController::motionSettings() const {
  const auto& p = *model_->pref;
  // Either the user's own setting or the desktop's wish is enough to reduce motion.
  return {p.reduceMotion || systemReducesMotion(),
          p.openSpring, p.openDamping, p.closeSpring, p.closeDamping,
          p.contentDelay, p.contentIn, p.contentOut};
}

NimbarCompactPresentation NimbarController::compactPresentation() {
  const auto layout = model_->layout();
  NimbarCompactInput in;
  // The badge, status and extras belong to the "bot" glyph; with another glyph they stay empty.
  in.tabs = nimbarCompactTabs(model_->visibleTabs(), layout.left, layout.right);
  // A focus-timer glyph in the cat's place stands alone.
  if (model_->collapsedGlyph() == "bot") {
    const int count = model_->liveAgentCount();
    // A count of zero shows no badge, even where the layout has a place for one.
    if (count > 0 && layout.shows("count")) in.badge = count;
    in.status = compactStatusText(*model_);
    in.extras = nimbarCompactExtras(layout, model_->coffeeBadge(), *model_->coffeeAdvanced);
  }
  // Takes the notch sizes from metrics_, so a caller that changes screens must update those first,
  // as layout() does.
  in.limit = metrics_.compactWingLimit;
  const double notch = metrics_.compactNotchWidth;
  in.width = nimbarCompactWidthTarget(model_->pref->compactWidth, notch);
  in.detailed = model_->pref->compactMode == "detailed";
  in.symmetric = notch <= 0;
  // Remembers one result, keyed by the whole input. Anything new that influences the presentation
  // has to become part of the input, or an old result comes back.
  if (compactCache_ && compactCache_->first == in) return compactCache_->second;
  const auto& metrics = services_.metrics ? *services_.metrics : NimbarCompactMetrics::shared();
  auto out = nimbarCompactPresentation(in, metrics);
  compactCache_ = std::pair(in, out);
  return out;
}

double NimbarController::expandedHeight() const {
  const auto& m = services_.measures;
  NimbarExpandedHeightInput in;
  in.tab = *model_->tab;
  in.message = !model_->message->empty();
  // A measured height counts only for the tab it was taken on. After a switch from a tab measured
  // at 400, the 400 is ignored until the new tab has reported its own height.
  if (model_->contentHeightTab == in.tab && *model_->contentHeight > 0) in.measured = *model_->contentHeight;
  in.gitPanelHeight = ask(m.gitPanelHeight, 0.0);
  in.catChatOpen = *model_->catChatOpen;
  in.agentEstimatedHeight = model_->agentPanelEstimatedHeight();
  in.coffeeAdvanced = *model_->coffeeAdvanced;
  in.menuBarPanelHeight = ask(m.menuBarPanelHeight, 0.0);
  in.swap = *model_->swap;
  in.help = *model_->help;
  in.snapshotHasTimer = model_->snapshot->timer.has_value();
  in.phase = *model_->phase;
  in.pluginCards = ask(m.pluginCards, 0);
  return nimbarExpandedHeight(in);
}

// Model changes ask for a layout here. Opening, closing, switching tabs and anything on a closed
// panel run at once; only size changes of a steadily open panel are gathered.
void NimbarController::requestLayout() {
  if (stopped_) return;
  const bool steady = *model_->open && motion_->laidOut() && shell_->expanded() == *model_->open &&
                      lastLayoutTab_ == *model_->tab && !obscured();
  if (!steady) {
    layout();
    return;
  }
  // The pass already waiting covers this request too. Ten requests within 50 ms give one layout,
  // 50 ms after the first of them.
  if (layoutWork_) return;
  std::weak_ptr<bool> alive = alive_;
  layoutWork_ = scheduler_.after(0.05, [this, alive] {
    if (!alive.expired()) layout();
  });
}

void NimbarController::layout() {
  if (stopped_) return;
  // This pass does the work of a waiting one, so that one is dropped, and the next request can
  // schedule anew.
  if (layoutWork_) layoutWork_->cancel();
  layoutWork_.reset();
  // Noted even when the pass ends early below; requestLayout() compares it to detect a tab switch.
  lastLayoutTab_ = *model_->tab;
  ++layoutPasses_;
  if (obscured()) {
    panel_->hide();
    return;
  }
  syncStatusItem();
  const auto anchor = statusAnchor();
  const auto all = screens();
  std::vector<NimbarScreenChoice> choices;
  std::optional<size_t> anchorScreen;
  for (size_t i = 0; i < all.size(); ++i) {
    // Relies on screens() listing Qt's screens in Qt's own order. Supplied screens are numbered
    // from 1 instead, so the first gets 1 and the second 2.
    auto* qs = services_.screens ? nullptr : QGuiApplication::screens().value(static_cast<int>(i));
    choices.push_back({qs ? screenNumber(qs) : static_cast<uint32_t>(i + 1), all[i].frame});
    if (anchor && all[i].frame.contains(anchor->center())) anchorScreen = i;
  }
  const auto target = nimbarTargetScreen(choices, anchorScreen, displayID_, pointer(),
                                         all.empty() ? std::nullopt : std::optional<size_t>(0));
  // With no screen to go to, the panel keeps its last placement.
  if (!target.index) return;
  // Kept for the next pass, where it is one of the inputs to the choice of screen.
  displayID_ = target.displayID;
  const auto& screen = all[*target.index];

  const NimbarScreenMetrics before = metrics_;
  // Must be set before compactPresentation() and the placement below, which both work from these
  // metrics. The old ones are kept to see whether the notch changed.
  metrics_ = nimbarScreenMetrics(screen, anchorScreen ? anchor : std::nullopt);
  NimbarPlacementInput in;
  in.screen = screen;
  in.metrics = metrics_;
  if (anchorScreen) in.anchor = anchor;
  in.open = *model_->open;
  in.prefWidth = model_->pref->width;
  in.wings = compactPresentation().wings;
  in.expandedHeight = in.open ? expandedHeight() : 0;
  in.eventPeek = model_->eventPeek->has_value();
  in.openDamping = model_->pref->openDamping;
  const auto placement = nimbarPlacement(in);
  // Held in global coordinates; hit tests, the input shape and the full-screen check all read it
  // until the next pass.
  bodyTarget_ = placement.bodyTarget;
  // The views that draw from the notch metrics redraw.
  if (nimbarNotchMetricsDiffer(before, metrics_)) emit model_->modelChanged();

  // Rounds outwards, so that no part of the body is cut off: a left edge at 100.4 and a right edge
  // at 400.7 become 100 and 401.
  const QRect frame = placement.windowFrame.toAlignedRect();
  panel_->setFrame(frame);
  motion_->animate(bodyTarget_.size(), in.open, placement.bodyOffset, motionSettings());
  // A collapsed panel must not keep taking the keyboard from other applications.
  if (!in.open) {
    panel_->setTakesFocus(false);
    scheduleGestureActivationRelease();
  }
  // The first-run tour maps the panel again when it stops hiding it.
  if (model_->pref->enabled && !nimbarOnboardingHidesNimbar()) {
    panel_->show();
  } else if (!model_->pref->enabled) {
    panel_->hide();
  }
  // After showing or hiding, because the input shape depends on whether the panel is visible.
  updateMouseTransparency();
  // Hover follows the new body under a pointer that did not move.
  pointerMoved(pointer());
}

// Returning true takes the event away from the widget it was meant for, so handleLocalInput() does
// so only for input it has used.
bool NimbarController::eventFilter(QObject* watched, QEvent* event) {
  return handleLocalInput(watched, event) || QObject::eventFilter(watched, event);
}

// A menu, a picker that is open, or an agent pop-up nobody touched yet
// keeps the panel open.
bool NimbarController::collapseBlocked() const {
  return contextMenuOpen_ || *model_->catPersonaPickerOpen || *model_->volumeControlOpen || model_->preview ||
         (*model_->agentPopupUntouched && model_->agentPopupShowsRequest());
}

namespace {

Qt::KeyboardModifier modifierOfKey(int key) {
  switch (key) {
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    // Doubles as the answer "not a modifier key", which the callers test for.
    default: return Qt::NoModifier;
  }
}

// The volume popover is a window of its own over the panel.
bool isVolumePopover(const QWidget* widget) { return widget->objectName() == QLatin1String("nimbar-volume-popover"); }

// The modifiers after a modifier key went down or up.
Qt::KeyboardModifiers modifiersAfter(const QKeyEvent* key) {
  const auto flag = modifierOfKey(key->key());
  auto mods = key->modifiers();
  if (flag == Qt::NoModifier) return mods;
  // Qt may report the modifiers as they were before the key itself took effect, so its flag is set
  // or cleared here. With Ctrl held, pressing Shift gives Ctrl and Shift; releasing it gives Ctrl
  // alone.
  return key->type() == QEvent::KeyPress ? (mods | flag) : (mods & ~flag);
}

}  // namespace

// Left-button events over the panel: the click time, and Ctrl-drags of tab
// icons. True when the drag took the event.
bool NimbarController::handlePanelMouse(QMouseEvent* mouse, bool inPanel) {
  if (!inPanel || mouse->button() == Qt::RightButton) return false;
  using E = NimbarModel::PointerEvent;
  std::optional<E> type;
  if (mouse->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    // Noted for each left press on the panel, also when no drag takes the event.
    lastPanelClick_ = uptime();
    type = E::LeftDown;
  } else if (mouse->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
    type = E::LeftDragged;
  } else if (mouse->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    type = E::LeftUp;
  }
  if (!type) return false;
  // Turns the global position into one relative to the panel's window, which is what the model's
  // drag handling is given.
  const QPointF point = mouse->globalPosition() - QPointF(panel_->frame().topLeft());
  const bool command = mouse->modifiers().testFlag(Qt::ControlModifier);
  if (!model_->commandDragEvent(*type, point, command)) return false;
  // A drag that ends outside the body leaves nothing under the pointer, so hover is ended here.
  if (*type == E::LeftUp && !bodyTarget_.contains(mouse->globalPosition())) hover(false);
  return true;
}

bool NimbarController::handleLocalInput(QObject* target, QEvent* event) {
  if (stopped_) return false;
  auto* widget = qobject_cast<QWidget*>(target);
  // Qt also delivers input to the native window object before the widget; only the widget's turn
  // counts.
  if (!widget) return false;
  // A mouse event Qt passes on to parents comes by once per widget: look at
  // it once, where it was first delivered.
  if (auto* input = dynamic_cast<QInputEvent*>(event)) {
    // The address alone would not do, since a later event can be created at the same one; type and
    // timestamp tell them apart.
    const auto stamp = std::tuple(static_cast<const void*>(event), event->type(), input->timestamp());
    if (stamp == lastInput_) return false;
    lastInput_ = stamp;
  }
  const bool inPanel = widget->window() == panel_.get();
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Modifier keys are only noted and then passed on, so text fields and other widgets still
      // see them.
      if (modifierOfKey(key->key()) != Qt::NoModifier) {
        modifiersChanged(modifiersAfter(key));
        return false;
      }
      if (event->type() == QEvent::KeyRelease) return false;
      const uint32_t flags = storedEventFlags(key->modifiers());
      // Works in any window of the application, not just the panel, because inPanel is not asked.
      // It needs the global key setting, and Command must be up.
      const bool optionSpace = storedKeyCode(key->key()) == kKeySpace && (flags & kFlagOption) && !(flags & kFlagCommand);
      if (optionSpace && model_->pref->enabled && model_->pref->globalKey) {
        if (*model_->open) {
          model_->collapse();
        } else {
          model_->reveal(true);
        }
        return true;
      }
      return inPanel && this->key(key);
    }
    case QEvent::Wheel: {
      // Taken here while the map or the agents list may have it, so each
      // moves once.
      auto* wheel = static_cast<QWheelEvent*>(event);
      return inPanel && (handleMapScroll(wheel) || handleAgentWheelZoom(wheel));
    }
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (!inPanel) return false;
      if (gesture->gestureType() == Qt::ZoomNativeGesture &&
          applyMapMagnify(gesture->value(), widget->window()->windowHandle(), gesture->globalPosition()))
        return true;
      return handleAgentPinch(gesture);
    }
    case QEvent::Leave:
      // The pointer left the panel's window; moves outside the application
      // may not be reported (a warped pointer), so look where it is now.
      // The volume popover, a window of its own, counts as the panel's.
      if (widget == panel_.get() || isVolumePopover(widget)) {
        // Cleared before pointer() is asked, or a remembered position could hide the real one.
        leftAt_.reset();
        // Through Xwayland the server keeps reporting where the pointer
        // left its windows; one of them still under the pointer (the
        // panel's and the popover's over it) was not left.
        const QPointF at = pointer();
        auto* under = QApplication::widgetAt(at.toPoint());
        if (nimbarOnXwayland() && (!under || under->window() == widget->window())) leftAt_ = at;
        pointerMoved(pointer());
      }
      return false;
    case QEvent::MouseMove:
      // A move event proves that the pointer is over one of the application's windows again.
      leftAt_.reset();
      pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition());
      if (inPanel) {
        // Only moves over the panel itself resume a held hover or take the keyboard for a request
        // card.
        resumeHoverHeldByButton();
        takeKeyboardOnRequestCard();
      }
      return handlePanelMouse(static_cast<QMouseEvent*>(event), inPanel);
    case QEvent::MouseButtonRelease:
      return handlePanelMouse(static_cast<QMouseEvent*>(event), inPanel);
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPointF windowPoint = mouse->globalPosition() - QPointF(panel_->frame().topLeft());
      // Tested before the drag handling, which leaves right presses alone.
      if (inPanel && mouse->button() == Qt::RightButton && shouldShowContextMenu(windowPoint)) {
        popUp(contextMenu(), mouse->globalPosition().toPoint());
        return true;
      }
      if (handlePanelMouse(mouse, inPanel)) return true;
      const bool button = mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
      // From here on it is a left or right press in another window of the application while the
      // panel is open. It may collapse the panel, but false is returned, so the pressed widget
      // still gets its click.
      if (inPanel || !button || !*model_->open) return false;
      if (!collapseBlocked()) model_->collapse();
      if (!isVolumePopover(widget->window())) closeVolumeControlByPress();
      return false;
    }
    default:
      return false;
  }
}

void NimbarController::settleShell() {
  motion_->settled();
  // Asks the model and not the motion: if the panel was opened again in the meantime, its content
  // stays mounted.
  if (!*model_->open) shell_->setContentMounted(false);
  updateMouseTransparency();
}

void NimbarController::setContextMenuOpen(bool open) {
  contextMenuFlag_ = open;
  // A change of 0 leaves the holds alone and only works out the combined state again.
  holdInteraction(0);
}

void NimbarController::holdInteraction(int change) {
  // Never goes below zero, so one release too many does not swallow the next hold: 0 with -1 stays
  // 0, and a following +1 gives 1.
  interactionHolds_ = std::max(0, interactionHolds_ + change);
  // The panel counts as held while the menu flag is set or a hold remains. Closing the menu with
  // one hold left therefore changes nothing yet.
  contextMenuOpen_ = contextMenuFlag_ || interactionHolds_ > 0;
  updateMouseTransparency();
}

// Only the body takes clicks: the window's input shape is the body while it
// shows, the whole window while a menu of the panel is open, nothing while
// hidden.
void NimbarController::updateMouseTransparency() {
  QRegion region;
  if (contextMenuOpen_) {
    region = QRegion(QRect(QPoint(), panel_->frame().size()));
  } else if (panel_->isVisible()) {
    // The outline the views draw, else the body's rectangle.
    region = panel_->hostingView()->bodyShape().value_or(
        QRegion(bodyTarget_.translated(-QPointF(panel_->frame().topLeft())).toAlignedRect()));
  }
  panel_->setInputRegion(region);
}

// Finds out whether a full-screen window covers the panel's screen and acts only when the answer
// changed. With settle set, it looks a second time a little later.
void NimbarController::refreshFullscreen(bool settle) {
  if (stopped_) return;
  const auto all = screens();
  const bool checks = model_->pref->hideInFullscreen && !model_->preview && !all.empty();
  if (!checks) {
    // The check was switched off or lost its screens while the panel was hidden for it, so the
    // panel is brought back.
    if (fullscreenSpace_) {
      fullscreenSpace_ = false;
      layout();
    }
  } else {
    // The panel's screen: the one holding the body, else the first.
    QRectF frame = all.front().frame;
    for (const auto& s : all)
      if (nimbarPointer(bodyTarget_.center(), s.frame)) frame = s.frame;
    // A window manager that cannot tell counts as no full-screen window.
    const bool fs = services_.windowProbe->fullscreenOn(frame.toAlignedRect()).value_or(false);
    if (fs != fullscreenSpace_) {
      fullscreenSpace_ = fs;
      updateSettingsKey();
      // Collapses before the layout, so that the panel is closed when the full-screen window goes
      // away.
      if (fs) model_->collapse();
      layout();
    }
  }
  if (!settle) return;
  // Each new notice restarts the wait, so a burst of them leads to one late look, 0.6 s after the
  // last. That look passes false and so schedules no further one.
  if (fullscreenWork_) fullscreenWork_->cancel();
  std::weak_ptr<bool> alive = alive_;
  fullscreenWork_ = scheduler_.after(0.6, [this, alive] {
    if (!alive.expired()) refreshFullscreen(false);
  });
}

void NimbarController::screensWillSleep() {
  // Set before the collapse, so that whatever the collapse sets off already finds the screens
  // asleep.
  screenSleeping_ = true;
  updateSettingsKey();
  model_->collapse();
  panel_->hide();
  // Nothing needs to tick on a dark screen; screensDidWake() reschedules and catches up with one
  // tick.
  if (model_->tickTimer) model_->tickTimer->stop();
  if (model_->typingTimer) model_->typingTimer->stop();
}

void NimbarController::screensDidWake() {
  screenSleeping_ = false;
  updateSettingsKey();
  model_->reschedule();
  model_->tick();
  layout();
}

void NimbarController::sessionVisibilityChanged(bool hidden) {
  sessionLocked_ = hidden;
  updateSettingsKey();
  // Collapses on locking and on unlocking, so the user comes back to a closed panel.
  model_->collapse();
  if (hidden) {
    panel_->hide();
  } else {
    model_->tick();
    layout();
  }
}

void NimbarController::scheduleAgentsSave() { agentsSaver_.schedule(); }

void NimbarController::saveAgentsNow() { agentsSaver_.saveNow(); }

void NimbarController::openAgent(const std::string& id) {
  auto* agents = services_.agents.get();
  if (!agents) return;
  // Three answers are possible: empty goes to activateOffNimbarAgent(), true opens the session's
  // detail in the panel, and false brings its terminal forward.
  auto remote = agents->sessionIsRemote(*model_, id);
  if (!remote) {
    agents->activateOffNimbarAgent(*model_, id);
  } else if (*remote) {
    // The tab first: opening the closed panel drops an opened session that
    // waits on nothing, which would close the one asked for.
    model_->switchTab(nimbarAgentsTab);
    agents->openAgentDetail(*model_, id);
  } else {
    agents->activateAgentTerminal(*model_, id);
  }
}

// Ends everything the constructor started and may be called more than once; the destructor calls
// it if nobody has.
void NimbarController::stop() {
  if (stopped_) return;
  auto* agents = services_.agents.get();
  stopSounds();
  if (layoutWork_) layoutWork_->cancel();
  model_->cancelAgentPresentation();
  // Closed while the model still lists them; the list is emptied in the next step.
  if (agents) agents->closePendingRequests(*model_);
  model_->agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{};
  if (agents) agents->stopServices(*model_);
  // A save still waiting for its delay is written now, since nothing would run it afterwards.
  if (agentsSaver_.pending()) saveAgentsNow();
  if (agents) agents->stopHub();
  if (agentPruneTimer_) agentPruneTimer_->stop();
  motion_->cancel();
  if (fullscreenWork_) fullscreenWork_->cancel();
  if (model_->tickTimer) model_->tickTimer->stop();
  if (model_->typingTimer) model_->typingTimer->stop();
  for (auto* work : {&hoverWork_, &leaveWork_, &releaseWork_, &shortcutHintWork_})
    if (*work) (*work)->cancel(), work->reset();
  // The application object may already be gone when the controller is destroyed.
  if (qApp) qApp->removeEventFilter(this);
  services_.pointerWatch->stop();
  for (auto& c : screenConnections_) disconnect(c);
  screenConnections_.clear();
  services_.sessionWatch->stop();
  services_.windowProbe->unwatch();
  // Walks all key ids from 1 up, so the settings key's id has to remain the highest one in use.
  for (uint32_t id = 1; id <= nimbarSettingsKeyID; ++id)
    if (services_.hotKeys->registered(id)) services_.hotKeys->unregisterKey(id);
  services_.hotKeys->setHandler(nullptr);
  services_.hotKeys->setRefusedHandler(nullptr);
  services_.statusItem->hide();
  // The model's hooks capture this controller, so they are emptied before the window closes.
  model_->sizeChanged = nullptr;
  model_->agentsChanged = nullptr;
  panel_->close();
  // Set last. From here on layout(), requestLayout(), refreshFullscreen() and the event filter's
  // handling return at once.
  stopped_ = true;
}

}  // namespace nimbar
