/*
 * Sorts out which sessions and requests call for the user. A request counts as inline when its
 * session has a row in the display order and as a top card otherwise; the attention list, the
 * attention-only view and the state prepared for opening the panel all build on that split.
 */
#include "model/nimbar_model.h"

#include <algorithm>
#include <set>

namespace nimbar {

bool NimbarModel::agentRequestInline(const AgentPendingRequest& request) const {
  const auto& order = agentDisplayIds();
  return std::find(order.begin(), order.end(), request.sessionId) != order.end();
}

// Follows the sorted order. A session qualifies by its status or by an inline request, so one that
// is still working is listed too while a request of it waits.
std::vector<AgentSession> NimbarModel::agentAttentionSessions() const {
  std::set<std::string> inlineIds, topIds;
  for (const auto& r : agentInlineRequests()) inlineIds.insert(r->sessionId);
  for (const auto& r : agentTopRequests()) topIds.insert(r->sessionId);
  std::vector<AgentSession> result;
  for (const AgentSession* s : sortedAgentRecords())
    if ((agentNeedsYou(s->status) || inlineIds.count(s->id)) && !topIds.count(s->id)) result.push_back(*s);
  return result;
}

// The flag alone is not enough: with no request, attention session or finished session to show,
// the answer is false, so the view does not end up empty.
bool NimbarModel::agentShowsAttentionOnly() const {
  if (!*agentAttentionOnly) return false;
  return !agentRequests->empty() || !agentAttentionSessions().empty() || agentDoneSession().has_value();
}

void NimbarModel::agentShowPendingRequestsOnOpen() {
  if (!agentInlineRequests().empty()) agentAttentionOnly = true;
  if (!agentDetail->has_value()) return;
  const std::string id = **agentDetail;
  const auto& requests = *agentRequests;
  // The opened conversation stays when one of the pending requests is its own; otherwise it
  // closes, and the frozen order and composer focus go with it.
  if (std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r->sessionId == id; })) return;
  agentDetail = std::nullopt;
  agentListFrozen = std::nullopt;
  agentComposerFocus.reset();
}

std::optional<AgentSession> NimbarModel::agentDoneSession() const {
  if (!agentDoneReveal->has_value()) return std::nullopt;
  // The reveal id can outlive its session, so it is looked up each time.
  auto it = agents().find(**agentDoneReveal);
  if (it == agents().end()) return std::nullopt;
  return it->second;
}

}  // namespace nimbar
