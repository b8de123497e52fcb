#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <string>

namespace nimbar {

// Pinch and Command-scroll over the list: open the session under the
// pointer, or close the open one.
struct AgentZoomAction {
  enum Kind { expand, collapse };
  Kind kind = collapse;
  std::string id;  // expand only
  bool operator==(const AgentZoomAction&) const = default;
};
std::optional<AgentZoomAction> agentZoomAction(double total, double expandAt, double collapseAt,
                                               const std::optional<std::string>& target,
                                               const std::optional<std::string>& expanded);
// A positive delta always means the same finger direction.
double agentWheelUpDelta(double deltaY, bool inverted);

// The prefix the "hide prompts starting with" item offers: the cleaned
// first prompt's first line, trimmed, at most 24 characters; "" for none.
std::string agentHidePromptPrefix(const AgentSession& session);

// Clean-up prompt texts.
std::string agentCleanupTitle(size_t candidates);
std::string agentCleanupDetail();

// Done card texts.
std::string agentDoneReturnHint(const AgentSession& session);
std::string agentDoneVerdict(const AgentSession& session);

// "Show all N sessions".
std::string agentShowAllText(size_t count);

}  // namespace nimbar
