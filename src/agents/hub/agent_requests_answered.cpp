/*
 * Matches pending requests against the tool calls of a transcript to find those already settled
 * there, and converts Codex question items into question cards.
 */
#include "agents/hub/agent_requests_answered.h"

#include <algorithm>

namespace nimbar {

std::vector<std::string> agentRequestsAnswered(const std::vector<AgentPendingRequest>& requests,
                                               const std::vector<AgentTranscriptToolCall>& calls) {
  std::vector<std::string> answered;
  for (const auto& request : requests) {
    const auto byId = [&](const AgentTranscriptToolCall& call) { return request.toolUseId && call.id == *request.toolUseId; };
    if (std::any_of(calls.begin(), calls.end(), byId)) {
      const bool done = std::any_of(calls.begin(), calls.end(), [&](const auto& call) { return byId(call) && call.done; });
      if (done) answered.push_back(request.id);
      // Once a call carries the request's id, calls that merely look alike no longer count, even
      // if this one is unfinished.
      continue;
    }
    bool matched = false;
    bool allDone = true;
    for (const auto& call : calls) {
      if (call.name != request.tool || call.input != request.input) continue;
      matched = true;
      allDone = allDone && call.done;
    }
    // `allDone` starts true, so `matched` is needed to keep a request without any matching call
    // open. Of two identical calls, one unfinished keeps it open too.
    if (matched && allDone) answered.push_back(request.id);
  }
  return answered;
}

AgentQuestion flowQuestion(const AgentCodexQuestionItem& item) {
  AgentQuestion question{item.text, "", {}, item.multi};
  for (const auto& option : item.options) question.options.push_back({option.label, option.detail});
  return question;
}

}  // namespace nimbar
