/*
 * Installs generated script files into the folders of OpenCode, pi and the catalog's tools, and
 * checks or removes them there. `AgentOpenCodePlugin` picks its text at each call and treats
 * whatever sits at its path as its own. `AgentScriptPlugin` carries a fixed text and a prefix, and
 * `connected` decides by that prefix whether the file may be replaced or deleted. Both write
 * through `agentWriteGenerated`.
 */
#include "agents/hooks/script_plugins.h"

#include "agents/hooks/config_file.h"
#include "agents/hooks/plugin_texts.h"
#include "core/files.h"

namespace nimbar {

AgentHookResult agentWriteGenerated(const std::filesystem::path& url, std::string_view text) {
  std::error_code ec;
  // With an error_code this does not throw on file system errors, and a folder that already exists
  // is not an error.
  std::filesystem::create_directories(url.parent_path(), ec);
  if (ec) return agentFileSystemFailure(url.parent_path(), ec.message());
  if (!writeFileAtomically(url, text, FileOwner::otherProgram, 0644)) return agentFileSystemFailure(url, "cannot write the file");
  return std::nullopt;
}

bool AgentOpenCodePlugin::modern() const {
  // The file's presence selects the text, so when it appears or disappears an installed plug-in
  // stops being `current` until it is installed again.
  return pathPresence(configHome() / "service.json") == PathPresence::present;
}

std::string AgentOpenCodePlugin::source() const {
  return std::string(modern() ? agentOpenCode2PluginSource : agentOpenCodePluginSource);
}

bool AgentOpenCodePlugin::available() const { return agentDirExists(configHome()); }
// Presence alone counts here; the content is not looked at, unlike in
// `AgentScriptPlugin::connected`.
bool AgentOpenCodePlugin::connected() const { return pathPresence(url()) == PathPresence::present; }
bool AgentOpenCodePlugin::current() const { return agentReadTextOrEmpty(url()) == source(); }
AgentHookResult AgentOpenCodePlugin::install() const { return agentWriteGenerated(url(), source()); }
AgentHookResult AgentOpenCodePlugin::uninstall() const {
  if (!agentRemoveFile(url())) return agentFileSystemFailure(url(), "cannot remove the plug-in");
  return std::nullopt;
}

AgentScriptPlugin::AgentScriptPlugin(std::filesystem::path home, std::string base, std::string file,
                                     std::string source, std::string prefix, bool uninstallFailurePassedOn)
    : home_(std::move(home)),
      base_(std::move(base)),
      file_(std::move(file)),
      source_(std::move(source)),
      prefix_(std::move(prefix)),
      uninstallFailurePassedOn_(uninstallFailurePassedOn) {}

AgentScriptPlugin AgentScriptPlugin::piExtension(const std::filesystem::path& home) {
  AgentScriptPlugin plugin(home, ".pi/agent", "extensions/zarn-nimbar.js",
                           std::string(agentPiExtensionSource), "// Zarn Nimbar extension", true);
  plugin.pi_ = true;
  return plugin;
}

AgentScriptPlugin AgentScriptPlugin::catalog(const std::filesystem::path& home, const std::string& key) {
  struct Place {
    const char* key;
    const char* base;
    const char* file;
  };
  static const Place places[] = {{"mimo", ".config/mimocode", "plugins/zarn-nimbar.js"},
                                 {"omp", ".omp/agent", "extensions/zarn-nimbar.ts"},
                                 {"gajae", ".gjc/agent", "extensions/zarn-nimbar.ts"},
                                 {"amp", ".config/amp", "plugins/zarn-nimbar.ts"}};
  for (const auto& place : places)
    if (key == place.key) return {home, place.base, place.file, agentScriptPluginSource(key)};
  // An unknown key gets an empty source, which is what makes `available` false and `install` fail
  // as `notAvailable`.
  return {home, "", "", ""};
}

// pi counts as present when anything is at ~/.pi/agent; the others need
// their folder.
bool AgentScriptPlugin::available() const {
  if (source_.empty()) return false;
  return pi_ ? pathPresence(directory()) == PathPresence::present : agentDirExists(directory());
}

// Only the first words have to match, so a file with a different body still counts as ours and can
// be replaced; `current` compares the whole text.
bool AgentScriptPlugin::connected() const { return agentReadTextOrEmpty(url()).starts_with(prefix_); }
bool AgentScriptPlugin::current() const { return agentReadTextOrEmpty(url()) == source_; }

AgentHookResult AgentScriptPlugin::install() const {
  if (source_.empty()) return AgentHookFailure{AgentHookFailure::Kind::notAvailable, url(), "unknown plug-in"};
  // Anything other than a definite `missing` counts as occupied, so a path whose state cannot be
  // determined is refused too unless its text reads back with our prefix.
  if (pathPresence(url()) != PathPresence::missing && !connected())
    return agentUnreadable(url(), "a file of this name that is not ours");
  return agentWriteGenerated(url(), source_);
}

AgentHookResult AgentScriptPlugin::uninstall() const {
  // An absent file and a foreign one both end here as success, with nothing deleted.
  if (!connected()) return std::nullopt;
  // The removal is tried in either case; the flag decides only whether its failure is reported.
  if (!agentRemoveFile(url()) && uninstallFailurePassedOn_)
    return agentFileSystemFailure(url(), "cannot remove the file");
  return std::nullopt;
}

}  // namespace nimbar
