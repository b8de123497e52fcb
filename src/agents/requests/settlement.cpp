/*
 * Works out which waiting requests an agent's hook event has made obsolete and returns their ids,
 * leaving the list itself untouched. Session boundaries settle all of a session's requests;
 * finished tool calls settle its terminal requests if there are any, otherwise the one request
 * that best fits the call.
 */
#include "agents/requests/settlement.h"

#include "agents/requests/pending_request.h"
#include "core/json/json_read.h"

#include <algorithm>
#include <functional>
#include <set>

namespace nimbar {

namespace {

using nlohmann::json;
using Requests = std::vector<std::shared_ptr<AgentPendingRequest>>;

const std::set<std::string> kBoundaryEvents{"Stop", "StopFailure", "UserPromptSubmit", "SessionEnd",
                                            "SessionStart"};
const std::set<std::string> kTerminalEvents{"PostToolUse", "PostToolUseFailure", "ToolActivity"};
// "PostToolUse" and its failure form are in both sets, so they try terminal requests first and
// then a single call; "ToolActivity" settles only terminal ones, and "PermissionDenied" only a
// single call.
const std::set<std::string> kToolEvents{"PostToolUse", "PostToolUseFailure", "PermissionDenied"};

std::vector<std::string> idsWhere(const Requests& pending,
                                  const std::function<bool(const AgentPendingRequest&)>& keep) {
  std::vector<std::string> ids;
  for (const auto& request : pending)
    if (request && keep(*request)) ids.push_back(request->id);
  return ids;
}

// The one request a finished tool call settles, or none.
std::vector<std::string> settledCall(const Requests& pending, const std::string& session, const json& payload) {
  const auto tool = jsonMemberText(payload, "tool_name");
  if (!tool) return {};
  const json* given = jsonMember(payload, "tool_input");
  const json input = given && given->is_object() ? *given : json::object();
  const auto useId = jsonMemberText(payload, "tool_use_id");

  Requests candidates;
  for (const auto& request : pending) {
    if (!request || request->sessionId != session || request->tool != *tool) continue;
    // Ids rule a request out only when both sides have one; a request without an id stays a
    // candidate for the input and age matches.
    if (useId && request->toolUseId && *request->toolUseId != *useId) continue;
    candidates.push_back(request);
  }
  // Oldest first, so each later search and the last fallback give the longest-waiting fit; equal
  // times keep their order in the list.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a->created < b->created; });
  if (candidates.empty()) return {};
  auto first = [&](const std::function<bool(const AgentPendingRequest&)>& match) {
    return std::find_if(candidates.begin(), candidates.end(), [&](const auto& r) { return match(*r); });
  };
  auto chosen = candidates.end();
  // Say the call has id "u2", and of two requests without ids the newer has the same input: the id
  // search finds none and the input search picks the newer. Had neither input matched, the older
  // would be settled.
  if (useId) chosen = first([&](const AgentPendingRequest& r) { return r.toolUseId == useId; });
  if (chosen == candidates.end()) chosen = first([&](const AgentPendingRequest& r) { return r.input == input; });
  if (chosen == candidates.end()) chosen = candidates.begin();
  return {(*chosen)->id};
}

}  // namespace

std::vector<std::string> agentSettledRequests(const Requests& pending, const json& payload) {
  const auto session = jsonMemberText(payload, "session_id");
  if (!session || pending.empty()) return {};
  const std::string event = jsonMemberText(payload, "hook_event_name").value_or("");
  auto ofSession = [&](const AgentPendingRequest& r) { return r.sessionId == *session; };
  if (kBoundaryEvents.contains(event)) return idsWhere(pending, ofSession);
  if (kTerminalEvents.contains(event)) {
    auto terminal = idsWhere(pending, [&](const AgentPendingRequest& r) { return ofSession(r) && r.terminal; });
    if (!terminal.empty()) return terminal;
  }
  if (kToolEvents.contains(event)) return settledCall(pending, *session, payload);
  return {};
}

}  // namespace nimbar
