#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The text that marks the application's own entries in another tool's
// configuration; also the hook script's file name. Anything whose command
// contains it is ours to replace or remove.
inline constexpr const char* agentHookMarker = "zarn-nimbar-hook";

// One hook event to register and the matcher its entry carries: no value
// means no `matcher` key, an empty text means `"matcher": ""`.
struct AgentHookEvent {
  std::string name;
  std::optional<std::string> matcher;
  bool operator==(const AgentHookEvent&) const = default;
};
using AgentHookEvents = std::vector<AgentHookEvent>;

// Event lists per tool, in the order the entries are written.
const AgentHookEvents& agentHookEvents();  // Claude Code, CodeBuddy, WorkBuddy
const AgentHookEvents& codexHookEvents();
const AgentHookEvents& geminiHookEvents();
const AgentHookEvents& cursorHookEvents();
const AgentHookEvents& qwenHookEvents();
const AgentHookEvents& qoderHookEvents();
const AgentHookEvents& qoderWorkHookEvents();  // QoderWork and QwenWork
const AgentHookEvents& zcodeHookEvents();
const AgentHookEvents& droidHookEvents();
const AgentHookEvents& devinHookEvents();
const AgentHookEvents& copilotHookEvents();
const AgentHookEvents& grokHookEvents();
const AgentHookEvents& traeHookEvents();
const AgentHookEvents& antigravityHookEvents();
// Tools that take plain event names.
const std::vector<std::string>& kiroHookEvents();
const std::vector<std::string>& vibeHookEvents();
const std::vector<std::string>& codewhaleHookEvents();

// Time-out (seconds) of the Mistral Vibe and CodeWhale pre-tool gate hooks.
inline constexpr int agentGateTimeout = 600;

// Seconds an entry for this source and event declares: 600 for a gated
// "PreToolUse", 7200 for Codex's "PermissionRequest", 86400 for any other
// "PermissionRequest", else 5.
int agentHookTimeout(const std::string& source, const std::string& event);

// The shell command an entry runs: the hook script through /bin/sh, only when
// it exists and is executable, always ending with status 0. With an event the
// script gets "<source> on <event>".
std::string agentHookCommand(const std::string& source,
                             const std::optional<std::string>& event = std::nullopt);

}  // namespace nimbar
