#pragma once

#include "agents/record/agent_session.h"
#include "agents/sources/transcript_item.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// A message sent from the composer that the transcript does not show yet.
struct AgentPendingMessage {
  std::string text;                   // as typed into the agent, picture paths included
  AgentDate sent = 0;                 // when the send finished
  std::optional<std::string> before;  // the transcript's last user text at that moment
  bool operator==(const AgentPendingMessage&) const = default;
};

// How long a pending message waits for the transcript, in seconds.
inline constexpr double agentPendingTimeout = 60;

// The text of the last user item, searching from the end; none without one.
std::optional<std::string> agentLastUserText(const std::vector<AgentTranscriptItem>& items);

// True once the message can be taken as shown: more than a minute passed,
// or the transcript's last user text is no longer the one seen at sending
// (any change counts; the new text is not compared with the message).
bool agentPendingArrived(const AgentPendingMessage& pending, const std::vector<AgentTranscriptItem>& items,
                         AgentDate now);

}  // namespace nimbar
