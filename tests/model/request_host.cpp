/*
 * Feeds hook envelopes to a model and gathers the results. ask() sends a "wait" envelope with a
 * connection that stays in `held`, event() a "send" envelope without one; alerts reach `trace` in
 * the order they go out.
 */
#include "request_host.h"

#include "agents/hub/reply_channel.h"

#include <algorithm>

namespace nimbar::test {

using nlohmann::json;

// `host` is declared before `model`, so it exists when make() runs. The reference is valid only
// while the host keeps that model.
RequestHost::RequestHost() : model(host.make()) {
  setPref([](NimbarPreferences& p) { p.agentApprovals = true; });
  host.traceAlerts(model, [this](const std::string& alert) { trace.push_back(alert); });
}

json RequestHost::envelope(const json& payload, const std::string& source, const std::string& mode) {
  return {{"v", 2}, {"source", source}, {"mode", mode}, {"payload", payload}};
}

json RequestHost::permission(const std::string& tool, const json& input, const std::string& session) {
  return {{"hook_event_name", "PermissionRequest"}, {"session_id", session}, {"cwd", "/work/app"},
          {"tool_name", tool}, {"tool_input", input}};
}

HeldConnection& RequestHost::ask(const json& payload, const std::string& source) {
  // Held by pointer, so returned references survive growth of the vector.
  held.push_back(std::make_unique<HeldConnection>());
  model.receiveAgentRequest(envelope(payload, source), held.back()->channel);
  return *held.back();
}

void RequestHost::event(const std::string& name, json payload, const std::string& source) {
  // `name` overrides an event name in the payload, while session and directory are only filled in
  // when absent.
  payload["hook_event_name"] = name;
  if (!payload.contains("session_id")) payload["session_id"] = "s1";
  if (!payload.contains("cwd")) payload["cwd"] = "/work/app";
  model.receiveAgentEvent(envelope(payload, source, "send"));
}

std::shared_ptr<AgentPendingRequest> RequestHost::request(size_t index) const {
  return index < model.agentRequests->size() ? model.agentRequests->at(index) : nullptr;
}

const AgentSession* RequestHost::session(const std::string& id) const {
  const auto it = model.agents().find(id);
  return it == model.agents().end() ? nullptr : &it->second;
}

void RequestHost::setPref(const std::function<void(NimbarPreferences&)>& change) {
  NimbarPreferences p = *model.pref;
  change(p);
  model.pref = p;
}

int RequestHost::count(const std::string& entry) const { return int(std::count(trace.begin(), trace.end(), entry)); }

}  // namespace nimbar::test
