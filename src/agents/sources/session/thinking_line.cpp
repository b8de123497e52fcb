/*
 * Chooses the status line by testing the most specific state first: compacting, then a named tool,
 * then plain thinking.
 */
#include "agents/sources/session/thinking_line.h"

#include "core/language.h"

namespace nimbar {

std::optional<AgentThinkingLine> agentThinkingLine(const AgentSession& session, bool pending) {
  const AgentStatus status = session.status;
  if (status == AgentStatus::compacting) return AgentThinkingLine{L("压缩上下文", "Compacting"), "", session.turnStarted};
  if (status == AgentStatus::runningTool && !session.tool.empty())
    return AgentThinkingLine{session.tool, session.detail, session.turnStarted};
  const bool busy = agentBusy(status);
  // A pending message brings up the line for an idle session, but not for one that needs the user
  // or has ended.
  if (!busy && (!pending || agentNeedsYou(status) || status == AgentStatus::ended)) return std::nullopt;
  return AgentThinkingLine{L("思考中", "Thinking"), "", busy ? session.turnStarted : std::nullopt};
}

}  // namespace nimbar
