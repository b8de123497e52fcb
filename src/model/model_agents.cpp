/*
 * Keeps the agent session table current from incoming event envelopes. An event is normalized,
 * dropped if it belongs to a run that must stay invisible, and passed with a copy of the stored
 * session to the state machine, whose result is written back to the table. Only then come the
 * reactions, such as title refresh, alerts and removal of ended sessions, some of which compare
 * the copy with the result. removeAgent touches just the table, and forgetAgent clears the records
 * kept beside it under the same id.
 */
#include "model/nimbar_model.h"

#include "agents/hub/agent_events.h"
#include "agents/hub/agent_payload.h"
#include "agents/hub/agent_state.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/memory_release.h"
#include "model/list_tools.h"
#include "model/model_services.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr size_t kRecentToolUses = 8;
constexpr size_t kBackgroundRuns = 50;
// Envelopes that make a burst worth giving memory back after, and the
// quiet that tells it has drained.
constexpr size_t kBurstEnvelopes = 256;
constexpr double kBurstDrainedAfter = 2;

// Takes `id` out of the set or map a field holds; the field is only set
// (and its observers told) when it held the id.
template <class Keyed>
void eraseFrom(Field<Keyed>& field, const std::string& id) {
  if (!field->contains(id)) return;
  auto rest = *field;
  rest.erase(id);
  field = std::move(rest);
}

// Tolerates a partial payload: a missing tool_name gives an empty name, and an input that is not
// an object becomes {}.
AgentTranscriptToolCall recordedToolUse(const json& payload, const std::string& toolUseId) {
  AgentTranscriptToolCall call{toolUseId, jsonMemberText(payload, "tool_name").value_or(""), json::object(), false};
  const auto input = payload.find("tool_input");
  if (input != payload.end() && input->is_object()) call.input = *input;
  return call;
}

// The record of a session's recent tool uses, kept only while the table
// keeps the session: an event the table ignored (a folder the app leaves
// alone) leaves nothing behind.
void noteRecentToolUse(NimbarModel& model, const std::string& event, const json& payload, const std::string& id) {
  auto& recent = model.agentServices.recentToolUses;
  if (!model.agents().contains(id)) {
    recent.erase(id);
    return;
  }
  if (event != "PreToolUse" || payload.contains("agent_id")) return;
  if (auto toolUseId = jsonMemberText(payload, "tool_use_id")) {
    auto& uses = recent[id];
    uses.push_back(recordedToolUse(payload, *toolUseId));
    // With eight uses held, a ninth drops the oldest.
    keepLast(uses, kRecentToolUses);
  }
}

}  // namespace

// ---- The session table ----

void NimbarModel::setAgents(AgentSessionTable table) {
  if (table == agents_) return;
  agents_ = std::move(table);
  emit fieldChanged("agents");
  agentsDidChange();
}

void NimbarModel::setAgent(const AgentSession& session) {
  const auto it = agents_.find(session.id);
  if (it != agents_.end() && it->second == session) return;
  // Asked before the insertion, after which the id would be present either way. Only a new id can
  // push the table over its limit, and trimming comes before the signal so that observers see the
  // trimmed table.
  const bool added = it == agents_.end();
  agents_.insert_or_assign(session.id, session);
  if (added) forgetSessionsOverLimit();
  emit fieldChanged("agents");
  agentsDidChange();
}

// The table never grows past its limit: the least recently updated sessions
// go first, whatever they do, unless they wait for the user.
constexpr double kForgottenLogInterval = 10;

void NimbarModel::forgetSessionsOverLimit() {
  const auto over = agentSessionsOverLimit(agents_);
  if (over.empty()) return;
  for (const auto& id : over) {
    agents_.erase(id);
    forgetAgent(id);
  }
  // Counts forgotten sessions between log lines. If one goes at each of the uptimes 100, 103, 106
  // and 111, the first is logged at once, the next two are only counted, and the last line reports
  // three.
  agentsForgottenUnlogged += over.size();
  const double now = scheduler().uptime();
  if (agentsForgottenLogged && now - *agentsForgottenLogged < kForgottenLogInterval) return;
  agentsForgottenLogged = now;
  logLine(logModel(), "sessions over the limit of " + std::to_string(agentSessionLimit) + ": forgot " +
          std::to_string(agentsForgottenUnlogged) + " least recently updated ones");
  agentsForgottenUnlogged = 0;
}

