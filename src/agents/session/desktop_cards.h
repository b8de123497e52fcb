#pragma once

#include "agents/record/agent_session.h"
#include "agents/list/agent_list_geometry.h"  // agentDesktopAccessNoticeHeight
#include "agents/terminal/desktop_send.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// Rules of the two cards about the Claude desktop app: the next-step box
// (the agent's suggested actions) and the notice of a computer-use access
// request. The notice's height lives with the agents list's row heights.

// The parameters of the tool call the session waits on, sorted by key
// (byte order); empty when there are none.
std::vector<std::pair<std::string, std::string>> agentDesktopAccessParameters(const AgentSession& session);

// The notice's title: "Allow " and the tool's display name.
std::string agentDesktopAccessTitle(const AgentSession& session);

// The hover tip of a next-step action: "Choose this in Claude" inside the
// Claude desktop app, else "Answer in " and the app's name ("Claude" when
// none is known).
std::string agentNextStepTip(bool inClaudeDesktop, const std::optional<std::string>& appName);

// The note after pressing `action` in the Claude desktop app: the
// outcome's own note, or "Chose “<action>” in Claude" when it went through.
std::string agentNextStepNote(AgentDesktopSend outcome, const std::string& action);

// One press at a time: `begin` takes a press unless one is in flight (and
// clears the note); `finish` ends it with the outcome's note.
struct AgentNextStepPress {
  std::optional<std::string> pressing;
  std::string note;

  bool begin(const std::string& action);
  void finish(AgentDesktopSend outcome, const std::string& action);
};

}  // namespace nimbar
