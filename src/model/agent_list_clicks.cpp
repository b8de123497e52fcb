/*
 * Turns clicks, hovering and the jump shortcut on agent rows into one of two results: jumping to
 * the session's terminal or opening its conversation inside the list. Opening marks the session
 * visited and read, then freezes the row order so rows stay put while the conversation is open;
 * collapsing lifts the freeze. Hover state feeds the shortcut, which prefers the hovered row.
 */
#include "model/nimbar_model.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_session_places.h"
#include "core/defaults_store.h"
#include "model/model_services.h"
#include "model/tabs.h"

#include <algorithm>

namespace nimbar {

void NimbarModel::clickAgentRow(const std::string& id, std::optional<AgentRowMouse> mouse) {
  // Without mouse details the call counts as a single click with Option held, so it toggles the
  // conversation and does not jump.
  if (!mouse) return clickAgentRow(id, 1, true);
  clickAgentRow(id, mouse->clickCount, mouse->option);
}

void NimbarModel::clickAgentRow(const std::string& id, int clickCount, bool option) {
  // The second click of a double click arrives with count 2 and is dropped; otherwise it would
  // undo the toggle made by the first.
  if (clickCount != 1) return;
  // Letting go of a dragged row can also register as a click, so clicks are ignored for a short
  // while after a drag.
  if (scheduler().uptime() - agentRowDragEnded < agentDragClickQuiet) return;
  auto it = agents().find(id);
  if (it == agents().end()) return;
  if (option || it->second.host) toggleAgentDetail(id, true);
  else jumpToAgent(id);
}

void NimbarModel::jumpToAgent(const std::string& id) {
  auto it = agents().find(id);
  if (it == agents().end()) return;
  // A copy, because the calls below may change the session map and leave a reference dangling.
  const AgentSession session = it->second;
  noteAgentVisited(id);
  markAgentRead(*this, id);
  if (agentListLinks.activateAgentTerminal) agentListLinks.activateAgentTerminal(session);
  collapse();
  if (agentCanApproveDesktopAccess(session) && agentListLinks.revealDesktopAccessCard)
    agentListLinks.revealDesktopAccessCard(id);
}

std::optional<std::string> NimbarModel::agentJumpShortcutTarget() {
  if (!*open || *tab != nimbarAgentsTab || agentCleanupPrompt->has_value()) return std::nullopt;
  // The first candidate set decides: hovered row, then opened conversation, then finished session.
  // If the hovered row turns out not to qualify, the answer is none; the others are not tried.
  std::optional<std::string> candidate = *agentRowHovered;
  if (!candidate) candidate = *agentDetail;
  if (!candidate) candidate = *agentDoneReveal;
  if (!candidate) return std::nullopt;
  auto it = agents().find(*candidate);
  if (it == agents().end() || it->second.host) return std::nullopt;
  const auto sorted = sortedAgents();
  const bool listed = std::any_of(sorted.begin(), sorted.end(), [&](const AgentSession& s) { return s.id == *candidate; });
  return listed ? candidate : std::nullopt;
}

bool NimbarModel::jumpToAgentFromShortcut() {
  auto target = agentJumpShortcutTarget();
  if (target) jumpToAgent(*target);
  return target.has_value();
}

void NimbarModel::noteAgentVisited(const std::string& id) {
  if (*agentLastVisited == id) return;
  agentLastVisited = id;
  // A preview model keeps the visit in memory and leaves the stored defaults alone.
  if (!preview) DefaultsStore::shared().set(nimbarAgentLastVisitedKey, id);
}

void NimbarModel::openAgentDetail(const std::string& id) {
  noteAgentVisited(id);
  markAgentRead(*this, id);
  // Taken from the displayed order, which already honours an earlier freeze, so going from one
  // open conversation straight to another does not reshuffle the rows.
  std::vector<std::string> ids;
  for (const auto& s : agentDisplaySessions()) ids.push_back(s.id);
  agentListFrozen = ids;
  agentDetail = id;
}

void NimbarModel::collapseAgentDetail() {
  if (!agentDetail->has_value()) return;
  agentDetail = std::nullopt;
  agentListFrozen = std::nullopt;
  agentComposerFocus.reset();
  if (sizeChanged) sizeChanged();
}

void NimbarModel::toggleAgentDetail(const std::string& id, bool focus) {
  if (*agentDetail == id) return collapseAgentDetail();
  openAgentDetail(id);
  agentComposerFocus = focus ? std::optional(id) : std::nullopt;
  if (sizeChanged) sizeChanged();
}

void NimbarModel::zoomExpandAgent(const std::string& id) {
  // Opens but does not close: without the second test, a repeated zoom on the open session would
  // toggle it shut.
  if (!agents().count(id) || *agentDetail == id) return;
  toggleAgentDetail(id, false);
}

void NimbarModel::agentRowHoverBegan(const std::string& id) {
  // Counts overlapping hovers of one row. Two begins give 2; the first end lowers it to 1 and
  // keeps the row hovered, the second removes the entry and clears the hover.
  ++agentRowHoverHolds[id];
  agentRowHovered = id;
}

void NimbarModel::agentRowHoverEnded(const std::string& id) {
  auto it = agentRowHoverHolds.find(id);
  const int count = it == agentRowHoverHolds.end() ? 0 : it->second;
  if (count - 1 >= 1) it->second = count - 1;
  else if (it != agentRowHoverHolds.end()) agentRowHoverHolds.erase(it);
  if (count >= 2) return;
  // When the pointer has already entered another row, that row's id is stored here and must
  // survive this late end.
  if (*agentRowHovered == id) agentRowHovered = std::nullopt;
}

}  // namespace nimbar
