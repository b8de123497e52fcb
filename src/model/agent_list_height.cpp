/*
 * Estimates the height of the agents panel from the model's state, without laying out any view.
 * Cards and notices above the list are summed first; then one of four bodies is added: an opened
 * conversation, the attention-only view, the plain list or the empty state. The order of the tests
 * has to match what the panel shows.
 */
#include "model/nimbar_model.h"

#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_list_metrics.h"

#include <algorithm>

namespace nimbar {

double NimbarModel::agentPanelEstimatedHeight() {
  if (!*agentHooksInstalled) return agentListMinHeight;
  const bool launcher = agentListLinks.launcherOpen && agentListLinks.launcherOpen();
  // Kept apart from the notices because the plain list's cap further down is worked out from the
  // cards alone.
  double cards = (launcher ? agentLaunchComposerHeight + agentCardSpacing : 0) +
                 (agentCleanupPrompt->has_value() ? agentCleanupCardHeight + agentCardSpacing : 0);
  for (const auto& r : agentTopRequests()) cards += agentRequestEstimatedHeight(*r, false);
  const bool offer = statusLineOffer().has_value();
  const double extras = cards + (*agentCodexTrustPending ? agentNoticeHeight : 0) + (offer ? agentNoticeHeight : 0);

  // A detail id whose session is gone falls through to the list estimates, and the lookup with
  // at() cannot throw.
  if (agentDetail->has_value() && agents().count(**agentDetail)) {
    const AgentSession& s = agents().at(**agentDetail);
    double requests = 0;
    for (const auto& r : sortedAgentRequests())
      if (r->sessionId == s.id) requests += agentRequestEstimatedHeight(*r, true) + agentCardSpacing;
    // An empty link falls back to the default height, and an empty draft link to an empty draft.
    const double transcript = agentListLinks.transcriptViewportHeight ? agentListLinks.transcriptViewportHeight(s.id)
                                                                      : agentTranscriptDefaultHeight;
    const std::string draft = agentListLinks.draftText ? agentListLinks.draftText(s.id) : std::string();
    // The rows above the session, its own row and its expanded part are added without the list
    // cap.
    return extras + requests + agentListHeight(agentRowsAbove(s.id)) + agentRowHeight(s) +
           agentSessionExpandedHeight(s, transcript, draft) + agentFooterRowHeight;
  }
  if (agentShowsAttentionOnly()) {
    double inlined = 0;
    for (const auto& r : agentInlineRequests()) inlined += agentRequestEstimatedHeight(*r, true);
    const auto done = agentDoneSession();
    return extras + inlined + agentListHeight(agentAttentionSessions()) + (done ? agentDoneCardHeight(*done) : 0) +
           agentFooterRowHeight;
  }
  const auto sorted = sortedAgents();
  // The list takes its natural height until it reaches the cap: with a cap of 400, rows worth 300
  // count as 300 and rows worth 900 as 400.
  if (!sorted.empty()) return extras + std::min(agentListCap(cards), agentListHeight(sorted));
  return extras + agentEmptyStateHeight;
}

}  // namespace nimbar
