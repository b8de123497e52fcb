/*
 * Puts a panel model and a home folder into chosen agent set-up states. Each step changes the
 * files under the home and the matching model fields together, so that the two agree. The
 * constructor first points the model's services at that home; connecting, disconnecting, trust and
 * the status line can then be set one by one.
 */
#include "agent_status_scene.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/plugin_installer.h"
#include "agents/usage/status_line.h"
#include "model/nimbar_model.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

namespace nimbar::test {

AgentStatusScene::AgentStatusScene(NimbarModel& model, std::filesystem::path home)
    : model_(model), home_(std::move(home)) {
  // Captures a copy of the path, so the callback does not depend on this object. It copies the
  // member because the parameter has already been moved from.
  model_.agentIntake.services.home = [home = home_] { return home.string(); };
  model_.agentUsageLinks.home = home_;
  // Removing the integrations also gives the status line back.
  agentHookServices().uninstallStatusLine = [](const std::filesystem::path& at) {
    return AgentStatusLine(at).uninstall();
  };
}

void AgentStatusScene::connect(const std::vector<std::string>& tools) const {
  // The tool "codex" gets the folder ".codex", made before the installer runs.
  for (const auto& tool : tools) std::filesystem::create_directories(home_ / ("." + tool));
  const AgentHooks hooks(home_);
  hooks.setOptedOut({});
  (void)hooks.install();
  model_.agentHooksInstalled = hooks.installed();
}

void AgentStatusScene::disconnect() const {
  (void)AgentHooks(home_).uninstall();
  for (const char* tool : {".claude", ".codex", ".gemini"}) std::filesystem::remove_all(home_ / tool);
  model_.agentHooksInstalled = false;
  trust("");
  model_.agentHookError = "";
}

// An empty state clears all three flags and any other text means pending. "failed", for example,
// gives pending and failed but not authorizing, and removes the trust file; only "lapsed" leaves a
// file there.
void AgentStatusScene::trust(const std::string& state) const {
  model_.agentCodexTrustPending = !state.empty();
  model_.agentCodexAuthorizing = state == "authorizing";
  model_.agentCodexTrustFailed = state == "failed";
  const auto trusted = AgentHooks(home_).codexTrustedURL();
  if (state == "lapsed")
    writeText(trusted, "{}");
  else
    std::filesystem::remove(trusted);
}

// Rewrites only the status line entry and keeps the other settings. "other" puts in a foreign
// command, any other kind removes the entry, and a missing file starts as an empty object.
void AgentStatusScene::statusLine(const std::string& kind) const {
  const auto file = AgentStatusLine(home_).settingsURL();
  nlohmann::json settings = std::filesystem::exists(file) ? nlohmann::json::parse(readText(file)) : nlohmann::json::object();
  if (kind == "other")
    settings["statusLine"] = {{"type", "command"}, {"command", "mine"}};
  else
    settings.erase("statusLine");
  writeText(file, settings.dump(2));
}

}  // namespace nimbar::test
