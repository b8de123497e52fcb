/*
 * Decides how a waiting request reaches the user: inside the panel when that is open, otherwise by
 * popping up the agents tab unless a probe finds the session already in front. A clock looks at
 * requests still queued after set delays, and one of its checks escalates with a sound and a
 * reveal that skips the probe. Time passes between intake, probe and check, so the later steps
 * test the current state again. The wait shown by agentCompactWaitSince is worked out from
 * creation times and needs no timer.
 */
#include "model/nimbar_model.h"

#include "agents/requests/front_queue.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <QPointer>

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace nimbar {

namespace {

// Seconds after the intake at which a waiting request is looked at again;
// only the check at kEscalateAfter escalates.
constexpr double kEscalationChecks[] = {60, 300, 3600};
// Has to equal an entry above exactly, because the check compares with ==; otherwise nothing would
// escalate.
constexpr double kEscalateAfter = 300;
constexpr std::chrono::seconds kCompactWaitAfter{60};

}  // namespace

// ---- Reveal and pop-up ----

void NimbarModel::revealForAgentRequest(const AgentPendingRequest* request, bool escalated) {
  if (*onboardingPractice || !agentPopUpAllowed()) return;
  if (*open) {
    revealInOpenPanel(request);
    return;
  }
  // A pause holds back pop-ups only; an open panel has been dealt with above.
  if (popUpsPaused()) return;
  // A null request is treated like an unknown session: there is nothing to probe, so the tab pops
  // up at once. Past that test `request` is not null, which the use of its id below relies on.
  const auto session = request ? agents_.find(request->sessionId) : agents_.end();
  if (escalated || session == agents_.end()) {
    popUpForAgentRequest();
    return;
  }
  std::function<bool()> inFront;
  // The frontmost bundle and the preference are read here, before the queue is involved; only the
  // returned function runs there. A missing probe or an empty result leads to an immediate pop-up.
  if (agentIntake.agentFrontProbe)
    inFront = agentIntake.agentFrontProbe(session->second, agentFrontmostBundle(), pref->agentAlertInFront);
  if (!inFront) {
    popUpForAgentRequest();
    return;
  }
  popUpUnlessInFront(std::move(inFront), request->id);
}

void NimbarModel::revealInOpenPanel(const AgentPendingRequest* request) {
  const bool onAgents = *tab == nimbarAgentsTab;
  // An open detail or a focused composer is not disturbed: the list is narrowed only when neither
  // is there and the request can show inline.
  if (request && onAgents && !agentDetail->has_value() && !agentComposerFocus && agentRequestInline(*request)) {
    agentAttentionOnly = true;
    callSizeChanged();
    return;
  }
  // With the agents tab open, the intake and the escalation check announce the size change
  // themselves.
  if (!onAgents) callSizeChanged();
}

// The front check may wait for other programs, so it runs on the front
// queue; the answer is weighed on the main thread against the state then.
void NimbarModel::popUpUnlessInFront(std::function<bool()> inFront, const std::string& id) {
  QPointer<NimbarModel> weak(this);
  agentFrontQueue().async([weak, inFront = std::move(inFront), id] {
    const bool front = inFront();
    onMain([weak, front, id] {
      // The queue only carries the weak pointer, which is tested here before use. The id stands in
      // for the request, which may have been answered while the probe ran.
      if (front || !weak || *weak->open || weak->popUpsPaused() || !weak->agentRequestPending(id)) return;
      weak->popUpForAgentRequest();
    });
  });
}

void NimbarModel::popUpForAgentRequest() {
  // Tested again because the probed path arrives later, when the preferences or the screen may
  // have changed.
  if (!agentPopUpAllowed()) return;
  switchTab(nimbarAgentsTab);
  agentPoppedUp();
  agentAttentionOnly = true;
}

void NimbarModel::agentPoppedUp() {
  agentAutoOpened = true;
  const auto* controller = nimbarControllerOf(this);
  // A pointer already inside the body counts as a touch; without a controller the pop-up starts
  // untouched.
  agentPopupUntouched = !(controller && controller->pointerInsideBody());
}

bool NimbarModel::agentPopUpAllowed() const {
  return pref->enabled && pref->showAgents && !preview && !agentScreenObscured() && tabShown(nimbarAgentsTab);
}

bool NimbarModel::agentScreenObscured() const {
  const auto* controller = nimbarControllerOf(this);
  return controller && controller->obscured();
}

// ---- Escalation ----

// One timer serves the checks of every waiting request; a request's checks
// go as soon as it leaves the queue, whichever way it leaves.
void NimbarModel::startAgentEscalations() {
  // Must run before a request is scheduled or the queue change is handled, as both use the clock
  // without a null test.
  agentEscalations_ = std::make_unique<AgentEscalationClock>(
      *scheduler_, std::vector<double>(std::begin(kEscalationChecks), std::end(kEscalationChecks)),
      [this](const std::string& id, double seconds) { agentEscalationCheck(id, seconds); });
}

void NimbarModel::scheduleAgentEscalation(const AgentPendingRequest& request) { agentEscalations_->arm(request.id); }

std::size_t NimbarModel::agentEscalationsArmed() const { return agentEscalations_->armed(); }

void NimbarModel::agentRequestsChanged() {
  if (agentEscalations_->armed() == 0) return;
  std::unordered_set<std::string> waiting;
  for (const auto& request : *agentRequests) waiting.insert(request->id);
  agentEscalations_->keepOnly([&waiting](const std::string& id) { return waiting.contains(id); });
}

void NimbarModel::agentEscalationCheck(const std::string& id, double seconds) {
  const auto& queue = *agentRequests;
  const auto found = std::find_if(queue.begin(), queue.end(), [&id](const auto& r) { return r->id == id; });
  if (found == queue.end()) return;
  // Holds the request alive should a slot of the signal below take it out of the queue.
  const std::shared_ptr<AgentPendingRequest> waiting = *found;
  QPointer<NimbarModel> weak(this);
  emit modelChanged();
  // A slot may have deleted the model, so no member is touched before this test.
  if (!weak) return;
  callSizeChanged();
  if (seconds == kEscalateAfter) escalateOverdueRequest(*waiting);
}

void NimbarModel::escalateOverdueRequest(const AgentPendingRequest& request) {
  if (!agentShouldEscalate(request)) return;
  const bool question = request.kind() == AgentRequestKind::question;
  playAgentSound(question ? AgentSoundEvent::question : AgentSoundEvent::attention, 0,
                 question ? NimbarCue::question : NimbarCue::approval);
  // The sound has already played; only the reveal is held back, and the 3600 second check does not
  // make up for it.
  if (agentOthersBusy(request.sessionId) != 0 || popUpsPaused() || agentScreenObscured()) return;
  if (*open && *tab != nimbarAgentsTab && !*entry) switchTab(nimbarAgentsTab);
  revealForAgentRequest(&request, true);
}

bool NimbarModel::agentShouldEscalate(const AgentPendingRequest& request) const {
  if (!pref->enabled || !pref->showAgents || preview || *onboardingPractice) return false;
  if (!agentRequestPending(request.id)) return false;
  const auto session = agents_.find(request.sessionId);
  // A request whose session is unknown still escalates; only a hidden session silences it.
  return session == agents_.end() || !agentHidden(session->second);
}

int NimbarModel::agentOthersBusy(const std::string& sessionId) const {
  int busy = 0;
  for (const auto& [id, session] : agents_)
    if (id != sessionId && agentBusy(session.status) && !agentHidden(session)) ++busy;
  return busy;
}

std::optional<std::chrono::system_clock::time_point> NimbarModel::agentCompactWaitSince() const {
  if (!pref->showAgents) return std::nullopt;
  const auto now = agentClockNow();
  std::optional<std::chrono::system_clock::time_point> since;
  for (const auto& request : *agentRequests) {
    // Exactly 60 seconds is enough. With requests 90, 70 and 20 seconds old, the last is skipped
    // and the creation time of the first is returned.
    if (now - request->created < kCompactWaitAfter) continue;
    const auto session = agents_.find(request->sessionId);
    if (session != agents_.end() && agentHidden(session->second)) continue;
    if (!since || request->created < *since) since = request->created;
  }
  return since;
}

}  // namespace nimbar
