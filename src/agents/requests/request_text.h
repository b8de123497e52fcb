#pragma once

#include "agents/requests/wait_clock.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

// The texts of a request card's title and explanation lines, in the
// interface language.

// "server: tool" for "mcp__server__tool"; any other name unchanged.
std::string agentToolDisplayName(const std::string& tool);

// `agentName` is the agent's display name (agentSourceName of the source),
// followed by what the tool wants to do.
std::string agentRequestTitle(const std::string& agentName, const std::string& tool,
                              const nlohmann::json& input, bool danger);

// How often this tool was allowed in the session, and the time of the last
// approval already written as the interface shows times.
struct AgentTallyText {
  int count = 0;
  std::string last;
  int asked = 0;  // requests for the tool in the session, this one included
};

// Why the request deserves attention now: the danger text alone when there
// is one, the wait when overdue, else the tally of earlier approvals.
std::string agentRequestExplanation(const std::string& tool, const std::optional<AgentTallyText>& tally,
                                    const std::optional<std::string>& danger, AgentWaitLevel level,
                                    double waited, int othersBusy);

// A danger reason cut before its first "：", else before its first ": ".
std::string agentDangerShortText(const std::string& reason);

}  // namespace nimbar
