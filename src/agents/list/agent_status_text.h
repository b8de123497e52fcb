#pragma once

#include "agents/record/agent_session.h"

#include <QColor>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The status words and colours every view of a session uses.

// The status text in the interface language.
std::string agentStatusLabel(AgentStatus status);
// The status that stands for a set of sessions (the collapsed bar): the
// first of waiting, question, failed, working, runningTool, compacting,
// ready, idle that occurs; none for an empty list or only ended sessions.
std::optional<AgentStatus> agentCompactStatus(const std::vector<AgentStatus>& statuses);

struct AgentFailureText {
  std::string cause;
  std::string next;
  bool operator==(const AgentFailureText&) const = default;
};
// A failed session's cause and next step, from its raw error detail.
AgentFailureText agentFailureText(const std::string& detail);

// The colour keys in the order the settings list them.
const std::vector<std::string>& agentStatusColorKeys();
// The user's colours from the preference text "key=#rrggbb,...";
// malformed entries are skipped, a later entry for a key wins.
std::map<std::string, QColor> agentStatusColorOverrides(const std::string& text);
// The overrides in force (replaced as a whole; empty at start).
const std::map<std::string, QColor>& agentStatusPalette();
void setAgentStatusPalette(std::map<std::string, QColor> palette);
std::string agentStatusColorKey(AgentStatus status);
// The override for the status's key, else the theme's default.
QColor agentStatusColor(AgentStatus status);
// The system gray of idle and secondary texts.
QColor agentGray();

// A row's status text: companion-app sessions are answered there.
std::string agentRowStatusLabel(const AgentSession& session);

}  // namespace nimbar
