#pragma once

#include <optional>

namespace nimbar {

// Scroll bookkeeping of an opened transcript.
struct AgentScrollState {
  bool follow = true;   // the list sticks to the bottom when content changes
  double height = -1;   // document height at the last scroll event
};

// Only when the content height is unchanged since the last scroll event
// (within 0.5) is there an answer: at most 24 from the end follows.
std::optional<bool> agentScrollFollow(double distance, double height, double lastHeight);

// One scroll event: `height` of the content, `distance` from its end.
// Returns the new follow value when it changed; records the height always.
std::optional<bool> agentScrollMoved(AgentScrollState& state, double height, double distance);

// What a change of the transcript's content does to the list.
enum class AgentTranscriptMove {
  none,        // nothing to show, or a silent change while scrolled up
  bottom,      // scroll to the bottom
  markUnseen,  // keep the position, show "New messages"
  focus,       // first placement: the start item at the top
};
// `placed`: the first position was set before; `notify`: new items (not the
// working line); `working`: the agent is working; `hasFocus`: there is a
// start item.
AgentTranscriptMove agentTranscriptMove(bool showsSomething, bool placed, bool follow, bool notify, bool working,
                                        bool hasFocus);

}  // namespace nimbar
