#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Claude Code's permission modes as the panel cycles and labels them.

// "default", "acceptEdits", "plan", then "bypassPermissions" and "auto" once
// the session has shown them (or is in them).
std::vector<std::string> agentModeCycle(const AgentSession& session);
// The bilingual label of a mode; an unknown mode is shown as itself.
std::string agentModeLabel(const std::string& mode);
// The mode the terminal screen shows (the lowest line with a marker wins).
std::optional<std::string> agentModeFromScreen(const std::string& screen);
// Why the panel can't switch this session's mode, or none when it can.
std::optional<std::string> agentModeSwitchBlocker(const AgentSession& session);

}  // namespace nimbar
