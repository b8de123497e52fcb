#pragma once

#include "agents/requests/pending_request.h"

#include <QUuid>

#include <string>
#include <vector>

namespace nimbar {

// The pending question whether to clean up ended or idle sessions; the
// model compares prompts by id only.
struct AgentCleanupPrompt {
  QUuid id;
  std::vector<std::string> candidates;  // ids of the sessions offered
};

}  // namespace nimbar
