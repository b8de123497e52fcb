#pragma once

#include <QUuid>

#include <string>
#include <vector>

namespace nimbar {

// A request of an agent waiting for the user's answer. The panel model
// reads only which session asks and when the request arrived; the request
// subsystem keeps the rest (the held hook connection, the envelope) beside
// these fields.
struct AgentPendingRequest {
  virtual ~AgentPendingRequest() = default;
  std::string sessionId;
  double created = 0;  // arrival, milliseconds since 1970
};

// The pending question whether to clean up ended or idle sessions; the
// model compares prompts by id only.
struct AgentCleanupPrompt {
  QUuid id;
  std::vector<std::string> candidates;  // ids of the sessions offered
};

}  // namespace nimbar
