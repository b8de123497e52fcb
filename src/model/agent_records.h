#pragma once

#include "agents/record/agent_session.h"
#include "agents/requests/pending_request.h"

#include <QUuid>

#include <string>
#include <vector>

namespace nimbar {

// The pending question whether to clean up ended or idle sessions; the
// model compares prompts by id only. The candidates are copies of the
// sessions as offered, so that one changed since stays.
struct AgentCleanupPrompt {
  QUuid id;
  std::vector<AgentSession> candidates;
};

}  // namespace nimbar
