/*
 * Moves the panel between open and collapsed and keeps the state tied to that in step.
 * revealFromCompact may choose a tab first, then hands over to reveal, which sets open and pinned.
 * collapse resets both and clears the passing view state. Height reports, tab changes and the
 * event peek call callSizeChanged only after their fields are written.
 */
#include "model/nimbar_model.h"

#include <QPointer>

#include <cmath>

namespace nimbar {

void NimbarModel::onOpenChanged() {
  if (!*open) agentRowHovered = std::nullopt;
  if (auto* controller = nimbarControllerOf(this)) controller->updateAgentJumpKey();
}

void NimbarModel::reveal(bool pin) {
  if (pin) {
    if (auto* controller = nimbarControllerOf(this)) controller->cancelInteractionWork();
  }
  // Both steps test open before it is set below, so revealing an already open panel, say to pin
  // it, skips them.
  if (!*open && *tab == nimbarMapTab) focusMapTask();
  if (!*open) agentShowPendingRequestsOnOpen();
  open = true;
  pinned = pin;
  callSizeChanged();
  if (pin && *tab == nimbarMapTab) {
    if (auto* controller = nimbarControllerOf(this)) controller->focusHoveredMap();
  }
}

void NimbarModel::revealFromCompact(bool pin) {
  std::optional<int> target;
  // A fixed target counts only while closed, and then wins over alwaysOpenLastTab and a waiting
  // event peek.
  if (auto fixed = nimbarHoverFixedTarget(*pref, *fenwaInstalled); !*open && fixed) {
    target = fixed;
  } else if (*open || pref->alwaysOpenLastTab) {
    reveal(pin);
    return;
  } else if (eventPeek->has_value() && tabShown(nimbarCalendarTab)) {
    tab = nimbarCalendarTab;
    entry = false;
    filter = std::nullopt;
    dismissEventPeek();
    reveal(pin);
    return;
  } else if (compactHoverTab->has_value() && tabShown(**compactHoverTab)) {
    target = *compactHoverTab;
  }
  // Landing on the current tab keeps its entry and filter state.
  if (target && *target != *tab) {
    tab = *target;
    entry = false;
    filter = std::nullopt;
    if (*target == nimbarCatTab) newQuote();
  }
  reveal(pin);
}

void NimbarModel::collapse() {
  // Must be tested before open is cleared, so collapsing a closed panel arms no cooldown.
  if (*open) {
    if (auto* controller = nimbarControllerOf(this)) controller->armHoverCooldown();
  }
  open = false;
  agentCleanupPrompt = std::nullopt;
  pinned = false;
  volumeControlOpen = false;
  quotaDetail = std::nullopt;
  metersShown = false;
  entry = false;
  help = false;
  swap = false;
  agentAttentionOnly = false;
  agentDoneReveal = std::nullopt;
  if (auto* controller = nimbarControllerOf(this)) controller->updateAgentJumpKey();
  // Its observer updates the Escape hot key when the pop-up was untouched.
  agentPopupUntouched = false;
  if (!pref->agentKeepExpanded) {
    agentDetail = std::nullopt;
    if (auto* controller = nimbarControllerOf(this)) controller->updateAgentJumpKey();
    agentListFrozen = std::nullopt;
    agentOrderCache.reset();
  }
  catChatOpen = false;
  catPersonaPickerOpen = false;
  showsTabShortcuts = false;
  callSizeChanged();
}

// Applied after the current view update, from the main queue.
void NimbarModel::reportContentHeight(double height) {
  // Turns null if the model is destroyed before the queued work runs.
  QPointer<NimbarModel> weak(this);
  scheduler().after(0, [weak, height] {
    if (!weak || height <= 0) return;
    // Compared with the last stored height: after 300, a report of 300.4 on the same tab is
    // dropped, but 300.8 is stored.
    if (weak->contentHeightTab == *weak->tab && std::abs(*weak->contentHeight - height) <= 0.5) return;
    weak->contentHeight = height;
    weak->contentHeightTab = *weak->tab;
    if (*weak->open) weak->callSizeChanged();
  });
}

void NimbarModel::onFenwaInstalledChanged(bool previous) {
  if (*fenwaInstalled == previous) return;
  auto visible = visibleTabs();
  if (!tabShown(*tab)) tab = visible.front();
  callSizeChanged();
}

void NimbarModel::dismissEventPeek() {
  if (eventPeekClear) eventPeekClear->cancel();
  eventPeekClear.reset();
  // The pending clear is cancelled even without a peek, but then the size stays as it is.
  if (!eventPeek->has_value()) return;
  eventPeek = std::nullopt;
  callSizeChanged();
}

}  // namespace nimbar