// Leaves the records kept under the id alone; forgetAgent clears those.
void NimbarModel::removeAgent(const std::string& id) {
  if (agents_.erase(id) == 0) return;
  emit fieldChanged("agents");
  agentsDidChange();
}

// ---- Event intake ----

void NimbarModel::startAgentBurstRelease() {
  agentBurst_ = std::make_unique<NimbarBurstRelease>(*scheduler_, kBurstEnvelopes, kBurstDrainedAfter,
                                                     [] { nimbarGiveBackFreeMemory(); });
}

void NimbarModel::receiveAgentEvent(json envelope) { applyAgentEvent(envelope); }

void NimbarModel::applyAgentEvent(json& envelope) {
  agentBurst_->note();
  const std::string source = agentEventSource(envelope);
  // The envelope holds the payload in the common shape from here on.
  const auto normalized = agentNormalizeEnvelope(envelope);
  if (!normalized) return;
  const std::string& event = *normalized;
  const json& payload = envelope["payload"];
  const auto sessionId = jsonMemberText(payload, "session_id");
  if (!sessionId) return;
  const std::string id = *sessionId;

  // Runs that must stay invisible.
  if (auto cwd = jsonMemberText(payload, "cwd")) {
    for (const auto& run : agentServices.quietRuns) {
      if (agentInRun(*cwd, run)) return;
    }
  }
  if (auto fenwa = jsonMemberText(envelope, "fenwa")) {
    for (const auto& run : agentServices.quietRuns) {
      if (std::string(agentInternalPrefix) + run == *fenwa) return;
    }
  }
  // Needed because only an event with a prompt can reveal a background run here; its other events
  // are recognised by the id stored then.
  const auto& background = agentServices.backgroundRuns;
  if (std::find(background.begin(), background.end(), id) != background.end()) return;
  if (auto prompt = jsonMemberText(payload, "prompt"); prompt && agentIsCodexBackgroundRun(source, *prompt)) {
    hideBackgroundRun(id);
    return;
  }

  // Happens before the state machine, so it takes place even for an event that the machine then
  // ignores.
  resolveAgentRequests(payload);
  if (event == "SessionEnd") agentServices.recentToolUses.erase(id);

  const auto stored = agents_.find(id);
  // A copy, since the table entry may be overwritten or erased below while the reactions still
  // need the earlier state.
  const std::optional<AgentSession> before =
      stored == agents_.end() ? std::nullopt : std::optional<AgentSession>(stored->second);
  if (event == "UserPromptSubmit" && source == "codex") eraseFrom(agentBypassed, id);
  if (jsonMemberText(envelope, "source") == "codex" && *agentCodexTrustPending) verifyCodexTrust(*this);

  // The state machine.
  const auto result =
      applyNormalizedAgentEvent(envelope, event, before ? &*before : nullptr, scheduler().nowMs() / 1000.0);
  // Two levels of optional: no result leaves the table as it is, while a result holding no session
  // removes the entry.
  if (!result) return;
  // Refers to the result and not to the table, so it stays valid after removeAgent further down.
  const std::optional<AgentSession>& after = *result;
  if (after) {
    setAgent(*after);
  } else {
    removeAgent(id);
  }
  // Must follow the table update, because it looks the id up there to decide whether to keep
  // records.
  noteRecentToolUse(*this, event, payload, id);

  // Reactions, in this order.
  if (event == "UserPromptSubmit" || (after && agentNeedsYou(after->status))) eraseFrom(agentArchived, id);
  // Worked out after the archive mark may have been cleared above, so an archived session that
  // starts to wait for the user can still alert.
  const bool hidden = after && (agentArchived->contains(id) ||
                                agentSessionHidden(*after, agentHiddenRules(pref->agentHiddenDirs),
                                                   agentHiddenRules(pref->agentHiddenPrompts)));
  if (after && (!after->title || event == "SessionStart" || event == "UserPromptSubmit" || event == "Stop")) {
    refreshAgentTitle(*this, *after);
  }
  // Alerts are for the change into waiting. A session going from approval to question was waiting
  // already and does not alert again.
  const bool stepsIntoWaiting = after && agentNeedsYou(after->status) && !(before && agentNeedsYou(before->status));
  if (stepsIntoWaiting && pref->enabled && !hidden &&
      (!agentIntake.alertsOnNimbar || agentIntake.alertsOnNimbar(*after))) {
    const bool question = after->status == AgentStatus::question;
    playAgentSound(question ? AgentSoundEvent::question : AgentSoundEvent::attention, 0,
                   question ? NimbarCue::question : NimbarCue::approval);
    autoRevealAgents(*this, *after);
    pushAgentAlert(*after, question ? AgentAlertKind::question : AgentAlertKind::approval);
  }
  if (after) afterAgentEvent(*this, event, before, *after);
  if (after && agentIntake.noteTerminalApprovalEvent) agentIntake.noteTerminalApprovalEvent(source, event, payload, id);

  const bool requestPending = std::any_of(agentRequests->begin(), agentRequests->end(),
                                          [&](const auto& request) { return request && request->sessionId == id; });
  // An ended session stays while its detail is open, while a request of its own is pending, or
  // with a cleanup setting below 1.
  if (after && after->status == AgentStatus::ended && pref->agentIdleCleanup >= 1 && !after->inApp() &&
      *agentDetail != id && !requestPending) {
    logLine(logModel(), "session removed: id=" + id + " reason=ended");
    removeAgent(id);
    forgetAgent(id);
  }

  if (event == "PreToolUse" && !payload.contains("agent_id") && after && after->tool != "AskUserQuestion") {
    const auto input = payload.find("tool_input");
    const json* object = input != payload.end() && input->is_object() ? &*input : nullptr;
    if (auto wait = agentToolWaitsForYou(after->tool, object)) {
      escalateBlockingTool(*this, envelope, id, after->tool, jsonMemberText(payload, "cwd"),
                           *wait == AgentStatus::question);
    }
  }
  collapseResolvedAgents(*this);
}

