/*
 * Passes session changes on to the views at a limited rate and answers what the popup may show or
 * interrupt. A change first empties the list caches, then tells the listener, then presents at
 * once or through one delayed job. The request lists are recomputed on each call from the pending
 * requests, and the popup's click handling rests on them. The handlers at the end keep panel size
 * and shortcut keys in step with field changes.
 */
#include "model/nimbar_model.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

namespace {

constexpr double kPresentationInterval = 0.1;

using Requests = std::vector<std::shared_ptr<AgentPendingRequest>>;

}  // namespace

void NimbarModel::agentsDidChange() {
  // Must come first: the listener and the presentation read the lists and would otherwise get the
  // old order.
  invalidateAgentLists();
  if (agentsChanged) agentsChanged();
  scheduleAgentPresentation();
}

// At most one presentation per 0.1 s; the last change is always presented.
void NimbarModel::scheduleAgentPresentation() {
  // A waiting job covers this change as well, since the views read the state when it runs.
  if (agentPresentationWork) return;
  // Example: last presented at 10.00, a change at 10.03 waits 0.07 s; a change at 10.25 gives a
  // negative value, raised to 0, and is presented immediately.
  const double delay = std::max(lastAgentPresentation + kPresentationInterval - scheduler().uptime(), 0.0);
  if (delay == 0) {
    publishAgentPresentation();
    return;
  }
  QPointer<NimbarModel> weak(this);
  agentPresentationWork = scheduler().after(delay, [weak] {
    if (weak) weak->publishAgentPresentation();
  });
}

void NimbarModel::publishAgentPresentation() {
  // Job and time are settled before the signal goes out, so a change made by a receiver is
  // scheduled 0.1 s later and does not present again from within this call.
  agentPresentationWork.reset();
  lastAgentPresentation = scheduler().uptime();
  emit modelChanged();
  callSizeChanged();
}

void NimbarModel::cancelAgentPresentation() {
  if (agentPresentationWork) agentPresentationWork->cancel();
  // Without the reset, later changes would take the cancelled job for a waiting one and nothing
  // would be presented.
  agentPresentationWork.reset();
}

void NimbarModel::invalidateAgentLists() {
  agentShownCache.reset();
  agentSortedCache.reset();
  agentOrderCache.reset();
}

Requests NimbarModel::sortedAgentRequests() const {
  Requests sorted = *agentRequests;
  // Oldest first; the stable sort keeps requests with equal times in the order they are stored.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->created < b->created; });
  return sorted;
}

Requests NimbarModel::agentTopRequests() const {
  Requests top;
  for (const auto& request : sortedAgentRequests())
    if (!agentRequestInline(*request)) top.push_back(request);
  return top;
}

Requests NimbarModel::agentInlineRequests() const {
  Requests inlined;
  for (const auto& request : sortedAgentRequests())
    if (agentRequestInline(*request)) inlined.push_back(request);
  return inlined;
}

// Top cards come first. An opened conversation adds its own requests, the attention-only view adds
// the inline ones, and the plain list adds none.
Requests NimbarModel::agentVisibleRequests() const {
  if (!*open || *tab != nimbarAgentsTab || agentRequests->empty()) return {};
  Requests cards = agentTopRequests();
  const auto& detail = *agentDetail;
  if (detail && agents().count(*detail)) {
    for (const auto& request : sortedAgentRequests())
      if (request->sessionId == *detail) cards.push_back(request);
    return cards;
  }
  if (agentShowsAttentionOnly()) {
    auto inlined = agentInlineRequests();
    cards.insert(cards.end(), inlined.begin(), inlined.end());
  }
  return cards;
}

bool NimbarModel::agentPopupShowsRequest() const { return !agentVisibleRequests().empty(); }

bool NimbarModel::agentPopupHoldsClicks() const { return *agentPopupUntouched && agentPopupShowsRequest(); }

// Any one reason is enough. A pause time that has passed needs no clearing, as it is compared with
// the current time on each call.
bool NimbarModel::popUpsPaused() const {
  if (*onboardingPractice) return true;
  if (popUpsPausedUntil->has_value() && **popUpsPausedUntil > scheduler().nowMs()) return true;
  if (screenShared()) return true;
  return aiControlsScreen();
}

bool NimbarModel::screenShared() const {
  // The order matters: the hook is tested for being filled before it is called.
  return pref->quietWhileSharing && nimbarControllerOf(this) && hooks.screenWatched && hooks.screenWatched();
}

bool NimbarModel::aiControlsScreen() const {
  const AgentDate now = scheduler().nowMs() / 1000;
  return std::any_of(agents().begin(), agents().end(),
                     [now](const auto& agent) { return agentControllingScreen(agent.second, now); });
}

void NimbarModel::onCleanupPromptChanged(const std::optional<AgentCleanupPrompt>& previous) {
  std::optional<QUuid> before = previous ? std::optional(previous->id) : std::nullopt;
  std::optional<QUuid> now = agentCleanupPrompt->has_value() ? std::optional((*agentCleanupPrompt)->id) : std::nullopt;
  // A prompt updated under the same id does not count as a change, so the panel is not measured
  // again.
  if (before == now) return;
  contentHeightTab.reset();
  callSizeChanged();
}

void NimbarModel::onRowHoveredChanged() {
  // Hover ends may not arrive once the rows are gone. A leftover count of 1 would make the next
  // hover 2, and its end would then leave the row marked as hovered.
  if (!agentRowHovered->has_value() && !agentRowHoverHolds.empty() && !(*open && *tab == nimbarAgentsTab))
    agentRowHoverHolds.clear();
  if (auto* controller = nimbarControllerOf(this)) controller->updateAgentJumpKey();
}

void NimbarModel::onPopupUntouchedChanged(bool previous) {
  if (*agentPopupUntouched == previous) return;
  if (auto* controller = nimbarControllerOf(this)) controller->updatePopupEscapeKey();
}

}  // namespace nimbar
