#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

// The one writer of answer lines on the agent socket: compact JSON, object
// keys sorted at every level, non-ASCII characters as UTF-8 and every "/"
// written as "\/". None when the value cannot be written (invalid UTF-8).
// The newline that ends the line on the wire is not part of the result.
std::optional<std::string> agentAnswerText(const nlohmann::json& value);

}  // namespace nimbar
