#include "model/nimbar_model.h"

#include "agents/hub/agent_events.h"
#include "agents/hub/agent_payload.h"
#include "agents/hub/reply_channel.h"
#include "agents/requests/agent_sources.h"
#include "agents/requests/answer_body.h"
#include "agents/requests/danger.h"
#include "core/json/json_read.h"
#include "core/preferences_entry.h"
#include "model/model_services.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

using nlohmann::json;

namespace {

bool answeredBySource(const std::string& source) {
  return agentApprovalSources().contains(source) || agentPluginApprovalSources().contains(source) ||
         agentGateSources().contains(source);
}

// The id of the newest recorded tool call with this name and input.
std::optional<std::string> recentToolUseId(const std::vector<AgentTranscriptToolCall>& calls, const std::string& tool,
                                           const json& input) {
  for (auto call = calls.rbegin(); call != calls.rend(); ++call)
    if (call->name == tool && call->input == input) return call->id;
  return std::nullopt;
}

// The member `key` of `object` when it is an object.
json* objectMember(json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(key);
  return member != object.end() && member->is_object() ? &*member : nullptr;
}

// The payload's tool input when it is an object.
json* toolInputOf(json& envelope) {
  json* payload = objectMember(envelope, "payload");
  return payload ? objectMember(*payload, "tool_input") : nullptr;
}

// A copy of the envelope whose payload's tool input is `input`, moved in.
json eventCarrying(const json& envelope, json&& input) {
  json event = agentEnvelopeWithoutPayload(envelope);
  json payload = json::object();
  for (const auto& [key, value] : (*jsonMember(envelope, "payload")).items())
    if (key != "tool_input") payload[key] = value;
  payload["tool_input"] = std::move(input);
  event["payload"] = std::move(payload);
  return event;
}

// The tool input back from the applied event. Making an event's payload
// common rewrites the tool input only of events that are no permission
// request, which the panel does not take: a request's comes back as sent.
json inputTakenBack(json& event) {
  json* input = toolInputOf(event);
  return input ? std::move(*input) : json::object();
}

}  // namespace

// ---- Intake ----

void NimbarModel::receiveAgentRequest(json envelope, std::shared_ptr<AgentReplyChannel> channel) {
  if (!channel) return;
  // The input, which may be a tree of hundreds of megabytes, is never
  // copied: the event is applied with it and the request then keeps it.
  json input = json::object();
  json* sent = toolInputOf(envelope);
  const bool carriesInput = sent != nullptr;
  if (carriesInput) {
    json event = eventCarrying(envelope, std::move(*sent));
    applyAgentEvent(event);
    input = inputTakenBack(event);
  } else {
    receiveAgentEvent(envelope);
  }
  if (!preferencesUnknown()) return takeAgentRequest(envelope, std::move(input), channel);
  // Held until then, the envelope keeps its input again.
  if (carriesInput) envelope["payload"]["tool_input"] = std::move(input);
  // Whether the panel takes it (approvals on or off) is the user's
  // preference: nothing answers it before that is known. A gated dangerous
  // call answered with nothing would go through.
  const json* payload = jsonMember(envelope, "payload");
  const auto session = payload ? jsonMemberText(*payload, "session_id") : std::nullopt;
  QPointer<NimbarModel> weak(this);
  channel->onHangup = [weak, session, held = channel.get()] {
    if (!weak) return;
    std::erase_if(weak->requestsAwaitingPreferences_, [held](const auto& r) { return r.second.get() == held; });
    if (session) weak->agentSessionStopsWaiting(*session, AgentStatus::runningTool);
  };
  requestsAwaitingPreferences_.emplace_back(std::move(envelope), std::move(channel));
}

bool NimbarModel::preferencesUnknown() const {
  return !preview && preferencesOwner_ && preferencesOwner_->unreadBaseline().has_value();
}

void NimbarModel::takeRequestsAwaitingPreferences() {
  auto waiting = std::move(requestsAwaitingPreferences_);
  requestsAwaitingPreferences_.clear();
  for (auto& [envelope, channel] : waiting) {
    if (!channel->isOpen()) continue;
    json* sent = toolInputOf(envelope);
    takeAgentRequest(envelope, sent ? std::move(*sent) : json::object(), std::move(channel));
  }
}

void NimbarModel::takeAgentRequest(const json& envelope, json input, std::shared_ptr<AgentReplyChannel> channel) {
  auto taken = agentRequestOf(envelope, std::move(input));
  if (!taken) {
    channel->reply(std::nullopt);
    return;
  }
  taken->channel = channel;
  if (agentBypassAllows(*taken)) {
    noteAgentApproval(*taken);
    channel->reply(agentDecision(true, taken->source, std::nullopt, std::nullopt, std::nullopt));
    // The event made the session wait; nothing waits for the user now.
    agentSessionStopsWaiting(taken->sessionId, AgentStatus::working);
    return;
  }
  QPointer<NimbarModel> weak(this);
  channel->onHangup = [weak, id = taken->id, session = taken->sessionId] {
    if (weak) weak->agentRequestHungUp(id, session);
  };
  auto request = std::make_shared<AgentPendingRequest>(std::move(*taken));
  if (request->kind() == AgentRequestKind::permission) agentServices.approvals[request->sessionId][request->tool].asked += 1;
  auto queue = *agentRequests;
  queue.push_back(request);
  agentRequests = std::move(queue);
  if (agentsTabOpen()) callSizeChanged();
  collapseResolvedAgents(*this);
  revealForAgentRequest(request.get(), false);
  scheduleAgentEscalation(*request);
}

