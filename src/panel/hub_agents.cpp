#include "panel/hub_agents.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_hub.h"
#include "agents/record/agent_sessions_home.h"
#include "agents/hub/agent_prune.h"
#include "agents/hub/agent_store.h"
#include "agents/hub/reply_channel.h"
#include "core/serial_queue.h"
#include "agents/sources/browser_manifests.h"
#include "agents/sources/session/browser_chats.h"
#include "agents/usage/status_line.h"
#include "agents/usage/usage_workers.h"
#include "core/log.h"
#include "model/model_agent_hooks.h"
#include "model/model_agent_remotes.h"
#include "model/model_keepawake.h"
#include "model/model_services.h"
#include "model/model_sources.h"
#include "model/nimbar_model.h"
#include "panel/companion_sessions_link.h"
#include "panel/terminal_sources_link.h"
#include "panel/agent_terminal_link.h"

#include <QPointer>
#include <QTimer>

namespace nimbar {

namespace {

// The usage intake's links: the fetch and the scan on their own queues.
void wireUsage(NimbarModel& model, const std::filesystem::path& home, AgentClaudeFetcher& fetcher,
               AgentCodexScanner& scanner) {
  auto& links = model.agentUsageLinks;
  links.home = home;
  links.fetchClaude = [&fetcher](const std::filesystem::path& at, bool renew, std::function<void()> renewing,
                                 std::function<void(AgentClaudeUsageResult)> done) {
    fetcher.fetch(at, renew, std::move(renewing), std::move(done));
  };
  links.scanCodex = [&scanner](const std::filesystem::path& at, AgentDate now,
                               std::function<void(std::optional<AgentQuota>)> done) {
    scanner.scan(at, now, std::move(done));
  };
}

// Saves the model's sessions. A sessions file that could not be opened at
// start is read first: its sessions join those that arrived since (the
// live one wins an id both hold); while it still cannot be opened, nothing
// is written over it.
void saveSessionsOf(NimbarModel& model, const std::filesystem::path& home) {
  const auto url = agentSessionsURL(home);
  if (model.agentServices.sessionsUnread) {
    auto stored = loadAgentSessions(url, agentNow(), static_cast<int>(model.pref->agentIdleCleanup));
    if (!stored) return;
    model.agentServices.sessionsUnread = false;
    for (const auto& [id, session] : model.agents()) stored->insert_or_assign(id, session);
    model.setAgents(std::move(*stored));
    for (const auto& [id, session] : model.agents()) refreshAgentTitle(model, session);
  }
  saveAgentSessions(model.agents(), url);
}

}  // namespace

NimbarHubAgents::NimbarHubAgents(std::filesystem::path home)
    : home_(std::move(home)),
      queue_(agentSharedQueue("zarn.nimbar.agents")),
      hub_(AgentHub::create(home_, queue_)),
      claudeFetcher_(std::make_unique<AgentClaudeFetcher>()),
      codexScanner_(std::make_unique<AgentCodexScanner>()),
      terminal_(std::make_unique<AgentTerminalLink>(home_)) {
  setAgentSessionsHome(home_);
  installBrowserChats();
  linkTerminalToSources(home_);
  linkCompanionSessions(home_);
  agentHookServices().uninstallStatusLine = [](const std::filesystem::path& at) {
    return AgentStatusLine(at).uninstall();
  };
}

// The hub stops listening as it goes (its teardown waits for its queue).
// Work still queued for it (a stop asked at quit, behind a flood of
// connections) holds it: that work runs to its end here, so the hub is gone
// and its queue's thread joined before the application object goes.
NimbarHubAgents::~NimbarHubAgents() {
  hub_->onEvent = nullptr;
  hub_->onRequest = nullptr;
  hub_->onStatusLine = nullptr;
  hub_.reset();
  queue_->sync([] {});
}

void NimbarHubAgents::wire(NimbarModel& model) {
  QPointer<NimbarModel> weak(&model);
  hub_->onEvent = [weak](AgentHub::Envelope envelope) {
    if (weak) weak->receiveAgentEvent(std::move(envelope));
  };
  // Held connections wait in the model for the user's answer. Without a
  // model nobody can answer: the connection closes with no data, so the
  // agent falls back to its own prompt instead of waiting.
  hub_->onRequest = [weak](AgentHub::Envelope envelope, std::shared_ptr<AgentReplyChannel> channel) {
    if (weak)
      weak->receiveAgentRequest(std::move(envelope), std::move(channel));
    else if (channel)
      channel->reply(std::nullopt);
  };
  hub_->onStatusLine = [weak](const AgentHub::Envelope& envelope) {
    if (weak) weak->receiveStatusLine(envelope);
  };
  wireUsage(model, home_, *claudeFetcher_, *codexScanner_);
  hub_->setDangerGuard(model.pref->agentDangerGuard);
  auto& seams = model.agentIntake.services;
  std::weak_ptr<AgentHub> hub = hub_;
  seams.home = [home = home_] { return home.string(); };
  seams.runAgentHub = [hub](bool on) {
    if (auto h = hub.lock()) on ? h->start() : h->stop();
  };
  installAgentHookServices(model);
  installAgentRemoteServices(model, {std::string(), hub_->socketPath()});
  // Asked, not awaited: the hub's queue may be busy reading a large event.
  seams.ensureListening = [hub] {
    if (auto h = hub.lock(); h && h->listening()) h->ensureListening();
  };
  seams.saveAgentsNow = [home = home_, weak] {
    if (weak) saveSessionsOf(*weak, home);
  };
  seams.anyBrowserManifest = [home = home_] { return BrowserBridgeInstaller(home).anyManifest(); };
  linkTerminalToModel(model);
  connectKeepAwakeServices(model);
  connectSourceServices(model);
  terminal_->wire(model);
}

bool NimbarHubAgents::refreshHooks(NimbarModel& model) {
  refreshAgentHooks(model);
  return *model.agentHooksInstalled;
}

void NimbarHubAgents::loadSessions(NimbarModel& model) {
  auto stored = loadAgentSessions(agentSessionsURL(home_), agentNow(), static_cast<int>(model.pref->agentIdleCleanup));
  model.agentServices.sessionsUnread = !stored;
  model.setAgents(stored ? std::move(*stored) : AgentSessionTable{});
  for (const auto& [id, session] : model.agents()) refreshAgentTitle(model, session);
}

void NimbarHubAgents::startHub() { hub_->start(); }

void NimbarHubAgents::startServices(NimbarModel& model) { startAgentServices(model); }

// Starts the hub once hooks are installed (also when they were installed
// after launch), then the agent upkeep: trust, profiles, the socket and
// pruning.
void NimbarHubAgents::prune(NimbarModel& model) {
  if (refreshHooks(model) && !hub_->listening()) hub_->start();
  pruneAgents(model);
}

void NimbarHubAgents::sessionsChanged(NimbarModel& model) { model.publishAgentState(); }

void NimbarHubAgents::saveSessions(NimbarModel& model) { saveSessionsOf(model, home_); }

// Closes every held connection without data: the agent falls back to its
// own prompt instead of waiting for an answer that will not come.
void NimbarHubAgents::closePendingRequests(NimbarModel& model) {
  for (const auto& request : *model.agentRequests)
    if (request && request->channel) request->channel->reply(std::nullopt);
}

void NimbarHubAgents::stopServices(NimbarModel& model) {
  stopAgentServices(model);
  model.flushAgentBook();
  // The fetch and the scan end with this backend.
  model.agentUsageLinks.fetchClaude = nullptr;
  model.agentUsageLinks.scanCodex = nullptr;
}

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
  auto it = model.agents().find(id);
  if (it == model.agents().end()) return;
  terminal_->activateAgentTerminal(model, it->second);
}

void NimbarHubAgents::activateOffNimbarAgent(NimbarModel&, const std::string& id) {
  terminal_->activateOffNimbarAgent(id);
}

}  // namespace nimbar
