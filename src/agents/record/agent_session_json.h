#pragma once

#include "agents/record/agent_session.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

// The JSON coding of the sessions file. Every required field and every
// present optional field is written under its own name (absent ones are left
// out, never null); dates are numbers of seconds since 2001-01-01T00:00:00Z.

// None when a number is not finite (nothing sensible can be written then).
std::optional<nlohmann::json> agentSessionToJSON(const AgentSession& session);

// Strict: a required key missing, null or of the wrong kind, an optional key
// of the wrong kind, an unknown status, a fraction or out-of-range number
// where an integer is expected, or an error in a nested record fails the whole
// session; `error` then says which key. Unknown keys are ignored.
std::optional<AgentSession> agentSessionFromJSON(const nlohmann::json& value, std::string* error = nullptr);

// Seconds between 1970-01-01 and 2001-01-01 (the file's reference date).
inline constexpr double agentReferenceDateOffset = 978307200.0;

}  // namespace nimbar
