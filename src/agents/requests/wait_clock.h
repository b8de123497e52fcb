#pragma once

#include <chrono>
#include <string>

namespace nimbar {

// How long a request has waited, in seconds.
inline constexpr double agentWaitingAfter = 60;
inline constexpr double agentOverdueAfter = 300;

enum class AgentWaitLevel { fresh, waiting, overdue };

using AgentClockTime = std::chrono::system_clock::time_point;

// Seconds from `since` to `now` (negative when `since` lies ahead).
double agentElapsed(AgentClockTime since, AgentClockTime now);
// overdue from 300 s, waiting from 60 s, else fresh (bounds inclusive).
AgentWaitLevel agentWaitLevel(AgentClockTime since, AgentClockTime now);
// "m:ss", or "h:mm:ss" from one hour; "0:00" when `since` lies ahead.
std::string agentWaitClock(AgentClockTime since, AgentClockTime now);
// A text as wide as the clock: "00:00" under an hour, else "0:00:00".
std::string agentWaitClockTemplate(AgentClockTime since, AgentClockTime now);
// The wait pill's text and accessible name.
std::string agentWaitPillText(const std::string& clock);
std::string agentWaitPillName(const std::string& clock);

}  // namespace nimbar