// The request a held envelope asks for, when the panel takes it.
std::optional<AgentPendingRequest> NimbarModel::agentRequestOf(const json& envelope, json input) const {
  const json* payload = jsonMember(envelope, "payload");
  if (!payload || !payload->is_object()) return std::nullopt;
  if (jsonMemberText(*payload, "hook_event_name") != "PermissionRequest") return std::nullopt;
  const auto sessionId = jsonMemberText(*payload, "session_id");
  const auto tool = jsonMemberText(*payload, "tool_name");
  if (!sessionId || !tool) return std::nullopt;
  if (!pref->enabled || !pref->agentApprovals) return std::nullopt;
  const auto session = agents_.find(*sessionId);
  if (session == agents_.end() || session->second.inApp()) return std::nullopt;
  const std::string source = agentEventSource(envelope);
  if (!answeredBySource(source)) return std::nullopt;

  AgentPendingRequest request;
  request.id = agentNewRequestId();
  request.sessionId = *sessionId;
  request.source = source;
  request.tool = *tool;
  request.input = std::move(input);
  if (const auto uses = agentServices.recentToolUses.find(*sessionId); uses != agentServices.recentToolUses.end())
    request.toolUseId = recentToolUseId(uses->second, *tool, request.input);
  const json* suggestions = jsonMember(*payload, "permission_suggestions");
  if (suggestions && suggestions->is_array() &&
      std::all_of(suggestions->begin(), suggestions->end(), [](const json& s) { return s.is_object(); }))
    request.suggestions.assign(suggestions->begin(), suggestions->end());
  request.created = agentClockNow();
  return request;
}

bool NimbarModel::agentBypassAllows(const AgentPendingRequest& request) const {
  if (request.kind() != AgentRequestKind::permission) return false;
  return agentBypassed->contains(request.sessionId) && !agentDanger(request.tool, request.input);
}

void NimbarModel::noteAgentApproval(const AgentPendingRequest& request) {
  if (request.kind() != AgentRequestKind::permission) return;
  auto& tally = agentServices.approvals[request.sessionId][request.tool];
  tally.count += 1;
  tally.last = agentClockNow();
}

// ---- Leaving the queue unanswered ----

void NimbarModel::agentRequestHungUp(const std::string& id, const std::string& session) {
  removeAgentRequest(id);
  agentSessionStopsWaiting(session, AgentStatus::runningTool);
}

void NimbarModel::removeAgentRequest(const std::string& id) {
  if (!agentRequestPending(id)) return;
  dropAgentRequests({id});
  agentRequestsShrank();
}

void NimbarModel::releaseAnsweredAgentRequests(const std::vector<std::string>& ids, const std::string& session) {
  if (ids.empty()) return;
  const auto queue = *agentRequests;
  for (const auto& request : queue) {
    if (std::find(ids.begin(), ids.end(), request->id) == ids.end()) continue;
    if (request->channel) request->channel->reply(std::nullopt);
    removeAgentRequest(request->id);
  }
  agentSessionStopsWaiting(session, AgentStatus::working);
}

// A session that waits for the user and has no request left takes `status`.
void NimbarModel::agentSessionStopsWaiting(const std::string& session, AgentStatus status) {
  const auto it = agents_.find(session);
  if (it == agents_.end() || !agentNeedsYou(it->second.status)) return;
  const auto& queue = *agentRequests;
  if (std::any_of(queue.begin(), queue.end(), [&](const auto& r) { return r->sessionId == session; })) return;
  AgentSession changed = it->second;
  changed.status = status;
  setAgent(changed);
  if (agentsTabOpen()) callSizeChanged();
}

// ---- Queue helpers ----

bool NimbarModel::agentRequestPending(const std::string& id) const {
  const auto& queue = *agentRequests;
  return std::any_of(queue.begin(), queue.end(), [&](const auto& r) { return r->id == id; });
}

void NimbarModel::dropAgentRequests(const std::vector<std::string>& ids) {
  auto queue = *agentRequests;
  const auto removed = std::erase_if(
      queue, [&](const auto& r) { return std::find(ids.begin(), ids.end(), r->id) != ids.end(); });
  if (removed > 0) agentRequests = std::move(queue);
}

void NimbarModel::agentRequestsShrank() {
  if (agentsTabOpen()) callSizeChanged();
  collapseResolvedAgents(*this);
}

bool NimbarModel::agentsTabOpen() const { return *open && *tab == nimbarAgentsTab; }

bool NimbarModel::agentHidden(const AgentSession& session) const {
  return agentSessionHidden(session, agentHiddenRules(pref->agentHiddenDirs), agentHiddenRules(pref->agentHiddenPrompts));
}

std::chrono::system_clock::time_point NimbarModel::agentClockNow() const {
  using Clock = std::chrono::system_clock;
  const std::chrono::duration<double, std::milli> sinceEpoch(scheduler().nowMs());
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(sinceEpoch));
}

}  // namespace nimbar
