#pragma once

#include "agents/record/agent_session.h"

#include <string>

namespace nimbar {

// Where a session runs, as the rows tell it. A "bundle" on Linux is the
// application's desktop-file id or executable name.

// The desktop-file id of the Claude desktop app.
inline constexpr const char* claudeDesktopBundle = "claude-desktop";
// The identifier the Codex desktop app reports.
inline constexpr const char* codexDesktopBundle = "com.openai.codex";

// Inside the Claude desktop app: its bundle and no terminal.
bool agentInClaudeDesktop(const AgentSession& session);
// The Codex desktop app: source "codex", not in the companion app, no
// terminal, the Codex app's bundle.
bool agentInCodexDesktop(const AgentSession& session);
// A local Claude desktop session waiting on a computer-use access request.
bool agentCanApproveDesktopAccess(const AgentSession& session);
// A browser chat (id "web:...").
bool agentIsWebSession(const AgentSession& session);
// The session's bundle, else that of the app embedding it, else "".
std::string agentEffectiveBundle(const AgentSession& session);
// No bundle of its own to show (terminal sessions; the Claude desktop
// bundle reached through a terminal).
bool agentInheritedBundle(const AgentSession& session);
// Runs in its own tool's desktop app.
bool agentInOwnApp(const AgentSession& session);

}  // namespace nimbar
