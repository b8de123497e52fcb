#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace nimbar {

// What the answer to one request looks like for each agent tool.

// The JSON object written back to `source`'s hook for one decision.
// `decision` is the decision object built by agentDecision; `message` is the
// user's optional note (an empty note counts as none).
nlohmann::json agentDecisionShape(bool allow, const std::string& source,
                                  const nlohmann::json& decision,
                                  const std::optional<std::string>& message);

// The bytes of one answer line (without the newline): the decision object
// {"behavior": ...}, with "message" on a deny with a note, and for "claude"
// allows "updatedInput" (when given) and "updatedPermissions" (when given and
// not empty); wrapped by agentDecisionShape and written by agentAnswerText.
// Empty when the object cannot be written.
std::string agentDecision(bool allow, const std::string& source,
                          const std::optional<nlohmann::json>& updatedInput,
                          const std::optional<nlohmann::json>& permissions,
                          const std::optional<std::string>& message);

// The tool input with "answers" set to the map (other keys kept).
nlohmann::json agentAnswerInput(const nlohmann::json& input,
                                const std::map<std::string, std::string>& answers);

}  // namespace nimbar
