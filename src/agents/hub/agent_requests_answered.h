#pragma once

#include "agents/hub/agent_services.h"
#include "agents/record/agent_session.h"
#include "agents/requests/pending_request.h"

#include <string>
#include <vector>

namespace nimbar {

// The ids of the requests that the transcript's tool calls show as already
// answered in the agent itself, in request order: by tool-use id when a call
// carries the request's id, else when every call with the same tool and
// input is done.
std::vector<std::string> agentRequestsAnswered(const std::vector<AgentPendingRequest>& requests,
                                               const std::vector<AgentTranscriptToolCall>& calls);

// A Codex question item in the shape of the question cards: its text, no
// header, its options in order, whether several may be chosen.
AgentQuestion flowQuestion(const AgentCodexQuestionItem& item);

}  // namespace nimbar
