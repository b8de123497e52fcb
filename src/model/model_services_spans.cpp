// After-event reactions, working spans and the bound focus step.
#include "model/model_services.h"

#include "agents/hub/agent_services.h"
#include "agents/list/agent_row_text.h"
#include "core/language.h"
#include "model/model_services_support.h"
#include "agents/usage/usage_texts.h"
#include "model/usage_services.h"
#include "model/model_keepawake.h"

#include <cmath>

namespace nimbar {

using namespace services;
using nlohmann::json;

namespace {

constexpr double kSpanBridge = 300;
constexpr double kCalendarThreshold = 120;
constexpr int kDetailLimit = 1200;

// The order of the checks matters. A hidden session only has its span closed, without sound or
// alert. The morning brief is announced next, even for an in-app session. Other in-app sessions
// stop there, and the rest get the full treatment.
void stopReactions(NimbarModel& model, const std::string& event, const std::optional<AgentSession>& before,
                   const AgentSession& after, bool isHidden, AgentDate now) {
  auto& s = model.agentServices;
  const std::string& id = after.id;
  if (isHidden) {
    if (!after.inApp()) endAgentSpan(model, id, now);
    return;
  }
  const bool failure = event == "StopFailure";
  if (agentIsMorningBrief(after, s.morningBriefRun)) {
    // Forgotten at once, so a later stop of the same session is treated as an ordinary turn.
    s.morningBriefRun.reset();
    failure ? model.playAgentSound(AgentSoundEvent::failed, 220)
            : model.playAgentSound(AgentSoundEvent::done, 0, NimbarCue::done);
    agentFinished(model, after, false, true);
    return;
  }
  if (after.inApp()) return;
  endAgentSpan(model, id, now);
  // Judged by the state before the event, since the stop has already changed the current one. A
  // session that was idle gets no finished turn.
  const bool wasActive = before && (agentBusy(before->status) || agentNeedsYou(before->status));
  const std::optional<AgentDate> started = before ? before->turnStarted : std::nullopt;
  // Without a known start the turn counts as 0 seconds long.
  const double turn = started ? now - *started : 0;
  if (failure) {
    model.playAgentSound(AgentSoundEvent::failed, 220);
    model.pushAgentAlert(after, AgentAlertKind::failed);
    const std::string title = agentRowTitle(after);
    model.notifyIfAway(after, L(title + " 出错了", title + " failed"), after.detail);
    if (wasActive) agentFinished(model, after, false, true);
  } else if (wasActive) {
    finishAgentTurn(model, after, started, turn);
  }
  promptBoundStep(model, id);
}

}  // namespace

void afterAgentEvent(NimbarModel& model, const std::string& event, const std::optional<AgentSession>& before,
                     const AgentSession& after) {
  const AgentDate now = services::now(model);
  auto& s = model.agentServices;
  const std::string& id = after.id;
  const bool isHidden = hidden(model, after);
  // Stamped only on the change into a waiting state, so repeated events while it waits keep the
  // original time.
  if (agentNeedsYou(after.status) && !(before && agentNeedsYou(before->status))) s.waitingSince[id] = now;
  // Checked for every event, whatever its name, and before the reactions that depend on the name.
  if (agentDangerAlerts(before ? &*before : nullptr, after, model.pref->agentDangerGuard) && !isHidden &&
      model.pref->enabled && !after.inApp()) {
    model.playAgentSound(AgentSoundEvent::danger, 330);
    model.pushAgentAlert(after, AgentAlertKind::danger);
    autoRevealAgents(model, after);
  }
  if (event == "UserPromptSubmit") {
    s.backgroundWaits.erase(id);
    if (!after.inApp()) {
      markAgentRead(model, id);
      startAgentSpan(model, id, now);
      if (!isHidden && !(before && agentBusy(before->status))) model.playAgentSound(AgentSoundEvent::start);
    }
  } else if (event == "Stop" || event == "StopFailure") {
    stopReactions(model, event, before, after, isHidden, now);
  } else if (event == "SessionEnd") {
    s.backgroundWaits.erase(id);
    endAgentSpan(model, id, now);
    // A session that was already idle is not reported as finished again when it ends.
    const bool wasActive = before && (agentBusy(before->status) || agentNeedsYou(before->status));
    if (!after.inApp() && wasActive) finishAgentSuccess(model, after, 0, false);
  } else if (event == "PreToolUse" || event == "PostToolUse" || event == "PostToolUseFailure" ||
             event == "ToolActivity" || event == "SubagentStart" || event == "SubagentStop") {
    // Tool activity shows that the agent is working, so a span is opened here if none is running,
    // for instance when no prompt event came first. With an open span nothing happens.
    const auto session = stored(model, id);
    if (!after.inApp() && session && (!session->spanStart || session->spanEnd)) startAgentSpan(model, id, now);
  }
  keepAwakeTick(model);
}

// A pause of under 300 seconds is bridged. If a span ran from 0 to 600, a start at 800 reopens it
// with its start still at 0, while a start at 1000 begins a new span.
void startAgentSpan(NimbarModel& model, const std::string& id, AgentDate now) {
  auto session = stored(model, id);
  if (!session) return;
  if (session->spanStart && session->spanEnd && now - *session->spanEnd < kSpanBridge) {
    session->spanEnd.reset();
  } else {
    // An open span is closed and booked first, so that a missed turn end
    // loses no working time.
    if (session->spanStart && !session->spanEnd) {
      endAgentSpan(model, id, now);
      // endAgentSpan saved its own copy, so the one held here is out of date and is read again.
      session = stored(model, id);
    }
    session->spanStart = now;
    session->spanEnd.reset();
    session->spanBlock.reset();
    // Nothing of the new span has been booked yet; endAgentSpan subtracts this figure.
    model.agentServices.countedSpan[id] = 0;
  }
  model.setAgent(*session);
}

// Does nothing unless a span is open, so a Stop followed by SessionEnd books the time once.
void endAgentSpan(NimbarModel& model, const std::string& id, AgentDate now) {
  auto session = stored(model, id);
  if (!session || !session->spanStart || session->spanEnd) return;
  session->spanEnd = now;
  model.setAgent(*session);
  auto& counted = model.agentServices.countedSpan;
  const double since = now - *session->spanStart;
  const auto booked = counted.find(id);
  // Books only what was not booked before. A span from 0 to 600 books 600; reopened and ended at
  // 1000, it adds 400, so the bridged pause counts as working time.
  double add = since - (booked == counted.end() ? 0 : booked->second);
  // Written this way round so that NaN as well as a negative value, as after the clock was set
  // back, becomes 0.
  if (!(add >= 0)) add = 0;
  counted[id] = since;
  agentBookSpan(model, now,
                {id, add, agentRowTitle(*session), *session->spanStart, session->lastMessage, session->taskId});
  model.agentBookChanged();
  // Spans under 120 seconds stay out of the calendar, unless the span already has an entry there,
  // which is then sent again with the new end.
  if (!model.pref->agentCalendar || !(since >= kCalendarThreshold || session->spanBlock)) return;
  QPointer<NimbarModel> weak(&model);
  sendBackground(model, "agent-log",
                 agentLogValues(*session, id, *session->spanStart, since, agentDurationText(since)),
                 [weak, id](const json& answer) {
                   if (!weak) return;
                   const auto entity = answer.find("entityId");
                   const auto error = answer.find("error");
                   // Only a string entityId with no error, or a null one, counts as success.
                   // Anything else leaves the span without a block.
                   if (entity == answer.end() || !entity->is_string() || (error != answer.end() && !error->is_null()))
                     return;
                   // Read again because the session may have changed while the answer was on its
                   // way; saving the older copy would undo that.
                   auto current = stored(*weak, id);
                   if (!current) return;
                   current->spanBlock = entity->get<std::string>();
                   weak->setAgent(*current);
                 });
}

// The mode joins the id and the start in milliseconds, so a bridged span that ends again sends the
// same mode with a later end. A start of 12.5 for id "a" gives "a-12500".
json agentLogValues(const AgentSession& session, const std::string& id, AgentDate start, double seconds,
                    const std::string& duration) {
  const std::string title = agentRowTitle(session);
  const double startMs = start * 1000;
  json values = {
      {"text", L(title + "（" + duration + "）", title + " (" + duration + ")")},
      {"startMs", startMs},
      {"mode", id + "-" + std::to_string(static_cast<long long>(startMs))},
      {"endMs", (start + seconds) * 1000},
      {"session", id},
      {"hasReply", session.lastMessage.has_value()},
  };
  const std::string source = session.lastMessage.value_or(session.prompt);
  // Cut as a QString, so the limit counts UTF-16 units and not UTF-8 bytes. Text of nothing but
  // white space is left out altogether.
  const QString detail = QString::fromStdString(source).left(kDetailLimit);
  if (!detail.trimmed().isEmpty()) values["detail"] = detail.toStdString();
  if (session.taskId) values["taskId"] = *session.taskId;
  return values;
}

// An empty task removes the binding.
void bindAgent(NimbarModel& model, const std::string& id, const std::optional<std::string>& task) {
  auto session = stored(model, id);
  if (!session) return;
  session->taskId = task;
  // A finished span forgets its calendar block when the binding changes, while an open one keeps
  // it.
  if (session->spanEnd) session->spanBlock.reset();
  model.setAgent(*session);
  services::sizeChanged(model);
}

void promptBoundStep(NimbarModel& model, const std::string& id) {
  auto session = stored(model, id);
  if (!session || !session->taskId) return;
  for (const auto& task : model.snapshot->tasks) {
    if (task.id != *session->taskId) continue;
    if (task.done) return;
    // An empty string is a value of its own: it asks about the task itself when there are no
    // steps. Only an unset stepPrompt means that nothing is being asked.
    session->stepPrompt = task.stepIds && !task.stepIds->empty() ? task.stepIds->front() : std::string();
    model.setAgent(*session);
    services::sizeChanged(model);
    return;
  }
}

void completeBoundStep(NimbarModel& model, const std::string& id) {
  auto session = stored(model, id);
  if (!session || !session->stepPrompt || !session->taskId) return;
  const std::string step = *session->stepPrompt;
  // Cleared before the send, so a second call returns early and the step is completed once. The id
  // was copied out first.
  session->stepPrompt.reset();
  model.setAgent(*session);
  // An empty step falls back to the task's id, matching what promptBoundStep stored.
  sendBackground(model, "complete", {{"taskId", step.empty() ? *session->taskId : step}});
  services::sizeChanged(model);
}

// Takes the question away without telling the host, so the step stays open.
void dismissBoundStep(NimbarModel& model, const std::string& id) {
  if (auto session = stored(model, id)) {
    session->stepPrompt.reset();
    model.setAgent(*session);
  }
  services::sizeChanged(model);
}

}  // namespace nimbar
