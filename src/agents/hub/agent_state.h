#pragma once

#include "agents/record/agent_session.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// What applying one event gives: none leaves the stored session as it was;
// a value holds the session's new state, or none to remove the stored one.
using AgentEventResult = std::optional<std::optional<AgentSession>>;

// Services of other subsystems that the state machine asks. Each stays
// empty until the subsystem that owns it installs it: without the
// browser-chat machine, browser envelopes change nothing.
struct AgentStateHooks {
  // The state machine of browser chats, given the same arguments.
  std::function<AgentEventResult(const nlohmann::json& envelope, const AgentSession* session, AgentDate now)>
      browserEvent;
};

// The process-wide hooks (main thread).
AgentStateHooks& agentStateHooks();

// Turns one hook envelope, its payload already in the common shape
// (agentNormalizeEnvelope) and `event` its common name, into the next state
// of the session stored under its session id (`session`, or null when none
// is stored). Never fails: an envelope it can't use gives "no change".
AgentEventResult applyNormalizedAgentEvent(const nlohmann::json& envelope, const std::string& event,
                                           const AgentSession* session, AgentDate now);

}  // namespace nimbar
