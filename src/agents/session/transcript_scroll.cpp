/*
 * Tracks whether an opened transcript sticks to its end and decides how the list moves when
 * content changes. Scroll events update the state; agentTranscriptMove works only from the flags
 * it is given.
 */
#include "agents/session/transcript_scroll.h"

#include "agents/session/transcript_blocks.h"

#include <cmath>

namespace nimbar {

std::optional<bool> agentScrollFollow(double distance, double height, double lastHeight) {
  if (std::abs(height - lastHeight) < 0.5) return distance <= agentTranscriptBottomSlack;
  return std::nullopt;
}

std::optional<bool> agentScrollMoved(AgentScrollState& state, double height, double distance) {
  const auto follow = agentScrollFollow(distance, height, state.height);
  // Recorded even when there was no answer, so the next event at this height can give one.
  state.height = height;
  if (!follow || *follow == state.follow) return std::nullopt;
  state.follow = *follow;
  return follow;
}

AgentTranscriptMove agentTranscriptMove(bool showsSomething, bool placed, bool follow, bool notify, bool working,
                                        bool hasFocus) {
  if (!showsSomething) return AgentTranscriptMove::none;
  if (placed) {
    if (follow) return AgentTranscriptMove::bottom;
    return notify ? AgentTranscriptMove::markUnseen : AgentTranscriptMove::none;
  }
  // First placement: without a start item, or while the agent works, the list opens at its end.
  if (working || !hasFocus) return AgentTranscriptMove::bottom;
  return AgentTranscriptMove::focus;
}

}  // namespace nimbar
