/*
 * Derives a wait level and a clock text from two time points that the caller passes in. The level,
 * the clock and its template rest on agentElapsed, and the pill texts wrap a clock text already
 * made.
 */
#include "agents/requests/wait_clock.h"

#include "core/language.h"

#include <cmath>
#include <cstdio>

namespace nimbar {

double agentElapsed(AgentClockTime since, AgentClockTime now) {
  return std::chrono::duration<double>(now - since).count();
}

AgentWaitLevel agentWaitLevel(AgentClockTime since, AgentClockTime now) {
  const double elapsed = agentElapsed(since, now);
  if (elapsed >= agentOverdueAfter) return AgentWaitLevel::overdue;
  if (elapsed >= agentWaitingAfter) return AgentWaitLevel::waiting;
  return AgentWaitLevel::fresh;
}

std::string agentWaitClock(AgentClockTime since, AgentClockTime now) {
  // Fractions are dropped, so 59.9 s reads "0:59" and 3725 s reads "1:02:05". A start less than a
  // second ahead truncates to zero and also prints "0:00".
  const double whole = std::trunc(agentElapsed(since, now));
  if (whole < 0) return "0:00";
  const long long seconds = static_cast<long long>(whole);
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

std::string agentWaitClockTemplate(AgentClockTime since, AgentClockTime now) {
  return agentElapsed(since, now) < 3600 ? "00:00" : "0:00:00";
}

std::string agentWaitPillText(const std::string& clock) { return L("已等 " + clock, "Waiting " + clock); }

std::string agentWaitPillName(const std::string& clock) {
  return L("已经等了 " + clock, "Waiting for " + clock);
}

}  // namespace nimbar
