/*
 * Runs the recurring agent work on the model and removes sessions that are gone.
 * startAgentServices arms three repeating timers on the model's scheduler and stopAgentServices
 * ends them. Pruning has three stages: the sessions are copied, the slow checks run on that copy
 * off the main thread, and the findings are applied to the table as it stands by then. Because the
 * table can change in between, the last stage compares records again before it drops a deleted
 * session.
 */
#include "model/model_services.h"

#include "agents/hub/agent_liveness.h"
#include "agents/hub/agent_prune.h"
#include "agents/list/agent_session_places.h"
#include "core/log.h"
#include "model/model_services_support.h"
#include "model/tabs.h"
#include "model/model_agent_hooks.h"
#include "model/model_agent_remotes.h"
#include "model/model_keepawake.h"

#include <algorithm>
#include <filesystem>

namespace nimbar {

using namespace services;

namespace {

// All three are in seconds. The services tick also runs keepAwakeTick, in addition to the shorter
// timer.
constexpr double kKeepAwakeTick = 15;
constexpr double kServicesTick = 60;
constexpr double kTranscriptTick = 2;

// Each firing schedules the next one before it runs the tick. A tick may stop its own timer: the
// firing already scheduled then sees the flag and ends the chain.
void arm(NimbarModel& model, std::shared_ptr<AgentRepeatingTimer> timer, double seconds,
         std::function<void(NimbarModel&)> tick) {
  QPointer<NimbarModel> weak(&model);
  model.scheduler().after(seconds, [weak, timer, seconds, tick] {
    // A scheduled callback is not cancelled, so it checks on arrival. It shares ownership of the
    // timer object, which keeps the flag readable after the slot was reset or refilled.
    if (timer->stopped || !weak) return;
    arm(*weak, timer, seconds, tick);
    tick(*weak);
  });
}

std::shared_ptr<AgentRepeatingTimer> every(NimbarModel& model, std::shared_ptr<AgentRepeatingTimer>& slot,
                                           double seconds, std::function<void(NimbarModel&)> tick) {
  // The old chain ends through its own object. Reusing that object and clearing the flag would let
  // the old chain run on beside the new one.
  if (slot) slot->stopped = true;
  slot = std::make_shared<AgentRepeatingTimer>();
  arm(model, slot, seconds, std::move(tick));
  return slot;
}

}  // namespace

void startAgentServices(NimbarModel& model) {
  if (model.preview) return;
  // Loads the book once, then the usage refresh.
  model.startAgentUsage();
  startKeepAwake(model);
  auto& run = runtime(model);
  every(model, run.coffeeTimer, kKeepAwakeTick, [](NimbarModel& m) { keepAwakeTick(m); });
  every(model, run.timer, kServicesTick, [](NimbarModel& m) { agentServicesTick(m); });
  syncAgentTunnels(model, false);
  every(model, run.transcriptTimer, kTranscriptTick, [](NimbarModel& m) { watchAgentTranscripts(m); });
}

void agentServicesTick(NimbarModel& model) {
  model.agentUsageTick(now(model));
  keepAwakeTick(model);
  writeDailySummaryIfDue(model, now(model), false);
  syncAgentTunnels(model, false);
  model.refreshAgentUsageState(now(model));
}

void stopAgentServices(NimbarModel& model) {
  stopKeepAwake(model);
  auto& run = runtime(model);
  // The flag is set before the pointer is dropped, because the scheduled callback keeps the timer
  // object alive and a reset alone would not end the chain.
  for (auto* timer : {&run.timer, &run.coffeeTimer, &run.transcriptTimer}) {
    if (*timer) (*timer)->stopped = true;
    timer->reset();
  }
  stopAgentTunnels(model);
  model.flushAgentBook();
}


void setAgentFileWatch(NimbarModel& model, std::unique_ptr<AgentFileWatch> watch) {
  auto& run = runtime(model);
  // The recorded file times go with the old watch, so the new one starts from an empty record.
  run.watch = std::move(watch);
  run.fileTimes.clear();
}

// ---- Pruning ----

void pruneAgents(NimbarModel& model) {
  const auto& seam = seams(model);
  if (*model.agentCodexTrustPending) refreshAgentHooks(model);
  if (*model.agentHooksInstalled && !model.preview && seam.patchNewDshProfiles) seam.patchNewDshProfiles();
  if (*model.agentHooksInstalled && seam.ensureListening) seam.ensureListening();
  // Hands the slow checks to a background read, so the signal below can go out before any session
  // is removed.
  pruneDeletedAgents(model);
  emit model.modelChanged();
}

namespace {

// Deleted sessions are kept as full copies, not ids, so that applyPrune can tell whether one has
// changed since the check.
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
  // The desktop app is asked only when at least one session belongs to it. Otherwise live stays
  // without a value, which is distinct from an empty set.
  if (desktop && desktopLive) live = desktopLive();
  const auto archived = agentUpstreamArchived(snapshot, home);
  // With the error code a failed check yields false instead of throwing.
  const auto exists = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  std::set<std::string> terminals;
  for (const auto& s : snapshot) {
    if (agentDeletedElsewhere(s, agentNow(), agentInClaudeDesktop(s), exists, live, archived))
      found.deleted.push_back(s);
    // Only terminals of sessions without a host are looked up, and sessions sharing one lead to a
    // single lookup.
    if (!s.host && !s.tty.empty()) terminals.insert(s.tty);
  }
  found.closedTerminals = agentClosedTerminals(terminals);
  return found;
}

void applyPrune(NimbarModel& model, const PruneFindings& found) {
  const AgentSessionTable& current = model.agents();
  const auto closed = found.closedTerminals;
  // A terminal counts as closed only if the check found it so; one that appeared after the
  // snapshot does not.
  AgentSessionTable pruned = pruneAgentSessions(current, now(model), static_cast<int>(model.pref->agentIdleCleanup),
                                                [&closed](const std::string& tty) { return !closed.count(tty); });
  // Puts back what clean-up dropped if the session is open in the detail view or has a request
  // pending. Sessions deleted elsewhere are handled after this, so they go even then.
  for (const auto& [id, session] : current) {
    if (pruned.count(id)) continue;
    if (*model.agentDetail == id || requestPendingFor(model, id)) pruned.emplace(id, session);
  }
  std::set<std::string> external;
  for (const auto& gone : found.deleted) {
    const auto it = current.find(gone.id);
    // The record must equal the one that was checked. A session that changed during the read
    // stays, at least until a later prune.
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
  // An unchanged table is not stored again, which also skips the size update.
  if (pruned == current) return;
  model.setAgents(std::move(pruned));
  if (agentsTabOpen(model)) services::sizeChanged(model);
}

}  // namespace

void pruneDeletedAgents(NimbarModel& model) {
  if (model.preview) return;
  // The background work gets copies only; the model is used again in the second callback, which
  // receives it as an argument.
  std::vector<AgentSession> snapshot;
  for (const auto& [id, session] : model.agents()) snapshot.push_back(session);
  const std::string home = homeFolder(model);
  auto desktopLive = seams(model).claudeDesktopLiveSessions;
  readOffMain<PruneFindings>(
      model, [snapshot = std::move(snapshot), home, desktopLive] { return pruneFindings(snapshot, home, desktopLive); },
      [](NimbarModel& m, PruneFindings found) { applyPrune(m, found); });
}

}  // namespace nimbar
