#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

// The reply to Claude Code's PreToolUse guard check: when `enabled`, the
// source is "claude" (missing counts as "claude"), the event is a
// PreToolUse with a tool name and the call is dangerous, the answer text
// asking the user first ("permissionDecision": "ask", with the reason);
// none otherwise, which lets the call go ahead as without the guard.
std::optional<std::string> agentGuardReply(const nlohmann::json& envelope, bool enabled);

}  // namespace nimbar
