#pragma once

#include "agents/terminal/jump_step.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Bundle identifiers of terminal programs the panel only activates.
inline constexpr const char* ghosttyBundle = "com.mitchellh.ghostty";
inline constexpr const char* weztermBundle = "com.github.wez.wezterm";
inline constexpr const char* kittyBundle = "net.kovidgoyal.kitty";

// The bundle identifiers of a terminal program (TERM_PROGRAM as the hook
// reported it); none for a program the table does not know.
std::vector<std::string> agentTerminalBundles(const std::string& terminal);

// The editors to try for an editor terminal: the session's bundle first,
// then the known VS Code family without it.
std::vector<std::string> agentEditorBundles(const AgentSession& session);

// The application the session came from: its bundle, else the embedding
// application's, else "".
std::string agentOriginBundle(const AgentSession& session);

// The ways of bringing a session to the front, in order. Starts no process.
// Ends with an `activate` step unless the session is in-app or a web chat.
AgentJumpPlan agentJumpPlan(const AgentSession& session);

// The plan for a run known only by its identifier.
AgentJumpPlan agentOffNimbarJumpPlan(const std::string& id, const std::optional<std::string>& source,
                                     const std::optional<ClaudeDesktopRecord>& desktop);

}  // namespace nimbar
