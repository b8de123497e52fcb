// Turn completion, done notices and background waits.
#include "model/model_services.h"

#include "agents/sources/session_text.h"
#include "agents/list/agent_row_text.h"
#include "core/language.h"
#include "model/model_services_support.h"
#include "model/tabs.h"

namespace nimbar {

using namespace services;

namespace {

// Turn length in seconds from which a finished turn raises a notice and a push: 19.9 stays quiet,
// 20 does not.
constexpr double kDoneNotifies = 20;

struct HoldFinding {
  int outstanding = 0;
};

// Second half of finishAgentTurn, on the main queue once the transcript has been read. It either
// shows the session as still running background tasks or drops the wait and lets the turn finish.
void holdOrRelease(NimbarModel& model, const std::string& id, int outstanding,
                   const std::optional<AgentBackgroundWait>& wait, std::optional<AgentDate> turnStarted, double turn) {
  auto session = stored(model, id);
  // The session is looked up again because the read took time: if it is gone or has left ready,
  // for example through a new turn, this result no longer applies.
  if (!session || session->status != AgentStatus::ready) return;
  const AgentDate now = services::now(model);
  // The start kept by an earlier wait wins, so the length covers the whole stretch. With a wait
  // that began its turn at 100 and a later one at 160, finishing at 190 reports 90 seconds, not
  // 30.
  const std::optional<AgentDate> start = wait && wait->turnStarted ? wait->turnStarted : turnStarted;
  auto& waits = model.agentServices.backgroundWaits;
  if (outstanding > 0) {
    // A renewed hold keeps the first hold's time, so repeated holds share one limit instead of
    // extending it. Past the limit the turn finishes even with tasks outstanding.
    const AgentDate since = wait ? wait->since : now;
    if (now - since < agentBackgroundWaitLimit) {
      const std::string n = std::to_string(outstanding);
      session->status = AgentStatus::runningTool;
      session->tool = L("后台任务", "Background tasks");
      session->detail = L(n + " 个还没回来", n + " still running");
      session->turnStarted = start;
      model.setAgent(*session);
      // The tool text is kept with the wait so that expireAgentBackgroundWaits can tell this
      // placeholder from a tool the session really runs.
      waits[id] = AgentBackgroundWait{since, session->tool, start};
      if (agentsTabOpen(model)) services::sizeChanged(model);
      return;
    }
  }
  waits.erase(id);
  finishAgentSuccess(model, *session, start ? now - *start : turn, true);
}

}  // namespace

// Entry point for a turn that ended. Only a Claude session with a transcript, outside preview, can
// be held for background tasks; others go straight to finishAgentSuccess.
void finishAgentTurn(NimbarModel& model, const AgentSession& session, std::optional<AgentDate> turnStarted,
                     double turn) {
  const auto& waits = model.agentServices.backgroundWaits;
  const auto found = waits.find(session.id);
  // Copied before the read is queued, because the map entry may be gone or replaced when the
  // result returns.
  const std::optional<AgentBackgroundWait> wait =
      found == waits.end() ? std::nullopt : std::optional<AgentBackgroundWait>(found->second);
  if (session.source != "claude" || !session.transcript || model.preview) {
    finishAgentSuccess(model, session, turn, true);
    return;
  }
  const std::string path = *session.transcript;
  const std::string id = session.id;
  readOffMain<int>(
      model, [path] { return agentWaitsForBackground(agentTranscriptTail(path)); },
      [id, wait, turnStarted, turn](NimbarModel& m, int outstanding) {
        holdOrRelease(m, id, outstanding, wait, turnStarted, turn);
      });
}

// For a Codex session whose notice origin is unknown, the origin is first looked up from the
// transcript off the main thread; other sessions are delivered at once.
void finishAgentSuccess(NimbarModel& model, const AgentSession& session, double turn, bool alert) {
  if (session.source != "codex" || session.noticeOrigin || !session.transcript || model.preview) {
    deliverAgentSuccess(model, session, turn, alert);
    return;
  }
  // The closure takes its own copy of this handle, so the read does not touch the model off the
  // main thread.
  auto cache = model.agentServices.noticeOrigins;
  const std::string path = *session.transcript;
  readOffMain<std::optional<AgentNoticeOrigin>>(
      model, [cache, path] { return cache->cachedNoticeOrigin(path); },
      [session, turn, alert](NimbarModel& m, std::optional<AgentNoticeOrigin> origin) {
        auto current = stored(m, session.id);
        if (!current) return;
        if (origin) {
          current->noticeOrigin = origin;
          m.setAgent(*current);
        }
        // A session that became busy or needs the user during the lookup gets no done notice. The
        // origin found is already stored by then, so it is not lost.
        if (agentBusy(current->status) || agentNeedsYou(current->status)) return;
        // The notice describes the turn that ended, so the captured session is passed on with the
        // origin added, not the stored one, which may have moved on.
        AgentSession passed = session;
        passed.noticeOrigin = origin;
        deliverAgentSuccess(m, passed, turn, alert);
      });
}

// The hidden rules are judged on the stored session, while the texts come from the one passed in.
// A short or quiet turn skips the notice and the push but still goes on to agentFinished.
void deliverAgentSuccess(NimbarModel& model, const AgentSession& session, double turn, bool alert) {
  const auto current = stored(model, session.id);
  if (!current || hidden(model, *current)) return;
  if (alert && !agentQuietCompletion(session, homeFolder(model)) && turn >= kDoneNotifies) {
    const std::string title = agentRowTitle(session);
    const std::string body =
        session.lastMessage ? agentPlainText(*session.lastMessage) : L("这一轮做完了", "Finished this turn");
    model.notifyIfAway(session, L(title + " 做完了", title + " finished"), body);
    model.pushAgentAlert(session, AgentAlertKind::done);
  }
  agentFinished(model, session, true, alert);
}

namespace {

void revealDone(NimbarModel& model, const std::string& id) {
  model.agentDoneReveal = id;
  model.switchTab(nimbarAgentsTab);
  model.agentPoppedUp();
  if (model.pref->agentRevealExpanded) {
    // Puts the finished session first and keeps the others in order: a, b, c with b finished
    // becomes b, a, c.
    std::vector<std::string> frozen{id};
    for (const auto& s : agentListOrder(model))
      if (s.id != id) frozen.push_back(s.id);
    model.agentListFrozen = frozen;
    model.agentDetail = id;
  } else {
    model.agentDetail = std::nullopt;
    model.agentListFrozen = std::nullopt;
    model.agentAttentionOnly = true;
  }
}

// After the front check: the done sound, then the reveal.
void finishInFront(NimbarModel& model, const std::string& id, bool sound, bool reveal, bool inFront) {
  const auto current = stored(model, id);
  if (!current || hidden(model, *current)) return;
  if (sound && !inFront) model.playAgentSound(AgentSoundEvent::done, 0, NimbarCue::done);
  if (!reveal || !model.tabShown(nimbarAgentsTab)) return;
  // Tested here and not only in agentFinished, because the front check takes time and the panel
  // may have been opened or the setting changed meanwhile.
  if (!model.pref->agentRevealOnDone || *model.open || model.popUpsPaused() || inFront) return;
  revealDone(model, id);
}

}  // namespace

// Marks the session unread, then decides on sound and reveal. The mark comes before the quiet
// check, so a quiet completion with alert set is still unread.
void agentFinished(NimbarModel& model, const AgentSession& session, bool sound, bool alert) {
  if (hidden(model, session)) return;
  const std::string id = session.id;
  if (alert) {
    auto unread = *model.agentUnread;
    unread.insert(id);
    model.agentUnread = unread;
    // Kept in milliseconds, unlike AgentDate; the Claude desktop unread pass divides it by 1000.
    model.agentServices.unreadSince[id] = model.scheduler().nowMs();
  }
  if (agentQuietCompletion(session, homeFolder(model))) return;
  const auto* controller = nimbarControllerOf(&model);
  const bool reveal = alert && model.pref->enabled && model.pref->showAgents && model.pref->agentRevealOnDone &&
                      !model.preview && !(controller && controller->obscured());
  if (!reveal && !sound) return;
  // A probe that can't tell counts as not in front: the sound and the
  // reveal still reach the user.
  std::function<bool()> probe;
  if (model.agentIntake.agentFrontProbe)
    probe = model.agentIntake.agentFrontProbe(session, model.agentFrontmostBundle(), model.pref->agentAlertInFront);
  if (!probe) {
    finishInFront(model, id, sound, reveal, false);
    return;
  }
  QPointer<NimbarModel> weak(&model);
  // The probe runs on the front queue and only its answer returns to the main queue, where the
  // model pointer is tested and used.
  agentFrontRun(model, [weak, probe, id, sound, reveal, toMain = mainQueue(model)] {
    const bool front = probe();
    toMain([weak, id, sound, reveal, front] {
      if (weak) finishInFront(*weak, id, sound, reveal, front);
    });
  });
}

void markAgentRead(NimbarModel& model, const std::string& id) {
  if (model.agentUnread->count(id)) {
    auto unread = *model.agentUnread;
    unread.erase(id);
    model.agentUnread = unread;
  }
  // Erased even when the id had no unread mark, so no time stays behind without one.
  model.agentServices.unreadSince.erase(id);
}

void expireAgentBackgroundWaits(NimbarModel& model, AgentDate now) {
  // A copy, because the loop erases from the real map and finishing a session can run code that
  // changes it too.
  const auto waits = model.agentServices.backgroundWaits;
  for (const auto& [id, wait] : waits) {
    if (now - wait.since < agentBackgroundWaitLimit) continue;
    model.agentServices.backgroundWaits.erase(id);
    auto session = stored(model, id);
    // If the session has moved on to another status or tool, only the wait is dropped and the row
    // stays as it is.
    if (!session || session->status != AgentStatus::runningTool || session->tool != wait.tool) continue;
    session->status = AgentStatus::ready;
    session->tool.clear();
    session->detail.clear();
    session->turnStarted.reset();
    model.setAgent(*session);
    // With no known start the length is 0, which is below kDoneNotifies: the session is marked
    // finished without a notice or push.
    finishAgentSuccess(model, *session, wait.turnStarted ? now - *wait.turnStarted : 0, true);
  }
}

}  // namespace nimbar
