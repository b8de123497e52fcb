// The pointer over the panel: hover opens the collapsed bar after a delay
// and leaving closes it, with a cool-down after a collapse; the panel takes
// the keyboard while the pointer is on it and hands it back afterwards.
#include "panel/nimbar_controller.h"

#include "menubar/nimbar_menubar.h"
#include "model/model_map.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/controls/marked_text.h"
#include "panel/nimbar_panel_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <unistd.h>

#include <utility>

namespace nimbar {

namespace {

// Hover does not open while a collapse under the pointer still cools down
// or the pointer has not left the body since.
bool nimbarHoverExpandAllowed(double now, double cooldownUntil, bool gated) { return now >= cooldownUntil && !gated; }

QString editorText(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  if (auto* text = qobject_cast<QTextEdit*>(w)) return text->toPlainText();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
  return {};
}

}  // namespace

double NimbarController::uptime() const { return services_.uptime ? services_.uptime() : scheduler_.uptime(); }

bool NimbarController::panelIsKey() const { return panel_->hasKeyboard(); }

// A text field of the panel has the keyboard.
bool NimbarController::editingText() const {
  auto* focus = panel_->focusWidget();
  if (!focus || !panelIsKey()) return false;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  return false;
}

void NimbarController::setHovering(bool on) {
  if (*model_->hovering != on) model_->hovering = on;
}

void NimbarController::hover(bool inside) {
  if (stopped_ || contextMenuOpen_ || *model_->catPersonaPickerOpen) return;
  if (inside) {
    setHovering(true);
    for (auto* work : {&releaseWork_, &leaveWork_})
      if (*work) (*work)->cancel(), work->reset();
    if (*model_->open || !model_->pref->hover) {
      if (*model_->open) focusHoveredNimbar();
      return;
    }
    if (hoverWork_) return;
    if (!nimbarHoverExpandAllowed(uptime(), hoverCooldownUntil_, hoverGate_)) return;
    if (!shell_->contentMounted()) shell_->setContentMounted(true);
    std::weak_ptr<bool> alive = alive_;
    hoverWork_ = scheduler_.after(model_->pref->delay, [this, alive] {
      if (!alive.expired()) hoverWorkFired();
    });
    return;
  }
  if (model_->tabDrag->has_value() || nimbarMenuBar().busy()) return;
  if (*model_->open && panel_->isVisible() && !bodyTarget_.isEmpty() && bodyTarget_.contains(pointer())) return;
  setHovering(false);
  if (hoverWork_) hoverWork_->cancel(), hoverWork_.reset();
  hoverHeldByButton_ = false;
  hoverGate_ = false;
  gestureActivationYielded_ = false;
  if (*model_->open) {
    scheduleGestureActivationRelease();
    releaseHoverKeyboard();
  } else if (!motion_->settling() && shell_->contentMounted()) {
    shell_->setContentMounted(false);
  }
  if (!*model_->open || *model_->pinned || !model_->pref->autoCollapse || leaveWork_ || *model_->agentPopupUntouched)
    return;
  std::weak_ptr<bool> alive = alive_;
  leaveWork_ = scheduler_.after(model_->pref->leaveDelay, [this, alive] {
    if (!alive.expired()) leaveWorkFired();
  });
}

void NimbarController::hoverWorkFired() {
  hoverWork_.reset();
  const bool command = services_.commandHeld ? services_.commandHeld()
                                             : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  if (*model_->open || !model_->pref->enabled || !model_->pref->hover || command) return;
  // Resting on a button of the bar (the keep-awake cup) is aiming at it:
  // the bar stays put for its click and opens once the pointer moves off it.
  if (barButtonUnderPointer()) {
    hoverHeldByButton_ = true;
    return;
  }
  model_->revealFromCompact(false);
  focusHoveredNimbar();
}

bool NimbarController::barButtonUnderPointer() const {
  if (*model_->open || !panel_->isVisible()) return false;
  for (QWidget* w = QApplication::widgetAt(pointer().toPoint()); w && w != panel_.get(); w = w->parentWidget())
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->isEnabled() && button->window() == panel_.get();
  return false;
}

// A move over the bar after the hover waited on a button: off the button,
// the hover opens the panel as usual.
void NimbarController::resumeHoverHeldByButton() {
  if (!hoverHeldByButton_ || barButtonUnderPointer()) return;
  hoverHeldByButton_ = false;
  if (pointerInsideBody_) hover(true);
}

void NimbarController::leaveWorkFired() {
  leaveWork_.reset();
  if (!*model_->open || *model_->pinned || *model_->catPersonaPickerOpen || !model_->pref->autoCollapse ||
      deferLeaveCollapse())
    return;
  if (panel_->isVisible() && !bodyTarget_.isEmpty() && bodyTarget_.contains(pointer())) return;
  model_->collapse();
}

bool NimbarController::deferLeaveCollapse() const {
  // The volume popover is a window of its own below the header: the pointer
  // leaves the body on its way there.
  if (*model_->volumeControlOpen) return true;
  if (model_->agentAutoOpened && model_->agentPopupShowsRequest()) return true;
  // A field being typed into holds it: text, or an input method's
  // composition even in an empty field. Read-only text does not.
  if (!editingText()) return false;
  auto* focus = panel_->focusWidget();
  return nimbarEditorHoldsOpen(true, nimbarHasMarkedText(focus), editorText(focus).toStdString());
}

// The volume popover held the panel while the pointer was away from it.
// Closed by a press outside the panel, it leaves the panel open: only the
// keyboard the panel kept for that press goes back. Closed otherwise
// (Escape) with the pointer outside the body, the panel collapses as on
// any leave.
void NimbarController::volumeControlChanged() {
  const bool shown = *model_->volumeControlOpen;
  if (std::exchange(volumeControlShown_, shown) == shown || shown) return;
  if (!*model_->open || !panel_->isVisible() || bodyTarget_.contains(pointer())) return;
  if (volumeClosedByPress_) {
    releaseHoverKeyboard();
    return;
  }
  hover(false);
}

void NimbarController::closeVolumeControlByPress() {
  if (!*model_->volumeControlOpen) return;
  volumeClosedByPress_ = true;
  model_->volumeControlOpen = false;
  volumeClosedByPress_ = false;
}

void NimbarController::pointerMoved(QPointF global) {
  if (stopped_) return;
  // The window's input shape is the body's outline whatever the pointer
  // does, so a move needs no new shape.
  const bool visible = panel_->isVisible();
  const bool inside = visible && bodyTarget_.contains(global);
  if (inside == pointerInsideBody_) return;
  pointerInsideBody_ = inside;
  updateSettingsKey();
  trackNimbarPointer(global, inside);
}

void NimbarController::trackNimbarPointer(QPointF global, bool inside) {
  if (!panel_->isVisible()) return;
  const bool within = inside && bodyTarget_.contains(global);
  std::optional<int> zone;
  if (within && !*model_->open) {
    const auto p = compactPresentation();
    if (p.tabs) {
      const auto& m = services_.metrics ? *services_.metrics : NimbarCompactMetrics::shared();
      const double cart = (p.status ? nimbarCompactStatusWidth(*p.status, m) + 8 : 0) +
                          nimbarCompactBadgeOverflow(p.badge, m) + p.extrasWidth;
      const double n = metrics_.compactNotchWidth;
      const double leftWing = p.wings.left + std::max(0.0, 246 - (n + p.wings.left + p.wings.right)) * 0.5;
      zone = nimbarCompactZone(global.x() - bodyTarget_.left(), bodyTarget_.width(), n, p.tabs, cart, leftWing, m);
    }
  }
  if (*model_->compactHoverTab != zone) model_->compactHoverTab = zone;
  if (within) {
    if (*model_->open && *model_->agentPopupUntouched) {
      model_->agentPopupUntouched = false;
      updatePopupEscapeKey();
    }
    if (*model_->open && !panelIsKey()) {
      focusHoveredNimbar();
      return;
    }
    if (*model_->open) return;
    hover(true);
    return;
  }
  if (!*model_->open && !*model_->hovering) return;
  hover(false);
}

void NimbarController::armHoverCooldown() {
  if (hoverWork_) hoverWork_->cancel(), hoverWork_.reset();
  if (!panel_->isVisible() || bodyTarget_.isEmpty()) return;
  // The collapsed bar's rectangle: the body's top centre, the bar's size.
  const auto p = compactPresentation();
  const double width = nimbarCollapsedWidth(metrics_.compactNotchWidth, p.wings);
  const QRectF bar(bodyTarget_.center().x() - width / 2, bodyTarget_.top(), width, metrics_.compactHeight);
  hoverGate_ = bar.contains(pointer());
  if (hoverGate_) {
    hoverCooldownUntil_ = uptime() + model_->pref->hoverCooldown;
  } else {
    hoverCooldownUntil_ = 0;
    setHovering(false);
  }
}

void NimbarController::focusHoveredNimbar() {
  if (!*model_->open || !model_->pref->enabled || obscured()) return;
  if (*model_->tab == nimbarMapTab) {
    focusHoveredMap();
    return;
  }
  // A request card under the pointer is answered by key (Ctrl+Y, Ctrl+N):
  // that takes the keyboard even where the compositor hands it over only on
  // asking; the pointer merely passing over the panel does not.
  if (!panelIsKey()) panel_->setTakesFocus(true, pointerOnRequestCard());
  if (*model_->tab == nimbarAgentsTab) claimGestureActivation();
}

// The request cards' widgets carry this name (the agents tab's views).
bool NimbarController::pointerOnRequestCard() const {
  if (!*model_->open || *model_->tab != nimbarAgentsTab || model_->agentVisibleRequests().empty()) return false;
  for (QWidget* w = QApplication::widgetAt(pointer().toPoint()); w && w != panel_.get(); w = w->parentWidget())
    if (w->objectName() == QLatin1String("agent-approval-card")) return w->window() == panel_.get();
  return false;
}

// The pointer moved onto a request card of the open panel: the panel takes
// the keyboard for its keys.
void NimbarController::takeKeyboardOnRequestCard() {
  // A holder already shown waits for the compositor to activate it.
  if (!*model_->open || panelIsKey() || panel_->holdsKeyboardThroughHolder()) return;
  if (pointerOnRequestCard()) focusHoveredNimbar();
}

void NimbarController::focusHoveredMap() {
  if (!*model_->open || !model_->pref->enabled || *model_->tab != nimbarMapTab || *model_->entry || obscured()) return;
  panel_->setTakesFocus(true);
  claimGestureActivation();
}

bool nimbarAcceptsMapInput(const NimbarMapInputState& s) {
  return s.enabled && s.open && s.tab == nimbarMapTab && !s.obscured && !s.contextMenuOpen && s.panelVisible &&
         s.cursorInBody;
}

bool NimbarController::acceptsMapInput(QWindow*, QPointF cursor) const {
  return nimbarAcceptsMapInput({model_->pref->enabled, *model_->open, *model_->tab, obscured(), contextMenuOpen_,
                                panel_->isVisible(), bodyTarget_.contains(cursor)});
}

bool NimbarController::applyMapMagnify(double magnification, QWindow* eventWindow, QPointF cursor) {
  const bool accepted = acceptsMapInput(eventWindow, cursor);
  if (accepted) nimbarMapPinchStep(*model_, magnification);
  return accepted;
}

bool NimbarController::handleMapScroll(QWheelEvent* event) {
  if (!acceptsMapInput(nullptr, event->globalPosition())) return false;
  // Touchpads give pixels; a mouse wheel gives eighths of a degree, 15
  // points a notch.
  const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8 : QPointF(event->pixelDelta());
  const bool zoom = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  nimbarMapScrollStep(*model_, delta.x(), delta.y(), zoom);
  return true;
}

// The panel counts as key from the moment it took the keyboard. Through
// Xwayland the panel keeps its keyboard holder while what is open waits for
// a click elsewhere: a press in a native Wayland window reaches the
// application only as the holder losing the activation to it.
void NimbarController::releaseHoverKeyboard() {
  if (panel_->holdsKeyboardThroughHolder() && deferLeaveCollapse()) return;
  if ((panelIsKey() || panel_->takesFocus()) && !editingText()) panel_->setTakesFocus(false);
}

bool NimbarController::panelHasKeyboard(const std::optional<ActiveWindow>& front) const {
  return front && panel_->internalWinId() && front->window == static_cast<uint64_t>(panel_->internalWinId());
}

// Any window but the panel, the application's own settings window too.
void NimbarController::noteKeyboardOwner() {
  auto* activation = services_.activation.get();
  const auto front = activation ? activation->activeWindow() : std::nullopt;
  if (front && !panelHasKeyboard(front)) keyboardOwner_ = front;
}

// While the application's activation is to be handed back, that hand-back
// gives the keyboard away (releaseGestureActivation).
void NimbarController::giveKeyboardBack() {
  const auto back = keyboardOwner_;
  keyboardOwner_.reset();
  auto* activation = services_.activation.get();
  if (!back || !activation || yieldedApp_) return;
  if (panelHasKeyboard(activation->activeWindow()) && activation->exists(*back)) activation->yield(*back);
}

void NimbarController::claimGestureActivation() {
  if (*model_->tab == nimbarMapTab || *model_->tab == nimbarAgentsTab) claimKeyboardActivation();
}

bool NimbarController::ours(const ActiveWindow& window) const {
  if (window.pid == static_cast<int64_t>(::getpid())) return true;
  for (auto* w : QApplication::topLevelWidgets())
    if (w->internalWinId() && static_cast<uint64_t>(w->internalWinId()) == window.window) return true;
  return false;
}

void NimbarController::claimKeyboardActivation() {
  if (releaseWork_) releaseWork_->cancel(), releaseWork_.reset();
  if (!*model_->open || obscured() || model_->preview || gestureActivationYielded_) return;
  auto* activation = services_.activation.get();
  const auto front = activation ? activation->activeWindow() : std::nullopt;
  if (!front || ours(*front)) return;
  if (yieldedApp_ && !(*yieldedApp_ == *front)) {
    // The user switched applications meanwhile: leave the keyboard there.
    yieldedApp_.reset();
    gestureActivationYielded_ = true;
    return;
  }
  if (!yieldedApp_) yieldedApp_ = front;
  keyboardOwner_ = front;
  activation->activate(panel_->windowHandle());
}

void NimbarController::scheduleGestureActivationRelease() {
  if (!yieldedApp_) return;
  if (*model_->open && editingText()) return;
  if (releaseWork_) releaseWork_->cancel();
  const double delay = uptime() - lastPanelClick_ < 1.5 ? 1.2 : 0.25;
  std::weak_ptr<bool> alive = alive_;
  releaseWork_ = scheduler_.after(delay, [this, alive] {
    if (!alive.expired()) releaseGestureActivation();
  });
}

void NimbarController::releaseGestureActivation() {
  if (releaseWork_) releaseWork_->cancel(), releaseWork_.reset();
  if (!yieldedApp_) return;
  const ActiveWindow back = *yieldedApp_;
  yieldedApp_.reset();
  auto* activation = services_.activation.get();
  if (!activation) return;
  const auto front = activation->activeWindow();
  const bool stillOurs = front && ours(*front);
  const bool auxiliary = services_.auxiliaryWindowVisible ? services_.auxiliaryWindowVisible()
                                                          : nimbarAuxiliaryWindowVisible();
  if (stillOurs && activation->exists(back) && !auxiliary) {
    activation->yield(back);
  } else if (auxiliary && panelHasKeyboard(front)) {
    // The application stays active: its window has the keyboard, not the
    // panel that gave it up.
    if (auto* window = nimbarVisibleAuxiliaryWindow()) activation->activate(window->windowHandle());
  }
}

void NimbarController::relinquishGestureActivation() {
  if (releaseWork_) releaseWork_->cancel(), releaseWork_.reset();
  yieldedApp_.reset();
  gestureActivationYielded_ = true;
}

void NimbarController::cancelInteractionWork() {
  for (auto* work : {&hoverWork_, &leaveWork_})
    if (*work) (*work)->cancel(), work->reset();
}

void NimbarController::outsideClick() {
  if (stopped_) return;
  // Through Xwayland a menu of the panel never holds the pointer against a
  // press in a native Wayland window: such a press closes it here.
  if (auto* popup = QApplication::activePopupWidget()) popup->close();
  if (!*model_->open) return;
  if (nimbarMenuBar().busy()) return;
  // The volume popover holds the panel for the press that closes it.
  if (!collapseBlocked()) model_->collapse();
  closeVolumeControlByPress();
}

}  // namespace nimbar
