#pragma once

#include "agents/record/agent_session.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The standard order: sessions waiting for the user, then the others, then
// ended ones; the later start first; equal starts by id.
std::vector<AgentSession> sortedAgentSessions(std::vector<AgentSession> sessions);
std::vector<const AgentSession*> sortedAgentSessions(std::vector<const AgentSession*> sessions);

// The dragged order laid over an ordered list: sessions not in `manual`
// first (as given), then the others in `manual`'s order.
std::vector<AgentSession> agentManualOrder(std::vector<AgentSession> sessions, const std::vector<std::string>& manual);
std::vector<const AgentSession*> agentManualOrder(std::vector<const AgentSession*> sessions,
                                                  const std::vector<std::string>& manual);

// The sessions named in `frozen` in its order, then the rest as given.
std::vector<AgentSession> agentDisplayOrder(std::vector<AgentSession> sessions,
                                            const std::optional<std::vector<std::string>>& frozen);

// Top of a row in a stacked list (all rows summed when `id` is missing).
double agentRowTop(const std::vector<std::string>& order, const std::map<std::string, double>& heights, double spacing,
                   const std::string& id);

// The order while row `id` is dragged with its top edge at `top`.
std::vector<std::string> agentDraggedOrder(std::vector<std::string> order, const std::map<std::string, double>& heights,
                                           double spacing, const std::string& id, double top);

// The first sentence of a text as one plain line, at most 90 characters.
std::string agentFirstSentence(const std::string& text);

}  // namespace nimbar
