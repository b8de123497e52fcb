/*
 * Links the first-run flow to the running panel and the agent hook installer. Methods that need
 * the panel look up the installed controller on each call and fall back to a neutral result
 * without one, so the flow can run before a panel exists. Hook changes take one of two paths:
 * through the model, whose agentHookError is then the answer, or straight through AgentHooks,
 * where a failure becomes a fixed text.
 */
#include "onboarding/panel_onboarding_host.h"

#include "agents/hooks/agent_hooks.h"
#include "core/language.h"
#include "core/log.h"
#include "model/nimbar_model.h"
#include "onboarding/permissions/permissions.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "panel/onboarding_hooks.h"
#include "model/tabs.h"
#include "model/model_agent_hooks.h"

namespace nimbar {

namespace {


// Borrowed from the controller and null without one; callers use it within the call and do not
// keep it.
NimbarModel* model() {
  NimbarController* controller = nimbarInstalledController();
  return controller ? &controller->nimbarModel() : nullptr;
}

std::string allHooksError() {
  return L("无法更新 Agent 集成，请检查 JSON/TOML 配置是否有效、可写，以及是否存在同名自定义 pi 扩展。",
           "Couldn't update agent integrations. Check JSON/TOML configuration, file permissions, and conflicting "
           "custom pi extensions.");
}

std::string oneHookError() {
  return L("无法更新这个助手的集成，请检查它的配置文件是否有效、可写。",
           "Couldn't update this agent's integration. Check that its config file is valid and writable.");
}

// The panel serves the agent socket as soon as the hooks are there.
void refreshPanelHooks() {
  if (NimbarController* controller = nimbarInstalledController()) controller->refreshAgentHooks();
}

}  // namespace

bool PanelOnboardingHost::hasPanel() { return nimbarInstalledController() != nullptr; }

// The panel is unmapped rather than faded: without a compositor a fade
// never shows.
void PanelOnboardingHost::showRealNimbar(bool shown) {
  NimbarController* controller = nimbarInstalledController();
  if (!controller) return;
  // The flag is the opposite of `shown` and is set before the visibility changes, so code that
  // runs during setVisible() already sees the new value.
  setNimbarOnboardingHidesNimbar(!shown);
  controller->panel().setVisible(shown);
}

bool PanelOnboardingHost::keepAwakePreference() {
  NimbarModel* m = model();
  // True is also the base host's answer without a panel.
  return m ? m->pref->agentKeepAwake : true;
}

void PanelOnboardingHost::setPractice(bool on) {
  if (NimbarModel* m = model()) m->onboardingPractice = on;
}

void PanelOnboardingHost::collapsePanel() {
  if (NimbarModel* m = model()) m->collapse();
}

double PanelOnboardingHost::realNimbarBottom() {
  NimbarController* controller = nimbarInstalledController();
  return controller ? controller->panel().geometry().bottom() : 0;
}

std::vector<NimbarOnboardingAgent> PanelOnboardingHost::agentList() { return nimbarOnboardingAgents(AgentHooks()); }

std::string PanelOnboardingHost::installAgentHooks(const std::set<std::string>& skipping) {
  AgentHooks hooks;
  // Runs on both paths, ahead of the install, so the skipped tools are opted out before any hook
  // is written.
  hooks.setOptedOut(skipping);
  NimbarModel* m = model();
  if (m) {
    setAgentHooks(*m, true, skipping);
    // Read straight after the call, so it holds the outcome of this run; empty means success.
    return m->agentHookError;
  }
  // install() returns a value that converts to true on failure, hence no negation.
  const bool failed = static_cast<bool>(hooks.install());
  refreshPanelHooks();
  return failed ? allHooksError() : std::string();
}

// Through the model with a panel: it starts Codex's trust job, runs or stops
// the hub with the hooks, and tells the host.
std::string PanelOnboardingHost::setAgentHook(const std::string& id, bool on) {
  if (NimbarModel* m = model()) {
    // The qualifier is needed: inside this class the plain name finds the member function, which
    // hides the free one.
    nimbar::setAgentHook(*m, id, on);
    return m->agentHookError;
  }
  const bool failed = static_cast<bool>(AgentHooks().setSource(id, on));
  if (failed) logLine(logOnboarding(), "first run: hooks of " + id + (on ? " not installed" : " not removed"));
  refreshPanelHooks();
  return failed ? oneHookError() : std::string();
}

void PanelOnboardingHost::setKeepAwakePreference(bool on) {
  NimbarModel* m = model();
  if (!m) return;
  // Changes a copy and assigns it back as a whole, so the update goes through the assignment of
  // m->pref and the other preferences keep their values.
  NimbarPreferences pref = m->pref;
  pref.agentKeepAwake = on;
  m->pref = pref;
}

std::vector<AgentSession> PanelOnboardingHost::sessions() {
  std::vector<AgentSession> out;
  // The list follows the order of m->agents(), which decides between sessions updated at the same
  // moment when the first one is picked.
  if (NimbarModel* m = model())
    for (const auto& [id, session] : m->agents()) out.push_back(session);
  return out;
}

void PanelOnboardingHost::revealAgents() {
  NimbarModel* m = model();
  if (!m) return;
  // The tab is switched before the panel opens, so it opens on the agents.
  m->switchTab(nimbarAgentsTab);
  m->revealFromCompact(true);
}

bool PanelOnboardingHost::accessTrusted() {
  // permissionUnknown passes as well, so a system without a status to query does not hold up the
  // flow.
  return permissionStatus(PermissionKind::accessibility) != permissionNotAsked;
}

}  // namespace nimbar