void NimbarModel::hideBackgroundRun(const std::string& id) {
  auto& runs = agentServices.backgroundRuns;
  // Erasing first moves a repeated id to the end without a duplicate: hiding a in [a, b] gives [b,
  // a], so a is dropped later when the list is cut to its last 50.
  std::erase(runs, id);
  runs.push_back(id);
  keepLast(runs, kBackgroundRuns);
  // The id is recorded even when the table has no such session, so that later events of the run
  // are dropped too.
  if (!agents_.contains(id)) return;
  removeAgent(id);
  agentServices.recentToolUses.erase(id);
  eraseFrom(agentUnread, id);
  if (*agentDetail == id) {
    agentDetail = std::nullopt;
    agentListFrozen = std::nullopt;
  }
  if (sizeChanged) sizeChanged();
}

void NimbarModel::forgetAgent(const std::string& id) {
  eraseFrom(agentUnread, id);
  agentServices.unreadSince.erase(id);
  agentServices.recentToolUses.erase(id);
  agentServices.codexQuestions.erase(id);
  agentServices.approvals.erase(id);
  agentServices.transcriptStamps.erase(id);
  agentServices.countedSpan.erase(id);
  agentServices.waitingSince.erase(id);
  if (agentIntake.forgetAgent) agentIntake.forgetAgent(id);
  eraseFrom(agentArchived, id);
  eraseFrom(agentBypassed, id);
  if (*agentDetail == id) {
    agentDetail = std::nullopt;
    agentListFrozen = std::nullopt;
    agentComposerFocus = std::nullopt;
  }
  if (*agentDoneReveal == id) agentDoneReveal = std::nullopt;
}

}  // namespace nimbar
