/*
 * Takes in Claude and Codex usage figures, shows them through agentUsage and books the Claude side
 * for saving. Claude quotas arrive in status-line envelopes or from a fetch, Codex quotas from a
 * scan; results of the fetch and the scan pass through onMain before they touch the model. A quota
 * whose windows differ from the shown ones goes on to the limit alert. Changes to the book start a
 * delayed save, and flushAgentBook writes nothing until loadAgentBook has succeeded.
 */
#include "model/nimbar_model.h"

#include "agents/hub/agent_payload.h"
#include "agents/usage/claude_usage.h"
#include "core/json/json_read.h"
#include "core/language.h"
#include "core/main_queue.h"
#include "core/preferences_entry.h"

#include <QPointer>

#include <cmath>
#include <filesystem>

namespace nimbar {

namespace {

// payload[outer][inner] when it is a number.
std::optional<double> nestedNumber(const nlohmann::json& payload, const char* outer, const char* inner) {
  const auto* object = jsonMember(payload, outer);
  const auto* value = object ? jsonMember(*object, inner) : nullptr;
  return value ? jsonNumber(*value) : std::nullopt;
}

// The state with both quotas brought up to `now`.
AgentUsageState liveState(const AgentUsageState& state, AgentDate now) {
  AgentUsageState live;
  if (state.claude) live.claude = state.claude->live(now);
  if (state.codex) live.codex = state.codex->live(now);
  return live;
}

std::string alertKey(const AgentQuota& quota, const AgentQuotaWindow& window) {
  const long long reset = window.resets ? static_cast<long long>(std::trunc(*window.resets)) : 0;
  return quota.source + "-" + window.label + "-" + std::to_string(reset);
}

}  // namespace

AgentDate NimbarModel::usageNow() const { return scheduler_->nowMs() / 1000.0; }

bool NimbarModel::agentUsageHasQuotas() const { return !agentUsage->quotas(usageNow()).empty(); }

void NimbarModel::receiveStatusLine(const nlohmann::json& envelope) {
  const auto* payload = jsonMember(envelope, "payload");
  if (!payload || !payload->is_object()) return;
  const AgentDate now = usageNow();
  // The quota is taken before the session is looked up, so an envelope with no session id, or with
  // an unknown one, still updates the meters.
  if (const auto quota = agentClaudeQuota(*payload, now)) receiveClaudeQuota(*quota);
  const auto id = jsonMemberText(*payload, "session_id");
  if (!id) return;
  const auto found = agents_.find(*id);
  if (found == agents_.end()) return;
  const auto cost = nestedNumber(*payload, "cost", "total_cost_usd");
  const auto context = nestedNumber(*payload, "context_window", "used_percentage");
  if (cost) {
    agentServices.book.addCost(*id, *cost, nimbarDateKey(now));
    agentBookChanged();
  }
  const auto model = agentModelName(jsonMember(*payload, "model"));
  // Edited as a copy, because the table is changed through setAgent, which runs the change
  // handling. A figure missing from the envelope keeps its stored value.
  AgentSession session = found->second;
  const bool changed = cost != session.costUSD || context != session.contextPercent || (model && model != session.model);
  if (!changed) return;
  if (cost) session.costUSD = cost;
  if (context) session.contextPercent = context;
  if (model) session.model = model;
  setAgent(session);
}

void NimbarModel::receiveClaudeQuota(const AgentQuota& quota) {
  // Compared before the assignment below, which would make the two equal. A quota with the same
  // windows is still stored in the state and the book, but starts no save and no alert check.
  const bool same = agentUsage->claude && agentUsage->claude->windows == quota.windows;
  AgentUsageState state = *agentUsage;
  state.claude = quota;
  agentUsage = state;
  agentServices.book.claude = quota;
  if (same) return;
  agentBookChanged();
  checkQuotaAlert(quota);
}

void NimbarModel::receiveCodexQuota(const AgentQuota& quota) {
  // Unlike the Claude path, equal windows end here before anything is assigned, so a repeated scan
  // result announces no field change.
  if (agentUsage->codex && agentUsage->codex->windows == quota.windows) return;
  AgentUsageState state = *agentUsage;
  state.codex = quota;
  agentUsage = state;
  checkQuotaAlert(quota);
}

void NimbarModel::checkQuotaAlert(const AgentQuota& quota) {
  for (const auto& window : quota.windows) {
    // Exactly 90 passes and 89.9 does not; the negated form also skips a NaN. The threshold comes
    // before the key is recorded, so a window still below it does not use up its alert.
    if (!(window.used >= agentQuotaAlertPercent)) continue;
    // Tests and marks in one step: insert reports false for a key already in the set.
    if (!agentServices.quotaAlerts.insert(alertKey(quota, window)).second) continue;
    const std::string name = agentSourceName(quota.source);
    // Cut, not rounded: 94.7 reads as 94.
    const std::string percent = std::to_string(static_cast<long long>(std::trunc(window.used)));
    const std::string title = window.title();
    const std::string heading = L("额度快用完了", "Usage limit almost reached");
    const std::string body = L(name + " " + title + "额度已用 " + percent + "%",
                               name + " has used " + percent + "% of its " + title + " limit");
    pushBark(heading, body);
    postAgentNotice(heading, body, std::nullopt);
  }
}

void NimbarModel::refreshClaudeUsage(bool force, AgentDate now) {
  auto& services = agentServices;
  if (!pref->agentUsage || !pref->agentUsageSignIn || preview || services.claudeUsageBusy) return;
  if (now < services.claudeUsageBlocked) return;
  // With the last fetch 100 s ago, a forced refresh passes the 60 s gap while a scheduled one is
  // held back by the 300 s interval.
  if (now - services.claudeUsageLast < (force ? agentClaudeUsageMinGap : agentClaudeUsageInterval)) return;
  if (!agentUsageLinks.fetchClaude) return;
  // Set before the fetch starts, so a refresh asked for meanwhile is turned away. The start time
  // counts even if the fetch brings no quota.
  services.claudeUsageBusy = true;
  services.claudeUsageLast = now;
  // Allows a sign-in renewal once 1800 s have passed since the last one reported through
  // `renewing`; a fetch that reports none leaves that time alone.
  const bool renew = now - services.claudeLoginRenewed >= 1800;
  QPointer<NimbarModel> weak(this);
  auto renewing = [weak] {
    onMain([weak] {
      if (weak) weak->agentServices.claudeLoginRenewed = weak->usageNow();
    });
  };
  auto done = [weak](AgentClaudeUsageResult result) {
    onMain([weak, result = std::move(result)] {
      if (!weak) return;
      // Cleared for every kind of result; otherwise one failed fetch would block all later ones.
      weak->agentServices.claudeUsageBusy = false;
      if (result.kind == AgentClaudeUsageResult::Kind::quota) weak->receiveClaudeQuota(result.quota);
      // The wait counts from the handling of the answer: 120 seconds asked for holds back forced
      // refreshes too until 120 s from now.
      if (result.kind == AgentClaudeUsageResult::Kind::retryAfter)
        weak->agentServices.claudeUsageBlocked = weak->usageNow() + result.retrySeconds;
    });
  };
  agentUsageLinks.fetchClaude(agentUsageLinks.home, renew, std::move(renewing), std::move(done));
}

void NimbarModel::refreshCodexUsage() {
  if (preview || !agentUsageLinks.scanCodex || agentUsageLinks.home.empty()) return;
  std::error_code error;
  // The error_code overload returns false instead of throwing when the folder is missing or cannot
  // be examined.
  if (!std::filesystem::is_directory(agentUsageLinks.home / ".codex", error)) return;
  QPointer<NimbarModel> weak(this);
  agentUsageLinks.scanCodex(agentUsageLinks.home, usageNow(), [weak](std::optional<AgentQuota> quota) {
    // A scan that found nothing leaves the last quota in place.
    if (!quota) return;
    onMain([weak, quota = std::move(*quota)] {
      if (weak) weak->receiveCodexQuota(quota);
    });
  });
}

// A book that can be neither read nor set aside, or cannot be opened for
// now, stays unloaded, and so is never saved over; the usage tick tries
// again.
void NimbarModel::loadAgentBook() {
  if (preview || agentServices.bookLoaded || agentUsageLinks.home.empty()) return;
  auto book = loadAgentUsageBook(agentUsageBookURL(agentUsageLinks.home));
  if (!book) return;
  agentServices.book = std::move(*book);
  agentServices.bookLoaded = true;
  AgentUsageState state = *agentUsage;
  // Brings just the shown copy up to the present; the book keeps the quota as it was saved.
  state.claude = agentServices.book.claude ? std::optional(agentServices.book.claude->live(usageNow())) : std::nullopt;
  agentUsage = state;
}

void NimbarModel::startAgentUsage() {
  if (preview) return;
  // Loading replaces the shown Claude quota with the booked one, so it comes before the refresh
  // that may bring a newer one.
  loadAgentBook();
  refreshCodexUsage();
  refreshClaudeUsage(false, usageNow());
}

void NimbarModel::agentUsageTick(AgentDate now) {
  loadAgentBook();
  takeStoredPreferences(*preferencesOwner_);
  refreshCodexUsage();
  refreshClaudeUsage(false, now);
  refreshAgentUsageState(now);
}

void NimbarModel::refreshAgentUsageState(AgentDate now) {
  AgentUsageState live = liveState(*agentUsage, now);
  // Any assignment announces the field, even of an equal value, so the comparison keeps an idle
  // tick from redrawing the views.
  if (live != *agentUsage) agentUsage = std::move(live);
}

void NimbarModel::agentBookChanged() {
  // Restarts the delay: changes at 0 s and 1.5 s lead to one save at 3.5 s.
  if (agentBookSave) agentBookSave->cancel();
  QPointer<NimbarModel> weak(this);
  agentBookSave = scheduler_->after(agentBookSaveDelay, [weak] {
    if (weak) weak->flushAgentBook();
  });
}

void NimbarModel::flushAgentBook() {
  // The pending work doubles as the mark of an unsaved change: without it there is nothing to
  // write. The timer and a stop of the services both end up here.
  if (!agentBookSave) return;
  agentBookSave->cancel();
  agentBookSave.reset();
  // A book that was never loaded would replace the saved days with nothing.
  if (agentUsageLinks.home.empty() || preview || !agentServices.bookLoaded) return;
  // Trimming works on a copy, so the book in memory keeps its entries.
  AgentUsageBook copy = agentServices.book;
  copy.trim(usageNow());
  saveAgentUsageBook(copy, agentUsageBookURL(agentUsageLinks.home));
}

}  // namespace nimbar
