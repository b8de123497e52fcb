/*
 * Tells where a session runs from its bundle, terminal, source and host. The row code relies on
 * these predicates to choose badges, tags and notices. They overlap, so a caller has to mind which
 * it asks first.
 */
#include "agents/list/agent_session_places.h"

namespace nimbar {

bool agentInClaudeDesktop(const AgentSession& session) {
  return session.bundle == claudeDesktopBundle && session.terminal.empty();
}

bool agentInCodexDesktop(const AgentSession& session) {
  return session.source == "codex" && !session.inApp() && session.terminal.empty() &&
         session.bundle == codexDesktopBundle;
}

bool agentCanApproveDesktopAccess(const AgentSession& session) {
  // The tool name is compared in full, so other computer-use tools don't open the approval.
  return session.source == "claude" && agentInClaudeDesktop(session) && !session.host &&
         session.status == AgentStatus::waiting && session.tool == "mcp__computer-use__request_access";
}

bool agentIsWebSession(const AgentSession& session) { return session.id.starts_with("web:"); }

std::string agentEffectiveBundle(const AgentSession& session) {
  if (!session.bundle.empty()) return session.bundle;
  if (auto app = agentEmbeddedApplication(session)) return app->bundle;
  return {};
}

bool agentInheritedBundle(const AgentSession& session) {
  if (agentEffectiveBundle(session).empty()) return true;
  // The Claude bundle together with a terminal doesn't name the application the session runs in,
  // so it counts as inherited.
  return session.bundle == claudeDesktopBundle && !session.terminal.empty();
}

bool agentInOwnApp(const AgentSession& session) {
  return (session.source == "claude" && agentInClaudeDesktop(session)) || agentInCodexDesktop(session);
}

}  // namespace nimbar
