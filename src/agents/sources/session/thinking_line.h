#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <string>

namespace nimbar {

// The status line at the end of a busy session's transcript.
struct AgentThinkingLine {
  std::string text;    // a tool name, "Thinking" or "Compacting"
  std::string detail;  // the running tool's detail, often empty
  std::optional<AgentDate> since;

  bool operator==(const AgentThinkingLine&) const = default;
};

// The line for `session`; `pending` while a message just sent has not yet
// shown up in the transcript. None when the session neither works nor
// waits on such a message.
std::optional<AgentThinkingLine> agentThinkingLine(const AgentSession& session, bool pending);

}  // namespace nimbar
