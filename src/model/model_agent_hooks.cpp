/*
 * Switches the agent integrations on and off and keeps the model's published hook state in line
 * with the files on disk. Each switch writes the files, then `followInstalled` reads the state
 * back through `refreshAgentHooks` and starts or stops the hub. Codex trust is requested in a
 * background job that returns to the main queue, refreshes the state and publishes it.
 * `agentHookStatus` turns that state into the JSON the settings read.
 */
#include "model/model_agent_hooks.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/codex_app_server.h"
#include "agents/usage/status_line.h"
#include "core/language.h"
#include "core/log.h"
#include "core/preferences_entry.h"
#include "model/model_keepawake.h"
#include "model/model_services.h"
#include "model/model_services_support.h"
#include "model/nimbar_model.h"

#include <QPointer>

namespace nimbar {

using services::seams;

namespace {

AgentHooks hooksOf(const NimbarModel& model) { return AgentHooks(services::homeFolder(model)); }

// Publishing is skipped while a desktop patch is being applied and in a preview; the size callback
// runs in both cases if it is set.
void announce(NimbarModel& model) {
  if (model.sizeChanged) model.sizeChanged();
  if (!model.desktopPatching && !model.preview) publishPreferences(model.preferencesOwner());
}

// The hub runs while integrations are installed; without them the sessions
// go and the empty list is saved at once.
void followInstalled(NimbarModel& model) {
  // Must come first: the branch below relies on the `agentHooksInstalled` value this call brings
  // up to date.
  refreshAgentHooks(model);
  const auto& seam = seams(model);
  if (*model.agentHooksInstalled) {
    if (seam.runAgentHub) seam.runAgentHub(true);
    return;
  }
  if (seam.runAgentHub) seam.runAgentHub(false);
  model.setAgents({});
  if (seam.saveAgentsNow) seam.saveAgentsNow();
}

// "ours", "free" or "other" for the settings window.
std::string statusLineStatus(const std::filesystem::path& home) {
  switch (AgentStatusLine(home).state().kind) {
    case AgentStatusLine::State::Kind::ours: return "ours";
    case AgentStatusLine::State::Kind::other: return "other";
    case AgentStatusLine::State::Kind::free: break;
  }
  return "free";
}

// Blocking: whether Codex already trusts our hooks (recording it when so).
bool confirmTrust(const std::filesystem::path& home) {
  const auto binary = codexBinary(home);
  if (!binary) return false;
  bool confirmed = false;
  // The call returns its failure and writes the answer to `confirmed`, so trust needs both no
  // failure and a true answer.
  return !confirmCodexTrust(*binary, home, std::nullopt, 15, confirmed) && confirmed;
}

}  // namespace

void refreshAgentHooks(NimbarModel& model) {
  const AgentHooks hooks = hooksOf(model);
  // Upgrading comes before the reads below, so they describe the upgraded files. A failed upgrade
  // does not stop the refresh.
  if (hooks.needsUpgrade()) agentDropFailure(hooks.install());
  const auto& seam = seams(model);
  // A browser manifest alone counts as installed, even when no hook file is in place.
  const bool installed = hooks.installed() || (seam.anyBrowserManifest && seam.anyBrowserManifest());
  for (const auto& failure : hooks.unreadableFiles())
    logOnce(logHooks(), "hooks unknown|" + agentFailureText(failure),
            "hooks unknown, the agent socket keeps serving and the file is left as it is: " +
                agentFailureText(failure));
  model.agentHooksInstalled = installed;
  if (installed) model.installFreeStatusLine();
  const bool pending = installed && hooks.codexTrustPending();
  // Leaving when nothing changed keeps repeated refreshes from announcing again or starting
  // another trust check.
  if (pending == *model.agentCodexTrustPending) return;
  model.agentCodexTrustPending = pending;
  announce(model);
  if (pending) verifyCodexTrust(model);
}

void setAgentHooks(NimbarModel& model, bool on, const std::set<std::string>& skipping) {
  // The first-run demonstration's model never touches the agents' files.
  if (model.preview) return;
  const AgentHooks hooks = hooksOf(model);
  if (on) hooks.setOptedOut(skipping);
  const auto failed = on ? hooks.install() : hooks.uninstall();
  if (failed) logLine(logHooks(), "hook integrations not updated: " + agentFailureText(*failed));
  // Success stores an empty string, which removes an earlier error and makes `agentHookStatus`
  // leave the key out.
  model.agentHookError =
      failed ? L("无法更新 Agent 集成，请检查 JSON/TOML 配置是否有效、可写，以及是否存在同名自定义 pi 扩展。",
                 "Couldn't update agent integrations. Check JSON/TOML configuration, file permissions, and "
                 "conflicting custom pi extensions.")
             : std::string();
  // Runs after a failure too, because the state is read back from the files and not assumed from
  // `on`.
  followInstalled(model);
  if (on && *model.agentHooksInstalled && hooks.codexTrustPending()) authorizeCodexHooks(model);
  announce(model);
}

void setAgentHook(NimbarModel& model, const std::string& source, bool on) {
  const AgentHooks hooks = hooksOf(model);
  const auto failed = hooks.setSource(source, on);
  if (failed) logLine(logHooks(), "hook integration " + source + " not updated: " + agentFailureText(*failed));
  model.agentHookError = failed ? L("无法更新这个助手的集成，请检查它的配置文件是否有效、可写。",
                                    "Couldn't update this agent's integration. Check that its config file is "
                                    "valid and writable.")
                                : std::string();
  followInstalled(model);
  // Codex alone has a trust step; switching on another source ends with the announcement.
  if (on && source == "codex" && *model.agentHooksInstalled && hooks.codexTrustPending())
    authorizeCodexHooks(model);
  announce(model);
}

void authorizeCodexHooks(NimbarModel& model) {
  // The flag is set here and cleared on the main queue when the job reports, so a second call in
  // between returns at once.
  if (*model.agentCodexAuthorizing) return;
  model.agentCodexAuthorizing = true;
  model.agentCodexTrustFailed = false;
  announce(model);
  QPointer<NimbarModel> weak(&model);
  // Read before the job starts, since the model belongs to the main thread; the job itself works
  // on copies.
  const std::filesystem::path home = services::homeFolder(model);
  services::onQueue(model, "zarn.nimbar.codex-trust", [weak, home, toMain = services::mainQueue(model)] {
    const auto binary = codexBinary(home);
    // A missing binary becomes an ordinary trust failure, so it is logged and reported on the same
    // path as a refusal.
    const CodexTrustFailure failed = binary ? trustCodexHooks(*binary, home, std::nullopt, 15)
                                            : CodexTrustError{CodexTrustError::Kind::missingBinary, {}};
    if (failed) logLine(logHooks(), "Codex hooks not trusted: " + codexTrustFailureText(*failed));
    toMain([weak, ok = !failed] {
      if (!weak) return;
      // Both flags are settled before the refresh, which may publish them. The publish below is
      // still needed: after a failed attempt the trust is still pending, so the refresh sees no
      // change and stays silent.
      weak->agentCodexAuthorizing = false;
      weak->agentCodexTrustFailed = !ok;
      refreshAgentHooks(*weak);
      if (weak->sizeChanged) weak->sizeChanged();
      if (!weak->preview) publishPreferences(weak->preferencesOwner());
    });
  });
}

nlohmann::json agentHookStatus(const NimbarModel& model) {
  nlohmann::json status = nlohmann::json::object();
  if (model.preview) return status;
  const bool installed = *model.agentHooksInstalled;
  status["agentHooks"] = installed;
  if (!model.agentHookError->empty()) status["agentHookError"] = *model.agentHookError;
  if (!model.agentRemoteStatus->empty()) status["agentRemote"] = *model.agentRemoteStatus;
  if (model.keepAwake) status["agentManualAwake"] = keepAwakeServices(model)->coffee.has_value();
  if (!seams(model).home) return status;
  const AgentHooks hooks = hooksOf(model);
  if (installed) status["agentSources"] = hooks.connectedSources();
  auto unreadable = nlohmann::json::array();
  for (const auto& failure : hooks.unreadableFiles())
    unreadable.push_back(failure.path.string() + ": " + failure.detail);
  if (!unreadable.empty()) status["agentHookUnreadable"] = std::move(unreadable);
  // The first match wins: a running request hides an earlier failure, and a failure hides a lapsed
  // trust. Without a pending trust the key is absent.
  if (installed && *model.agentCodexTrustPending)
    status["agentCodexTrust"] = *model.agentCodexAuthorizing  ? "authorizing"
                                : *model.agentCodexTrustFailed ? "failed"
                                : hooks.codexTrustLapsed()     ? "lapsed"
                                                               : "pending";
  status["agentStatusLine"] = statusLineStatus(seams(model).home());
  return status;
}

void installAgentHookServices(NimbarModel& model) {
  auto& seam = model.agentIntake.services;
  const std::filesystem::path home = services::homeFolder(model);
  // Both seams capture the folder by value and not the model, so they can run away from the main
  // thread. A different home takes effect only after this function is called again.
  seam.patchNewDshProfiles = [home] { (void)AgentHooks(home).patchNewDshProfiles(); };
  seam.codexTrusted = [home] { return confirmTrust(home); };
}

}  // namespace nimbar
