/*
 * Writes the plug-in's two files and then turns it on through the tool's own command, which runs
 * as a background job. Its state is read back from disk: the start of the module shows that the
 * folder is ours, the text of config.yaml that the switch is on. Since the job ends later,
 * current() may still be false right after a successful install().
 */
#include "agents/hooks/hermes_plugin.h"

#include "agents/hooks/agent_run.h"
#include "agents/hooks/config_file.h"
#include "agents/hooks/plugin_texts.h"
#include "agents/hooks/script_plugins.h"

namespace nimbar {

namespace {

// The job holds copies of `home` and `verb` because it may outlive this call. Switching on and off
// use different keys, "hermes-enable" and "hermes-disable".
void switchPlugin(const std::filesystem::path& home, bool on) {
  const std::string verb = on ? "enable" : "disable";
  agentRunOnce("hermes-" + verb, [home, verb] { agentRun({"hermes", "plugins", verb, "zarn-nimbar"}, home, 10); });
}

}  // namespace

bool AgentHermesPlugin::available() const { return agentDirExists(hermesHome()); }

bool AgentHermesPlugin::connected() const {
  return agentReadTextOrEmpty(directory() / "__init__.py").starts_with("# Zarn Nimbar");
}

bool AgentHermesPlugin::enabled() const {
  return agentReadTextOrEmpty(configURL()).find("- zarn-nimbar") != std::string::npos;
}

bool AgentHermesPlugin::current() const {
  return agentReadTextOrEmpty(directory() / "__init__.py") == agentHermesPluginSource &&
         agentReadTextOrEmpty(directory() / "plugin.yaml") == agentHermesManifest && enabled();
}

AgentHookResult AgentHermesPlugin::install() const {
  // The manifest goes first, so a failure here leaves no new module for connected() to find.
  if (auto failure = agentWriteGenerated(directory() / "plugin.yaml", agentHermesManifest)) return failure;
  if (auto failure = agentWriteGenerated(directory() / "__init__.py", agentHermesPluginSource)) return failure;
  if (!enabled()) switchPlugin(home_, true);
  return std::nullopt;
}

AgentHookResult AgentHermesPlugin::uninstall() const {
  if (enabled()) switchPlugin(home_, false);
  // A folder whose module lacks our first line is left alone.
  if (connected()) {
    std::error_code ec;
    std::filesystem::remove_all(directory(), ec);
  }
  return std::nullopt;
}

}  // namespace nimbar
