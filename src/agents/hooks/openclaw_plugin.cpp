/*
 * Installs an extension made of two generated files and switches it on in a JSON configuration it
 * shares with others. Whether an existing extension is ours rests on the first words of its entry
 * module alone, and install and uninstall both settle that before they change anything. Install
 * writes the manifest, the entry module and then the configuration; uninstall deletes the folder
 * and then cleans the configuration. Both configuration edits skip the write when nothing would
 * change.
 */
#include "agents/hooks/openclaw_plugin.h"

#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_file.h"
#include "agents/hooks/plugin_texts.h"
#include "agents/hooks/script_plugins.h"
#include "core/files.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

namespace nimbar {

using Json = nlohmann::json;

namespace {

constexpr const char* kId = "zarn-nimbar";

// Returns a copy, so a change to it counts only once it is stored back in its parent.
Json objectAt(const Json& parent, const char* key) {
  auto it = parent.find(key);
  return it != parent.end() && it->is_object() ? *it : Json::object();
}

bool isStringList(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

// Creates the missing folders of `folder` with mode 0755.
bool createFolders(const std::filesystem::path& folder) {
  if (agentDirExists(folder)) return true;
  if (!createFolders(folder.parent_path())) return false;
  // A failed mkdir is fine when the folder is there by now, for example because another process
  // made it in between.
  return ::mkdir(folder.c_str(), 0755) == 0 || agentDirExists(folder);
}

}  // namespace

bool AgentOpenClawPlugin::available() const { return agentDirExists(stateDir()); }

bool AgentOpenClawPlugin::connected() const {
  // The generated entry module has to begin with this text; otherwise the next install would
  // refuse our own file and uninstall would skip it.
  return agentReadTextOrEmpty(entry()).starts_with("// Zarn Nimbar plugin for OpenClaw");
}

bool AgentOpenClawPlugin::current() const {
  return agentReadTextOrEmpty(entry()) == agentOpenClawPluginSource &&
         agentReadTextOrEmpty(manifest()) == agentOpenClawManifest;
}

AgentHookResult AgentOpenClawPlugin::install() const {
  if (pathPresence(entry()) != PathPresence::missing && !connected())
    return agentUnreadable(entry(), "an extension of this name that is not ours");
  if (!createFolders(directory())) return agentFileSystemFailure(directory(), "cannot create the folder");
  if (auto failure = agentWriteGenerated(manifest(), agentOpenClawManifest)) return failure;
  if (auto failure = agentWriteGenerated(entry(), agentOpenClawPluginSource)) return failure;
  // The extension is in place either way; a configuration that could not
  // switch it on is still reported, so the user learns why OpenClaw does
  // not load it.
  return enableInConfig();
}

AgentHookResult AgentOpenClawPlugin::enableInConfig() const {
  std::string text;
  if (auto failure = agentReadConfig(configURL(), text)) return failure;
  Json config = Json::object();
  if (pathPresence(configURL()) == PathPresence::present) {
    config = agentParseJson(text);
    if (!config.is_object()) return agentUnreadable(configURL(), "not a JSON object; the extension is not switched on");
  }
  Json plugins = objectAt(config, "plugins");
  Json entries = objectAt(plugins, "entries");
  Json ours = objectAt(entries, kId);
  bool changed = false;
  // A missing member reads as null here, so null, false and the text "true" are all replaced by
  // true.
  if (ours.value("enabled", Json()) != true) {
    ours["enabled"] = true;
    entries[kId] = ours;
    plugins["entries"] = entries;
    changed = true;
  }
  // The iterator points into plugins, so the append needs no storing back. ["a"] becomes
  // ["a","zarn-nimbar"]; a missing or empty list stays as it is.
  if (auto allow = plugins.find("allow"); allow != plugins.end() && isStringList(*allow) && !allow->empty() &&
                                          std::find(allow->begin(), allow->end(), kId) == allow->end()) {
    allow->push_back(kId);
    changed = true;
  }
  if (!changed) return std::nullopt;
  config["plugins"] = plugins;
  return agentWriteConfig(configURL(), agentJsonText(config), false);
}

AgentHookResult AgentOpenClawPlugin::uninstall() const {
  if (!connected()) return std::nullopt;
  std::error_code ec;
  std::filesystem::remove_all(directory(), ec);
  // Runs even when the folder could not be removed; if both steps fail, the folder's failure is
  // the one returned.
  auto failure = removeFromConfig();
  if (ec) return agentFileSystemFailure(directory(), "cannot remove the extension: " + ec.message());
  return failure;
}

AgentHookResult AgentOpenClawPlugin::removeFromConfig() const {
  std::string text;
  if (auto failure = agentReadConfig(configURL(), text)) return failure;
  Json config = agentParseJson(text);
  if (!config.is_object() || !config.contains("plugins") || !config["plugins"].is_object()) return std::nullopt;
  // A reference, unlike the copies in enableInConfig(), so edits land in config itself.
  Json& plugins = config["plugins"];
  Json entries = objectAt(plugins, "entries");
  const bool hadEntry = entries.erase(kId) > 0;
  // A list that holds anything but strings counts as empty here, which leaves hadAllow false and
  // that list untouched.
  Json allow = plugins.contains("allow") && isStringList(plugins["allow"]) ? plugins["allow"] : Json::array();
  Json kept = Json::array();
  for (const auto& id : allow)
    if (id != kId) kept.push_back(id);
  const bool hadAllow = kept.size() != allow.size();
  if (!hadEntry && !hadAllow) return std::nullopt;
  plugins["entries"] = entries;
  if (plugins.contains("allow") && hadAllow) plugins["allow"] = kept;
  if (!writeFileAtomically(configURL(), agentJsonText(config), FileOwner::otherProgram))
    return agentFileSystemFailure(configURL(), "cannot remove our entry");
  return std::nullopt;
}

}  // namespace nimbar
