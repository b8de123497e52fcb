/*
 * Maps plug-in keys to installer objects and holds the shared set of services through which they
 * are reached. A caller asks `AgentHookServices::installer` for a key; it tries the `plugin`
 * function and falls back to an installer that reports itself unavailable, so callers need no null
 * check. `agentHookServices` builds one process-wide set on first use, with `agentBuiltInPlugin`
 * as its `plugin` function, and hands it out by mutable reference.
 */
#include "agents/hooks/plugin_installer.h"

#include "agents/hooks/dsh_plugin.h"
#include "agents/hooks/editor_extension.h"
#include "agents/hooks/hermes_plugin.h"
#include "agents/hooks/kiro_hooks.h"
#include "agents/hooks/openclaw_plugin.h"
#include "agents/hooks/script_plugins.h"

namespace nimbar {

namespace {

// Stands for a plug-in installer this build does not have.
class UnavailablePlugin final : public AgentPluginInstaller {
 public:
  UnavailablePlugin(std::string key, std::filesystem::path home)
      : key_(std::move(key)), home_(std::move(home)) {}
  bool available() const override { return false; }
  bool connected() const override { return false; }
  bool current() const override { return false; }
  AgentHookResult install() const override {
    return AgentHookFailure{AgentHookFailure::Kind::notAvailable, home_,
                            "no installer for " + key_ + " in this build"};
  }
  // Reports success: nothing can have been installed through this object, so there is nothing to
  // remove.
  AgentHookResult uninstall() const override { return std::nullopt; }

 private:
  std::string key_;
  std::filesystem::path home_;
};

}  // namespace

std::unique_ptr<AgentPluginInstaller> AgentHookServices::installer(
    const std::string& key, const std::filesystem::path& home) const {
  // Calling an empty std::function throws, so it is tested first; a null result is then handled
  // the same way as an empty function.
  if (plugin)
    if (auto made = plugin(key, home)) return made;
  return std::make_unique<UnavailablePlugin>(key, home);
}

std::unique_ptr<AgentPluginInstaller> agentBuiltInPlugin(const std::string& key,
                                                         const std::filesystem::path& home) {
  if (key == "opencode") return std::make_unique<AgentOpenCodePlugin>(home);
  if (key == "pi") return std::make_unique<AgentScriptPlugin>(AgentScriptPlugin::piExtension(home));
  // These keys need a row in the table of `AgentScriptPlugin::catalog` as well; without one the
  // installer made here has an empty text and stays unavailable.
  if (key == "mimo" || key == "omp" || key == "gajae" || key == "amp")
    return std::make_unique<AgentScriptPlugin>(AgentScriptPlugin::catalog(home, key));
  if (key == "kiro") return std::make_unique<AgentKiroHooks>(home / ".kiro/hooks/zarn-nimbar.json");
  if (key == "hermes") return std::make_unique<AgentHermesPlugin>(home);
  if (key == "openclaw") return std::make_unique<AgentOpenClawPlugin>(home);
  if (key == "dsh") return std::make_unique<AgentDshPlugin>(home);
  return nullptr;
}

AgentHookServices& agentHookServices() {
  // The lambda runs once, even when the first calls are concurrent. Later writes through the
  // returned reference take no lock, so they belong before other threads read it.
  static AgentHookServices services = [] {
    AgentHookServices made;
    made.plugin = agentBuiltInPlugin;
    made.installEditorExtension = [](const std::filesystem::path& home) { AgentEditorExtension(home).install(); };
    made.uninstallEditorExtension = [](const std::filesystem::path& home) {
      AgentEditorExtension(home).uninstall();
    };
    return made;
  }();
  return services;
}

}  // namespace nimbar
