/*
 * Chooses the quotas the views show and handles the offer, installation and refusal of the Claude
 * Code status line. headerMeters adds its own condition to quotaMeters. The status-line methods
 * look at the current setting through AgentStatusLine, and connecting or declining ends with a
 * redraw and a size report.
 */
#include "model/nimbar_model.h"

#include "agents/usage/status_line.h"
#include "core/defaults_store.h"
#include "core/language.h"

namespace nimbar {

std::vector<AgentQuota> NimbarModel::quotaMeters() const {
  if (!pref->agentUsage) return {};
  return agentUsage->quotas(usageNow());
}

std::vector<AgentQuota> NimbarModel::headerMeters() const {
  if (pref->agentUsageMeters != "always" && !*metersShown) return {};
  return quotaMeters();
}

void NimbarModel::toggleQuotaDetail(const std::string& source) {
  if (*quotaDetail == source)
    quotaDetail = std::nullopt;
  else
    quotaDetail = source;
  // Checked after the toggle, so closing the detail, which leaves no source, fetches nothing.
  if (*quotaDetail == std::optional<std::string>("claude")) refreshClaudeUsage(true, usageNow());
}

std::optional<std::string> NimbarModel::statusLineOffer() const {
  if (!*agentHooksInstalled || !pref->agentUsage || preview || agentUsageLinks.home.empty()) return std::nullopt;
  // No stored answer counts as not declined.
  if (DefaultsStore::shared().boolean(agentStatusLineDeclinedKey).value_or(false)) return std::nullopt;
  const auto state = AgentStatusLine(agentUsageLinks.home).state();
  // An offer needs another command in the setting; a free one is filled by installFreeStatusLine
  // without asking.
  if (state.kind != AgentStatusLine::State::Kind::other) return std::nullopt;
  return state.command;
}

void NimbarModel::connectStatusLine(bool takeOver) {
  // install returns a value when it fails. Success clears an earlier error text below.
  const bool failed =
      agentUsageLinks.home.empty() || AgentStatusLine(agentUsageLinks.home).install(takeOver).has_value();
  agentHookError = failed ? L("无法修改 ~/.claude/settings.json 的 statusLine，请检查它是否是有效的 JSON。",
                              "Couldn't update statusLine in ~/.claude/settings.json. Check that it is valid JSON.")
                          : std::string();
  emit modelChanged();
  callSizeChanged();
}

void NimbarModel::declineStatusLine() {
  DefaultsStore::shared().set(agentStatusLineDeclinedKey, true);
  emit modelChanged();
  callSizeChanged();
}

void NimbarModel::installFreeStatusLine() {
  if (!*agentHooksInstalled || !pref->agentUsage || preview || agentUsageLinks.home.empty()) return;
  // install(false) asks for no take-over of another command.
  const AgentStatusLine line(agentUsageLinks.home);
  // A free slot that cannot be taken stays free; the next refresh tries again.
  if (line.state().kind == AgentStatusLine::State::Kind::free) agentDropFailure(line.install(false));
}

}  // namespace nimbar
