// Titles, pop-ups for sessions that need the user, escalation of blocking
// tools, companion runs and the Codex trust check.
#include "model/model_services.h"

#include "agents/hub/agent_events.h"
#include "agents/list/agent_session_places.h"
#include "agents/sources/session_text.h"
#include "model/model_services_support.h"
#include "model/tabs.h"
#include "model/model_agent_hooks.h"

#include <QUuid>

namespace nimbar {

using namespace services;
using nlohmann::json;

namespace {

constexpr double kBlockingToolDelay = 1.2;
constexpr double kAccessPopupDuration = 8.0;
constexpr double kTrustInterval = 120;

// What one background read of a transcript found. An empty field means nothing was found and
// leaves the stored value as it is.
struct TitleFinding {
  std::optional<std::string> title;
  std::optional<std::string> model;
  std::optional<AgentNoticeOrigin> origin;
};

// Runs after the background read, so it fetches the session again and gives up if it is gone. Each
// field is written only when it differs, and only a new title can change the panel's size.
void storeTitle(NimbarModel& model, const std::string& id, const TitleFinding& found) {
  auto entry = stored(model, id);
  if (!entry) return;
  if (found.origin && found.origin != entry->noticeOrigin) {
    entry->noticeOrigin = found.origin;
    model.setAgent(*entry);
  }
  if (found.model && found.model != entry->model) {
    entry->model = found.model;
    model.setAgent(*entry);
  }
  if (!found.title || found.title == entry->title) return;
  entry->title = found.title;
  model.setAgent(*entry);
  if (agentsTabOpen(model)) services::sizeChanged(model);
}

// Freezes the current display order with one session moved to the front: a, b, c with id c becomes
// c, a, b. The id goes in even if the list does not contain it.
void freezeWithOnTop(NimbarModel& model, const std::string& id) {
  std::vector<std::string> frozen{id};
  for (const auto& s : agentListOrder(model))
    if (s.id != id) frozen.push_back(s.id);
  model.agentListFrozen = frozen;
}

// With no callback installed, every session may alert here.
bool alertsHere(const NimbarModel& model, const AgentSession& session) {
  return !model.agentIntake.alertsOnNimbar || model.agentIntake.alertsOnNimbar(session);
}

void popUpFor(NimbarModel& model, const std::string& id, bool inFront) {
  // These checks are made here because a background probe may have run since the pop-up was
  // requested: the panel can have opened, or the session can have been answered.
  if (inFront || *model.open || model.popUpsPaused()) return;
  const auto entry = stored(model, id);
  if (!entry || hidden(model, *entry) || !agentNeedsYou(entry->status)) return;
  if (!model.tabShown(nimbarAgentsTab)) return;
  model.switchTab(nimbarAgentsTab);
  model.agentPoppedUp();
  // A desktop access request shows the whole list with its session on top and closes by timer. Any
  // other request narrows the list to sessions needing attention, a state that
  // agentAccessPopupExpires refuses to close.
  if (agentCanApproveDesktopAccess(*entry)) {
    freezeWithOnTop(model, id);
    scheduleAccessPopupCollapse(model, id);
  } else {
    model.agentAttentionOnly = true;
  }
}

}  // namespace

void refreshAgentTitle(NimbarModel& model, const AgentSession& session) {
  if (!session.transcript || model.preview) return;
  const std::string path = *session.transcript;
  // The origin is looked up only while the session has none; otherwise the finding stays empty and
  // storeTitle skips it.
  const bool wantsOrigin = !session.noticeOrigin;
  auto cache = model.agentServices.noticeOrigins;
  const std::string id = session.id;
  QPointer<NimbarModel> weak(&model);
  // The worker gets copies and a weak pointer and does not touch the model itself. Results go back
  // through the main queue, where the pointer is tested before use.
  onTitleQueue(model, [weak, path, wantsOrigin, cache, id, toMain = mainQueue(model)] {
    TitleFinding found{agentTranscriptTitle(path), agentTranscriptModel(path),
                       wantsOrigin ? cache->cachedNoticeOrigin(path) : std::nullopt};
    if (!found.title && !found.model && !found.origin) return;
    toMain([weak, id, found] {
      if (weak) storeTitle(*weak, id, found);
    });
  });
}

bool agentRaisesForAccess(const AgentSession& session, int tab, const std::optional<std::string>& detail,
                          bool composing) {
  return !detail && tab == nimbarAgentsTab && agentCanApproveDesktopAccess(session) && !composing;
}

void autoRevealAgents(NimbarModel& model, const AgentSession& session) {
  if (*model.onboardingPractice || !alertsHere(model, session) || hidden(model, session)) return;
  // If the list is already open on the agents tab, with no detail shown and no text being
  // composed, an access request is only moved to the top. Every other open panel is left alone by
  // the check further down.
  if (*model.open && !model.preview &&
      agentRaisesForAccess(session, *model.tab, *model.agentDetail, model.agentComposerFocus.has_value())) {
    freezeWithOnTop(model, session.id);
    services::sizeChanged(model);
    return;
  }
  const auto* controller = nimbarControllerOf(&model);
  if (!model.pref->enabled || !model.pref->showAgents || *model.open || model.preview || model.popUpsPaused() ||
      (controller && controller->obscured()))
    return;
  std::function<bool()> probe;
  // The probe is made here, while the model can still be read, and run later on another queue. An
  // empty probe means there is nothing to ask, so the pop-up goes ahead as if the session were not
  // in front.
  if (model.agentIntake.agentFrontProbe)
    probe = model.agentIntake.agentFrontProbe(session, model.agentFrontmostBundle(), model.pref->agentAlertInFront);
  const std::string id = session.id;
  if (!probe) {
    popUpFor(model, id, false);
    return;
  }
  QPointer<NimbarModel> weak(&model);
  agentFrontRun(model, [weak, probe, id, toMain = mainQueue(model)] {
    const bool front = probe();
    toMain([weak, id, front] {
      if (weak) popUpFor(*weak, id, front);
    });
  });
}

// The pop-up closes itself only while it is still just as it was opened: on the agents tab,
// untouched, with no detail, request or finished-session reveal. The session must also still be
// waiting; resolved ones are handled by collapseResolvedAgents.
bool agentAccessPopupExpires(bool open, int tab, bool autoOpened, bool untouched,
                             const std::optional<std::string>& detail, bool attentionOnly, int requests,
                             bool doneReveal, bool stillWaiting) {
  return open && tab == nimbarAgentsTab && autoOpened && untouched && !detail && !attentionOnly && requests == 0 &&
         !doneReveal && stillWaiting;
}

void scheduleAccessPopupCollapse(NimbarModel& model, const std::string& id) {
  const QUuid token = QUuid::createUuid();
  // Each call replaces the token, so an older timer finds a different one and does nothing. With
  // pop-ups at 0 and 5 seconds, the timer at 8 is ignored and the one at 13 decides.
  model.agentAccessCollapseToken = token;
  model.scheduler().after(kAccessPopupDuration, withModel(model, [token, id](NimbarModel& m) {
    if (m.agentAccessCollapseToken != token) return;
    m.agentAccessCollapseToken.reset();
    const auto entry = stored(m, id);
    const bool waiting = entry && agentCanApproveDesktopAccess(*entry);
    if (agentAccessPopupExpires(*m.open, *m.tab, m.agentAutoOpened, *m.agentPopupUntouched, *m.agentDetail,
                                *m.agentAttentionOnly, static_cast<int>(m.agentRequests->size()),
                                m.agentDoneReveal->has_value(), waiting))
      m.collapse();
  }));
}

// Closes a panel that opened by itself once nothing needs the user. If the user has closed it or
// moved to another tab, it no longer counts as opened automatically and is left alone.
void collapseResolvedAgents(NimbarModel& model) {
  if (!model.agentAutoOpened) return;
  if (!agentsTabOpen(model)) {
    model.agentAutoOpened = false;
    return;
  }
  if (model.agentDoneReveal->has_value()) return;
  for (const auto& [id, s] : model.agents())
    if (agentNeedsYou(s.status)) return;
  if (!model.agentRequests->empty()) return;
  // Cleared before the pointer check on purpose of order: with the pointer inside the body the
  // panel stays open, and later calls return at the top instead of closing it.
  model.agentAutoOpened = false;
  const auto* controller = nimbarControllerOf(&model);
  if (controller && controller->pointerInsideBody()) return;
  model.collapse();
}

void escalateBlockingTool(NimbarModel& model, const json& envelope, const std::string& id, const std::string& tool,
                          const std::optional<std::string>& cwd, bool question) {
  // The envelope without its payload, which the escalation replaces: a
  // tool's input may be large.
  const json escalated = agentEnvelopeWithoutPayload(envelope);
  // Waits 1.2 seconds and then looks at the session afresh. If it has left the running state or
  // moved to another tool, the call did not block and nothing is sent. Otherwise a Notification
  // event is built and goes through the normal intake, as if the agent had reported it.
  model.scheduler().after(kBlockingToolDelay, withModel(model, [escalated, id, tool, cwd, question](NimbarModel& m) {
    const auto entry = stored(m, id);
    if (!entry || entry->status != AgentStatus::runningTool || entry->tool != tool) return;
    json payload = {{"hook_event_name", "Notification"},
                    {"session_id", id},
                    {"notification_type", question ? "elicitation_dialog" : "permission_prompt"}};
    if (cwd) payload["cwd"] = *cwd;
    json event = escalated;
    event["payload"] = std::move(payload);
    m.receiveAgentEvent(std::move(event));
  }));
}

void openFenwaRun(NimbarModel& model, const AgentSession& session) {
  const std::string name = session.fenwaRun.value_or(agentFolder(session.cwd));
  const QString run = QString::fromStdString(name).mid(static_cast<int>(agentInternalPrefix.size()));
  const json message = {{"action", "open-fenwa-run"}, {"run", run.toStdString()}, {"session", session.id}};
  // Converted before the collapse, so a message that cannot be turned into text leaves the panel
  // open.
  const auto text = NimbarModel::hostText(message);
  if (!text) return;
  model.collapse();
  model.sendTextToHost(*text);
}

void verifyCodexTrust(NimbarModel& model) {
  if (model.preview || *model.agentCodexAuthorizing || model.agentCodexVerifying) return;
  const double now = services::now(model);
  // At most one check starts in 120 seconds: after one at 1000, a call at 1100 returns and one at
  // 1121 goes on. The time is stored at the start, so a negative result waits just as long.
  if (!(now - model.agentCodexVerifiedAt > kTrustInterval)) return;
  // Blocks a second check while one is on the queue; the main-queue callback clears it whatever
  // the result.
  model.agentCodexVerifying = true;
  model.agentCodexVerifiedAt = now;
  auto trusted = seams(model).codexTrusted;
  QPointer<NimbarModel> weak(&model);
  onQueue(model, "zarn.nimbar.codex-trust", [weak, trusted, toMain = mainQueue(model)] {
    // An unset callback counts as not trusted, so the hooks are not refreshed.
    const bool ok = trusted && trusted();
    toMain([weak, ok] {
      if (!weak) return;
      weak->agentCodexVerifying = false;
      if (ok) refreshAgentHooks(*weak);
    });
  });
}

}  // namespace nimbar
