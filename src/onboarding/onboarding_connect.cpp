// The connect step's agent list and the first-session check.
#include "core/log.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/onboarding_host.h"

#include <algorithm>

namespace nimbar {

namespace {

constexpr double previewConnectSeconds = 0.7;
constexpr double previewFirstSeconds = 6.0;
constexpr double firstSessionSlack = 2.0;
constexpr double doneCueVolume = 0.28;

}  // namespace

void NimbarOnboarding::setAgents(std::vector<NimbarOnboardingAgent> agents) {
  // The comparison covers id, name and connected, so a refresh that finds nothing new costs no
  // relayout.
  if (agents == agents_) return;
  agents_ = std::move(agents);
  host_->relayout();
}

void NimbarOnboarding::setConnecting(bool on) {
  connecting_ = on;
  host_->relayout();
  announce();
}

void NimbarOnboarding::setConnectError(std::string text) {
  if (text == connectError_) return;
  connectError_ = std::move(text);
  host_->relayout();
}

void NimbarOnboarding::refreshAgents() {
  setAgents(preview_ ? previewAgents_ : host_->agentList());
  // Only ever set here, never cleared: disconnecting the last tool later does not bring the
  // ticking phase back.
  if (hooksConnected()) connectedOnce_ = true;
  announce();
}

bool NimbarOnboarding::hooksConnected() const {
  return std::any_of(agents_.begin(), agents_.end(), [](const auto& a) { return a.connected; });
}

std::vector<NimbarOnboardingAgent> NimbarOnboarding::selectedPending() const {
  std::vector<NimbarOnboardingAgent> out;
  for (const auto& agent : agents_)
    if (!agent.connected && !skipped_.count(agent.id)) out.push_back(agent);
  return out;
}

NimbarOnboardingAgentState NimbarOnboarding::agentState(const NimbarOnboardingAgent& agent) const {
  if (agent.connected) return NimbarOnboardingAgentState::connected;
  // After the first connect there is nothing left to tick, so an unconnected tool shows as off
  // even when it is not in skipped_.
  if (skipped_.count(agent.id) || connectedOnce_) return NimbarOnboardingAgentState::off;
  return NimbarOnboardingAgentState::selected;
}

// Before the first connect a click only flips the tick, kept as membership in skipped_. Afterwards
// it installs or removes that one integration at once.
void NimbarOnboarding::toggle(const NimbarOnboardingAgent& agent) {
  if (connecting_) return;
  if (!connectedOnce_) {
    if (!skipped_.erase(agent.id)) skipped_.insert(agent.id);
    announce();
    return;
  }
  // Keeps skipped_ in step with the click, since a later connect run installs whatever is not in
  // it.
  if (agent.connected) skipped_.insert(agent.id);
  else skipped_.erase(agent.id);
  if (preview_) {
    for (auto& a : previewAgents_)
      if (a.id == agent.id) a.connected = !agent.connected;
  } else {
    setConnectError(host_->hasPanel() ? host_->setAgentHook(agent.id, !agent.connected) : std::string());
  }
  // Comes last because it may replace agents_, and `agent` may be a reference into that list.
  // Reading the state again also shows the true mark after a failed change.
  refreshAgents();
}

void NimbarOnboarding::connect() {
  if (connecting_) return;
  setConnectError({});
  if (!preview_ && !host_->hasPanel()) return;
  setConnecting(true);
  // The run may fire after this object is gone; the expired token then stops it before `this` is
  // touched.
  std::weak_ptr<bool> alive = alive_;
  connectRun_ = clock_.after(preview_ ? previewConnectSeconds : 0.0, [this, alive] {
    if (!alive.expired()) runConnect();
  });
}

void NimbarOnboarding::runConnect() {
  if (preview_) {
    for (auto& a : previewAgents_)
      if (!skipped_.count(a.id)) a.connected = true;
  } else {
    const std::string error = host_->installAgentHooks(skipped_);
    if (!error.empty()) logLine(logOnboarding(), "first run: agent hooks not installed: " + error);
    setConnectError(error);
  }
  // Set after a failed install too, so clicks act on single tools from here on and the user can
  // retry them one by one.
  connectedOnce_ = true;
  setConnecting(false);
  refreshAgents();
}

void NimbarOnboarding::setKeepAwake(bool on) {
  keepAwake_ = on;
  // Preview changes only the flow's own switch, never the stored preference.
  if (!preview_ && host_->hasPanel()) host_->setKeepAwakePreference(on);
  announce();
}

void NimbarOnboarding::checkFirstSession() {
  std::optional<AgentSession> found;
  if (preview_) {
    if (secondsInFirst() > previewFirstSeconds) found = nimbarOnboardingPreviewSession(clock_.nowMs() / 1000.0);
  } else {
    // The slack lets in a session started just before the step: at 1000 s, with 10 s in the step,
    // `since` is 988.
    const double since = clock_.nowMs() / 1000.0 - secondsInFirst() - firstSessionSlack;
    found = nimbarOnboardingFirstSession(host_->sessions(), since);
  }
  if (!found) return;
  setFirstSession(*found);
  host_->playCue("done", doneCueVolume);
  // Preview stops after the cue; so does a flow without a panel, and nimbarRevealed_ stays as it
  // was.
  if (preview_ || !host_->hasPanel()) return;
  host_->revealAgents();
  nimbarRevealed_ = true;
}

}  // namespace nimbar
