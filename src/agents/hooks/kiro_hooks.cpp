/*
 * Writes, checks and deletes a hook document that belongs to the application as a whole. The
 * generated document is both what install writes and what the currency check compares with, so
 * changing it makes files already written count as outdated until the next install.
 */
#include "agents/hooks/kiro_hooks.h"

#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_file.h"
#include "agents/hooks/script_plugins.h"

namespace nimbar {

using Json = nlohmann::json;

Json AgentKiroHooks::document() {
  Json hooks = Json::array();
  const std::string command = agentHookCommand("kiro");
  for (const auto& event : kiroHookEvents()) {
    Json hook = {{"name", "zarn-nimbar-" + event},
                 {"trigger", event},
                 {"action", {{"type", "command"}, {"command", command}}},
                 {"timeout", agentHookTimeout("kiro", event)},
                 {"enabled", true}};
    if (event == "PreToolUse" || event == "PostToolUse" || event == "PermissionRequest")
      hook["matcher"] = "*";
    hooks.push_back(std::move(hook));
  }
  return {{"version", "v1"}, {"hooks", std::move(hooks)}};
}

bool AgentKiroHooks::available() const { return agentDirExists(url_.parent_path().parent_path()); }

bool AgentKiroHooks::connected() const {
  // Searches the raw text, so a file with the marker counts even when it no longer parses as JSON.
  return agentReadTextOrEmpty(url_).find(agentHookMarker) != std::string::npos;
}

bool AgentKiroHooks::current() const {
  const Json root = agentParseJson(agentReadTextOrEmpty(url_));
  // Compares parsed values: other spacing or key order still counts as current.
  return root.is_object() && root == document();
}

AgentHookResult AgentKiroHooks::install() const { return agentWriteGenerated(url_, agentJsonText(document())); }

AgentHookResult AgentKiroHooks::uninstall() const {
  if (!connected()) return std::nullopt;
  if (!agentRemoveFile(url_)) return agentFileSystemFailure(url_, "cannot remove the file");
  return std::nullopt;
}

}  // namespace nimbar
