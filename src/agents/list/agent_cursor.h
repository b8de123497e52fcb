#pragma once

#include "agents/record/agent_session.h"

namespace nimbar {

// The status cursor and the redraw pace of a row's moving pieces.

// Spinner head angle in degrees; 112.5 when not animated.
double agentSpinnerHead(AgentStatus status, double time, bool animated);
// ready, waiting and question blink.
bool agentCursorBlinks(AgentStatus status);
// Shown 0.6 s of every 1.2 s while blinking and animated; else always.
bool agentCursorVisible(AgentStatus status, double time, bool animated);
// Seconds between redraws of a row's avatar and cursor: 0.04 busy and
// animated, 0.1 blinking and animated, else 60.
double agentRowFrameInterval(AgentStatus status, bool animated);
// Idle and ended sessions are drawn at half strength.
bool agentStatusDim(AgentStatus status);

}  // namespace nimbar
