#include "model/model_services.h"

#include "agents/hub/agent_liveness.h"
#include "agents/hub/agent_prune.h"
#include "agents/list/agent_session_places.h"
#include "core/log.h"
#include "model/model_services_support.h"
#include "model/tabs.h"

#include <algorithm>
#include <filesystem>

namespace nimbar {

using namespace services;

namespace {

constexpr double kKeepAwakeTick = 15;
constexpr double kServicesTick = 60;
constexpr double kTranscriptTick = 2;
constexpr double kBookSaveDelay = 2;

void arm(NimbarModel& model, std::shared_ptr<AgentRepeatingTimer> timer, double seconds,
         std::function<void(NimbarModel&)> tick) {
  QPointer<NimbarModel> weak(&model);
  model.scheduler().after(seconds, [weak, timer, seconds, tick] {
    if (timer->stopped || !weak) return;
    arm(*weak, timer, seconds, tick);
    tick(*weak);
  });
}

std::shared_ptr<AgentRepeatingTimer> every(NimbarModel& model, std::shared_ptr<AgentRepeatingTimer>& slot,
                                           double seconds, std::function<void(NimbarModel&)> tick) {
  if (slot) slot->stopped = true;
  slot = std::make_shared<AgentRepeatingTimer>();
  arm(model, slot, seconds, std::move(tick));
  return slot;
}

void saveBookNow(NimbarModel& model) {
  auto& run = runtime(model);
  run.bookSavePending = false;
  if (run.bookSave) run.bookSave->cancel();
  if (seams(model).saveBook) seams(model).saveBook(now(model));
}

}  // namespace

void startAgentServices(NimbarModel& model) {
  if (model.preview) return;
  auto& s = model.agentServices;
  const auto& seam = seams(model);
  if (!s.bookLoaded) {
    if (seam.loadBook) seam.loadBook();
    s.bookLoaded = true;
  }
  if (seam.refreshUsage) seam.refreshUsage(now(model));
  if (seam.startKeepAwake) seam.startKeepAwake(now(model));
  auto& run = runtime(model);
  every(model, run.coffeeTimer, kKeepAwakeTick, [](NimbarModel& m) {
    if (seams(m).updateKeepAwake) seams(m).updateKeepAwake(now(m));
  });
  every(model, run.timer, kServicesTick, [](NimbarModel& m) { agentServicesTick(m); });
  if (seam.syncAgentTunnels) seam.syncAgentTunnels();
  every(model, run.transcriptTimer, kTranscriptTick, [](NimbarModel& m) { watchAgentTranscripts(m); });
}

void agentServicesTick(NimbarModel& model) {
  const auto& seam = seams(model);
  if (seam.refreshUsage) seam.refreshUsage(now(model));
  if (seam.updateKeepAwake) seam.updateKeepAwake(now(model));
  writeDailySummaryIfDue(model, now(model), false);
  if (seam.syncAgentTunnels) seam.syncAgentTunnels();
  if (seam.publishUsage) seam.publishUsage(now(model));
}

void stopAgentServices(NimbarModel& model) {
  const auto& seam = seams(model);
  if (seam.stopKeepAwake) seam.stopKeepAwake();
  auto& run = runtime(model);
  for (auto* timer : {&run.timer, &run.coffeeTimer, &run.transcriptTimer}) {
    if (*timer) (*timer)->stopped = true;
    timer->reset();
  }
  if (seam.stopAgentTunnels) seam.stopAgentTunnels();
  if (run.bookSavePending) saveBookNow(model);
}

void agentBookChanged(NimbarModel& model) {
  auto& run = runtime(model);
  if (run.bookSave) run.bookSave->cancel();
  run.bookSavePending = true;
  QPointer<NimbarModel> weak(&model);
  run.bookSave = model.scheduler().after(kBookSaveDelay, [weak] {
    if (weak) saveBookNow(*weak);
  });
}

void setAgentFileWatch(NimbarModel& model, std::unique_ptr<AgentFileWatch> watch) {
  auto& run = runtime(model);
  run.watch = std::move(watch);
  run.fileTimes.clear();
}

// ---- Pruning ----

void pruneAgents(NimbarModel& model) {
  const auto& seam = seams(model);
  if (*model.agentCodexTrustPending && seam.refreshAgentHooks) seam.refreshAgentHooks();
  if (*model.agentHooksInstalled && !model.preview && seam.patchNewDshProfiles) seam.patchNewDshProfiles();
  if (*model.agentHooksInstalled && seam.ensureListening) seam.ensureListening();
  pruneDeletedAgents(model);
  emit model.modelChanged();
}

namespace {

struct PruneFindings {
  std::vector<AgentSession> deleted;
  std::set<std::string> closedTerminals;
};

// Blocking: the databases, the desktop app's live set, transcripts and the
// process table, once for all sessions.
PruneFindings pruneFindings(const std::vector<AgentSession>& snapshot, const std::string& home,
                            const std::function<std::optional<std::set<std::string>>()>& desktopLive) {
  PruneFindings found;
  std::optional<std::set<std::string>> live;
  const bool desktop = std::any_of(snapshot.begin(), snapshot.end(),
                                   [](const AgentSession& s) { return s.bundle == claudeDesktopBundle; });
  if (desktop && desktopLive) live = desktopLive();
  const auto archived = agentUpstreamArchived(snapshot, home);
  const auto exists = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  std::set<std::string> terminals;
  for (const auto& s : snapshot) {
    if (agentDeletedElsewhere(s, agentNow(), agentInClaudeDesktop(s), exists, live, archived))
      found.deleted.push_back(s);
    if (!s.host && !s.tty.empty()) terminals.insert(s.tty);
  }
  found.closedTerminals = agentClosedTerminals(terminals);
  return found;
}

void applyPrune(NimbarModel& model, const PruneFindings& found) {
  const AgentSessionTable& current = model.agents();
  const auto closed = found.closedTerminals;
  AgentSessionTable pruned = pruneAgentSessions(current, now(model), static_cast<int>(model.pref->agentIdleCleanup),
                                                [&closed](const std::string& tty) { return !closed.count(tty); });
  for (const auto& [id, session] : current) {
    if (pruned.count(id)) continue;
    if (*model.agentDetail == id || requestPendingFor(model, id)) pruned.emplace(id, session);
  }
  std::set<std::string> external;
  for (const auto& gone : found.deleted) {
    const auto it = current.find(gone.id);
    if (it == current.end() || !(it->second == gone)) continue;
    pruned.erase(gone.id);
    external.insert(gone.id);
  }
  std::vector<std::string> removed;
  for (const auto& [id, session] : current)
    if (!pruned.count(id)) removed.push_back(id);
  for (const auto& id : removed) {
    logLine("session removed: id=" + id + " reason=" + (external.count(id) ? "external-removal" : "auto-cleanup"));
    model.forgetAgent(id);
  }
  if (pruned == current) return;
  model.setAgents(std::move(pruned));
  if (agentsTabOpen(model)) services::sizeChanged(model);
}

}  // namespace

void pruneDeletedAgents(NimbarModel& model) {
  if (model.preview) return;
  std::vector<AgentSession> snapshot;
  for (const auto& [id, session] : model.agents()) snapshot.push_back(session);
  const std::string home = homeFolder(model);
  auto desktopLive = seams(model).claudeDesktopLiveSessions;
  readOffMain<PruneFindings>(
      model, [snapshot = std::move(snapshot), home, desktopLive] { return pruneFindings(snapshot, home, desktopLive); },
      [](NimbarModel& m, PruneFindings found) { applyPrune(m, found); });
}

}  // namespace nimbar
