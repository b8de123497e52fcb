#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace nimbar {

struct AgentPendingRequest;

// The ids of the pending requests that a hook event (its payload, in the
// common shape) shows to be over, without deciding them:
// - a turn or session boundary ("Stop", "StopFailure", "UserPromptSubmit",
//   "SessionEnd", "SessionStart") ends every request of the session;
// - a finished tool ("PostToolUse", "PostToolUseFailure", "ToolActivity")
//   ends the session's terminal-prompt requests, when it has any;
// - otherwise a finished or denied tool ("PostToolUse", "PostToolUseFailure",
//   "PermissionDenied") ends at most one request of the session for that
//   tool: the one with the event's tool-use id, else the earliest with equal
//   input, else the earliest one. A request whose tool-use id differs from
//   the event's is never taken.
// Ids come in queue order (the chosen one alone for the last rule). Empty
// for a payload without a text "session_id".
std::vector<std::string> agentSettledRequests(const std::vector<std::shared_ptr<AgentPendingRequest>>& pending,
                                              const nlohmann::json& payload);

}  // namespace nimbar
