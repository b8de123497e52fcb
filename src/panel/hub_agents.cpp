#include "panel/hub_agents.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_hub.h"
#include "agents/hub/agent_sessions_home.h"
#include "agents/hub/agent_prune.h"
#include "agents/hub/agent_store.h"
#include "agents/hub/reply_channel.h"
#include "core/log.h"
#include "model/nimbar_model.h"

#include <QPointer>

namespace nimbar {

NimbarHubAgents::NimbarHubAgents(std::filesystem::path home)
    : home_(std::move(home)), hub_(AgentHub::create(home_)) {
  setAgentSessionsHome(home_);
}

NimbarHubAgents::~NimbarHubAgents() {
  hub_->onEvent = nullptr;
  hub_->onRequest = nullptr;
  hub_->onStatusLine = nullptr;
  hub_->stop();
}

void NimbarHubAgents::wire(NimbarModel& model) {
  QPointer<NimbarModel> weak(&model);
  hub_->onEvent = [weak](const AgentHub::Envelope& envelope) {
    if (weak) weak->receiveAgentEvent(envelope);
  };
  // Held connections wait in the model for the user's answer. Without a
  // model nobody can answer: the connection closes with no data, so the
  // agent falls back to its own prompt instead of waiting.
  hub_->onRequest = [weak](const AgentHub::Envelope& envelope, std::shared_ptr<AgentReplyChannel> channel) {
    if (weak)
      weak->receiveAgentRequest(envelope, std::move(channel));
    else if (channel)
      channel->reply(std::nullopt);
  };
  hub_->onStatusLine = [](const AgentHub::Envelope&) {};
  hub_->setDangerGuard(model.pref->agentDangerGuard);
}

bool NimbarHubAgents::refreshHooks(NimbarModel& model) {
  const bool installed = AgentHooks(home_).installed();
  model.agentHooksInstalled = installed;
  return installed;
}

void NimbarHubAgents::loadSessions(NimbarModel& model) {
  model.setAgents(loadAgentSessions(agentSessionsURL(home_), agentNow(),
                                    static_cast<int>(model.pref->agentIdleCleanup)));
}

void NimbarHubAgents::startHub() { hub_->start(); }

void NimbarHubAgents::startServices(NimbarModel&) {}

// Keeps the hub listening once hooks are installed (also when they were
// installed after launch) and prunes the session table.
void NimbarHubAgents::prune(NimbarModel& model) {
  if (refreshHooks(model)) {
    if (!hub_->listening()) {
      hub_->start();
    } else {
      hub_->ensureListening();
    }
  }
  auto pruned = pruneAgentSessions(model.agents(), agentNow(), static_cast<int>(model.pref->agentIdleCleanup));
  if (pruned != model.agents()) model.setAgents(std::move(pruned));
}

void NimbarHubAgents::sessionsChanged(NimbarModel& model) { model.publishAgentState(); }

void NimbarHubAgents::saveSessions(NimbarModel& model) {
  saveAgentSessions(model.agents(), agentSessionsURL(home_));
}

// Closes every held connection without data: the agent falls back to its
// own prompt instead of waiting for an answer that will not come.
void NimbarHubAgents::closePendingRequests(NimbarModel& model) {
  for (const auto& request : *model.agentRequests)
    if (request && request->channel) request->channel->reply(std::nullopt);
}

void NimbarHubAgents::stopServices(NimbarModel&) {}

void NimbarHubAgents::stopHub() { hub_->stop(); }

void NimbarHubAgents::setDangerGuard(bool on) { hub_->setDangerGuard(on); }

std::optional<bool> NimbarHubAgents::sessionIsRemote(NimbarModel& model, const std::string& id) {
  auto it = model.agents().find(id);
  if (it == model.agents().end()) return std::nullopt;
  return it->second.host.has_value();
}

void NimbarHubAgents::openAgentDetail(NimbarModel& model, const std::string& id) {
  model.agentDetail = id;
}

void NimbarHubAgents::activateAgentTerminal(NimbarModel& model, const std::string& id) {
  // Jumping into a terminal is not available yet: show the session instead.
  model.agentDetail = id;
  model.switchTab(4);
  model.reveal(true);
}

void NimbarHubAgents::activateOffNimbarAgent(NimbarModel&, const std::string& id) {
  logLine(logPanel(), "open agent: no session " + id + " here, and no terminal jump yet");
}

}  // namespace nimbar
