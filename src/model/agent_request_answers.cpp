/*
 * Ends pending agent requests: an allow, a bypass, a denial, an answer or a plan approval becomes
 * a decision, which respondAgent sends over the request's channel before it takes the request out
 * of the queue. A nullopt instead of a decision hands the request back unanswered and leaves the
 * session's status alone. Requests that a payload reports as settled take a second path, which
 * releases their channels and drops them together. Loops that go through respondAgent run over a
 * copy of the queue, since each answer replaces it.
 */
#include "model/nimbar_model.h"

#include "agents/hub/reply_channel.h"
#include "agents/requests/answer_body.h"
#include "agents/requests/danger.h"
#include "agents/requests/settlement.h"
#include "core/language.h"

namespace nimbar {

using nlohmann::json;

namespace {

std::string declined() { return L("用户在 Zarn Nimbar 上拒绝了这次操作。", "The user declined this in Zarn Nimbar."); }

// Questions and plans send their own input back with an allow.
std::optional<json> ownInput(const AgentPendingRequest& request) {
  if (request.kind() == AgentRequestKind::permission) return std::nullopt;
  return request.input;
}

}  // namespace

void NimbarModel::respondAgent(const AgentPendingRequest& request, std::optional<std::string> data) {
  // The request may live only in the queue this call edits.
  const std::string id = request.id;
  const std::string sessionId = request.sessionId;
  const bool answered = data.has_value();
  // Without a channel only the reply is skipped; the request still leaves the queue.
  if (const auto channel = request.channel) channel->reply(std::move(data));
  dropAgentRequests({id});
  if (answered) {
    const auto session = agents_.find(sessionId);
    // A session that no longer needs the user keeps the status it has taken since.
    if (session != agents_.end() && agentNeedsYou(session->second.status)) {
      AgentSession changed = session->second;
      changed.status = AgentStatus::working;
      changed.updated = scheduler().nowMs() / 1000.0;
      setAgent(changed);
    }
  }
  agentRequestsShrank();
}

void NimbarModel::allowAgent(const AgentPendingRequest& request, bool always, const std::optional<json>& input) {
  noteAgentApproval(request);
  std::optional<json> permissions;
  // Only the first suggestion is sent; with none, `always` sends the same decision as a plain
  // allow.
  if (always && !request.suggestions.empty()) permissions = json::array({request.suggestions.front()});
  respondAgent(request,
               agentDecision(true, request.source, input ? input : ownInput(request), permissions, std::nullopt));
}

void NimbarModel::bypassAgent(const AgentPendingRequest& request) {
  auto bypassed = *agentBypassed;
  bypassed.insert(request.sessionId);
  agentBypassed = std::move(bypassed);
  noteAgentApproval(request);
  respondAgent(request, agentDecision(true, request.source, ownInput(request), std::nullopt, std::nullopt));
  // Copied after the first answer, so the request just answered is no longer in it, and the others
  // stay alive while respondAgent edits the queue.
  const auto rest = *agentRequests;
  for (const auto& other : rest) {
    // Covers every bypassed session, not just this one. Questions and plans stay queued, as do
    // calls that agentDanger flags.
    if (other->kind() != AgentRequestKind::permission || !agentBypassed->contains(other->sessionId)) continue;
    if (agentDanger(other->tool, other->input)) continue;
    noteAgentApproval(*other);
    respondAgent(*other, agentDecision(true, other->source, std::nullopt, std::nullopt, std::nullopt));
  }
}

void NimbarModel::denyAgent(const AgentPendingRequest& request, const std::optional<std::string>& reason) {
  // Only a missing reason gets the default text; an empty one is sent as it is.
  respondAgent(request, agentDecision(false, request.source, std::nullopt, std::nullopt, reason.value_or(declined())));
}

void NimbarModel::answerAgent(const AgentPendingRequest& request, const std::map<std::string, std::string>& answers) {
  respondAgent(request, agentDecision(true, request.source, agentAnswerInput(request.input, answers), std::nullopt,
                                      std::nullopt));
}

void NimbarModel::approvePlan(const AgentPendingRequest& request, bool autoEdits) {
  std::optional<json> permissions;
  // The braces make an array holding one object with three members.
  if (autoEdits) permissions = json::array({{{"type", "setMode"}, {"mode", "acceptEdits"}, {"destination", "session"}}});
  respondAgent(request, agentDecision(true, request.source, request.input, permissions, std::nullopt));
}

void NimbarModel::handOffAgent(const AgentPendingRequest& request) { respondAgent(request, std::nullopt); }

void NimbarModel::handOffAllAgentRequests() {
  const auto queue = *agentRequests;
  for (const auto& request : queue) handOffAgent(*request);
}

void NimbarModel::resolveAgentRequests(const json& payload) {
  const auto ids = agentSettledRequests(*agentRequests, payload);
  if (ids.empty()) return;
  // Replies come before the drop, as the channels are reached through the queue.
  for (const auto& id : ids)
    for (const auto& request : *agentRequests)
      if (request->id == id && request->channel) request->channel->reply(std::nullopt);
  dropAgentRequests(ids);
  agentRequestsShrank();
}

}  // namespace nimbar
