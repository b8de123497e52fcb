#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

namespace nimbar {

// The verdict on a dangerous tool call.
struct AgentDanger {
  std::string reason;                  // bilingual prefix and the shown command or path
  std::optional<std::string> segment;  // the offending part of the command, if any
  bool operator==(const AgentDanger&) const = default;
};

// Classifies one tool call by text analysis alone (nothing is run or
// expanded): shell tools by their command, file tools by the path they
// write. None when harmless or when the input is not an object. Reads the
// input in place, however large. Pure, thread-safe.
std::optional<AgentDanger> agentDanger(const std::string& tool, const nlohmann::json& input);

// The reason of agentDanger, or none.
std::optional<std::string> agentDangerReason(const std::string& tool, const nlohmann::json& input);

// The verdict on a shell command line (several lines and simple commands).
std::optional<AgentDanger> agentCommandDanger(const std::string& command);

// The reason line when writing to `path` is dangerous, else none.
std::optional<std::string> agentSensitivePath(const std::string& path);

// The command without here-document bodies (the "<<" line itself stays).
std::string agentStripHeredocs(const std::string& command);

// Folder names whose recursive deletion is harmless (lower case).
const std::set<std::string>& agentDisposableDirs();

}  // namespace nimbar
