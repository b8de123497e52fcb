#pragma once

#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_failure.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One JSON settings file of an agent tool. Merges the application's hook
// entries into it, tells whether they are there and current, and removes them
// again; everything else in the file (other keys, the user's own hooks and
// their order) survives.
struct AgentHookFile {
  // The entry dialects of the supported tools.
  enum class Format { groups, groupsMilliseconds, cursor, zcode, copilot, antigravity };

  std::filesystem::path url;
  AgentHookEvents events;
  std::string source;
  Format format = Format::groups;
  // Key path from the top-level object to the hooks object.
  std::vector<std::string> container{"hooks"};
  // Top-level members written when absent.
  nlohmann::json defaults = nlohmann::json::object();

  // The whole document, read strictly: missing or empty file gives {}, a
  // file that is not a JSON object is `unreadable`.
  AgentHookResult read(nlohmann::json& root) const;
  // The hooks object, read leniently ({} whenever anything is missing or wrong).
  nlohmann::json hooks() const;
  // Some event's list holds one of our entries.
  bool connected() const;
  // Why the file, there, cannot be read as a JSON object (no permission, not
  // a regular file, nested too deep, not JSON): whether our entries are in it
  // is then unknown. Nothing for a missing or readable file.
  AgentHookResult unreadable() const;
  // Every event of `events` has our entries and each equals `entry`.
  bool complete() const;
  // The entry this build writes for an event.
  nlohmann::json entry(const std::string& event) const;
  // Whether the event's entry sits inside a group.
  bool grouped(const std::string& event) const;

  AgentHookResult install() const;
  AgentHookResult uninstall() const;

 private:
  nlohmann::json item(const AgentHookEvent& event) const;
  AgentHookResult write(const nlohmann::json& root) const;
  AgentHookResult writeRestoringBackup(const nlohmann::json& root) const;
};

// The marked entries in a hook list: flat entries whose command (or `bash`)
// contains the marker, and marked `command`s inside groups.
std::vector<nlohmann::json> agentHookEntries(const nlohmann::json* value);
bool agentHooksContainMarker(const nlohmann::json* value);
// The list without our entries. A group that held only ours goes; a group
// that also holds other commands stays with those.
nlohmann::json agentHooksRemovingMarker(const nlohmann::json* value);
// The object at a key path ({} when any step is missing or not an object).
nlohmann::json agentDictionary(const nlohmann::json& root, const std::vector<std::string>& path);
// A copy of root with the object at the key path replaced, or removed when
// `value` is empty; enclosing objects left empty by a removal go as well.
nlohmann::json agentSetting(const nlohmann::json& root, const std::vector<std::string>& path,
                            const std::optional<nlohmann::json>& value);

// Pretty-printed with sorted keys, slashes unescaped, one final line feed.
std::string agentJsonText(const nlohmann::json& value);

}  // namespace nimbar
