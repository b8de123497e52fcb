#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The agent cat's moods, chosen from the sessions it follows.
enum class AgentCatMood { calm, working, compacting, waiting, done, failed, failedQuiet };

// How long after its last update a failed session keeps the cat shaking.
inline constexpr double agentCatFailureShake = 20.0;

// What the cat needs of its sessions, gathered in one walk over them: the
// mood at any later moment and the water level follow from it, so a cat
// that ticks does no work per session.
struct AgentCatSummary {
  bool needsYou = false;    // a session waits for the user
  bool working = false;     // one works or runs a tool
  bool compacting = false;
  bool failed = false;      // one has failed
  std::optional<AgentDate> lastFailure;  // the latest update of a failed session
  std::optional<AgentDate> lastFinish;   // the latest activity of a ready or ended one
  int fill = 0;             // water rows
};
AgentCatSummary agentCatSummary(const std::vector<AgentSession>& sessions);

// The mood at `now` (seconds since 1970): a session that needs the user,
// then one that failed within 20 s, one working, one compacting, one that
// finished within the last minute, one failed earlier; calm otherwise.
AgentCatMood agentCatMood(const AgentCatSummary& sessions, AgentDate now);
AgentCatMood agentCatMood(const std::vector<AgentSession>& sessions, AgentDate now);

// The water level in sprite rows (0...8): the share of live sessions that
// are ready, 0 without a ready one, 8 when all are, else 1...7.
int agentCatFillRows(const std::vector<AgentSession>& sessions);

// The cat's accessible name for a mood.
std::string agentCatAccessibility(AgentCatMood mood);

}  // namespace nimbar
