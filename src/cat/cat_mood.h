#pragma once

#include "agents/record/agent_session.h"

#include <string>
#include <vector>

namespace nimbar {

// The agent cat's moods, chosen from the sessions it follows.
enum class AgentCatMood { calm, working, compacting, waiting, done, failed, failedQuiet };

// How long after its last update a failed session keeps the cat shaking.
inline constexpr double agentCatFailureShake = 20.0;

// The mood at `now` (seconds since 1970): a session that needs the user,
// then one that failed within 20 s, one working, one compacting, one that
// finished within the last minute, one failed earlier; calm otherwise.
AgentCatMood agentCatMood(const std::vector<AgentSession>& sessions, AgentDate now);

// The water level in sprite rows (0...8): the share of live sessions that
// are ready, 0 without a ready one, 8 when all are, else 1...7.
int agentCatFillRows(const std::vector<AgentSession>& sessions);

// The cat's accessible name for a mood.
std::string agentCatAccessibility(AgentCatMood mood);

}  // namespace nimbar
