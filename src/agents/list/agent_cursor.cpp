/*
 * Works out a row's spinner angle, cursor, dimming and redraw pace from its status, the clock and
 * whether it is animated, and keeps no state between calls.
 */
#include "agents/list/agent_cursor.h"

#include "agents/list/agent_list_metrics.h"

#include <cmath>

namespace nimbar {

double agentSpinnerHead(AgentStatus status, double time, bool animated) {
  if (!animated) return agentSpinnerArcSpan;
  // Doubling the period makes the spinner turn at half speed.
  const double period = status == AgentStatus::compacting ? 2 * agentSpinnerPeriod : agentSpinnerPeriod;
  return std::fmod(time / period * 360, 360);
}

bool agentCursorBlinks(AgentStatus status) {
  return status == AgentStatus::ready || status == AgentStatus::waiting || status == AgentStatus::question;
}

bool agentCursorVisible(AgentStatus status, double time, bool animated) {
  if (!animated || !agentCursorBlinks(status)) return true;
  // The lit part comes first in each cycle, so the cursor is visible at time 0.
  return std::fmod(time, agentCursorBlinkOn + agentCursorBlinkOff) < agentCursorBlinkOn;
}

// The pace must suit what moves: a busy status is tested first and gets the spinner's rate, even
// if it also blinks.
double agentRowFrameInterval(AgentStatus status, bool animated) {
  if (!animated) return agentRestFrame;
  if (agentBusy(status)) return agentBusyFrame;
  if (agentCursorBlinks(status)) return agentBlinkFrame;
  return agentRestFrame;
}

bool agentStatusDim(AgentStatus status) { return status == AgentStatus::idle || status == AgentStatus::ended; }

}  // namespace nimbar
