/*
 * Turns approval prompts that agents show in their terminals into cards of the model, and gives
 * the model its ways to reach a terminal. wire() builds the watcher and installs the callbacks. An
 * approval event from gemini or cursor then passes through noteTerminalApprovalEvent() to the
 * watcher, whose links make a card with offerTerminalApproval(), ask whether it is still pending,
 * or take it away. Callbacks that need the model hold it by a QPointer, which empties when the
 * model is destroyed; those that capture `this` need the link to be alive when they run.
 */
#include "panel/agent_terminal_link.h"

#include "agents/hub/reply_channel.h"
#include "agents/list/agent_session_places.h"
#include "agents/requests/agent_sources.h"
#include "agents/requests/answer_body.h"
#include "agents/requests/front_queue.h"
#include "agents/terminal/agent_input.h"
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/agent_launcher.h"
#include "agents/terminal/desktop_send.h"
#include "agents/terminal/front_probe.h"
#include "agents/terminal/jump_plan.h"
#include "agents/terminal/terminal_prompt.h"
#include "agents/terminal/terminal_hooks.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/onboarding_hooks.h"
#include "platform/desktop_apps.h"
#include "platform/window_probe.h"
#include "core/background.h"

#include <QPointer>
#include <QTimer>

#include <unistd.h>

#include <filesystem>

namespace nimbar {

namespace {

using nlohmann::json;

// This process as the front probe names applications.
std::string ownBundle() {
  // A failed read leaves an empty name instead of throwing.
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
}

// The tool a card names: the latest recorded call when it is the same call
// (same input, or no input given), else the session's tool.
void takeRecentCall(const NimbarModel& model, const AgentSession& session, AgentPendingRequest& request) {
  // Set first, so that each early return below leaves the card with a tool name.
  request.tool = session.tool.empty() ? "Bash" : session.tool;
  const auto uses = model.agentServices.recentToolUses.find(session.id);
  if (uses == model.agentServices.recentToolUses.end() || uses->second.empty()) return;
  const auto& last = uses->second.back();
  const bool empty = request.input.is_null() || (request.input.is_object() && request.input.empty());
  // Another input means the latest record is a different call: a request for "ls" after a recorded
  // "pwd" keeps the session's tool and gets no toolUseId.
  if (!empty && last.input != request.input) return;
  request.tool = last.name;
  request.toolUseId = last.id;
  if (empty) request.input = last.input;
}

// Keeps a session to one pending request here: asked before a watch starts and again before a card
// is made, since one may have arrived in between.
bool hasRequestOf(const NimbarModel& model, const std::string& session) {
  for (const auto& r : *model.agentRequests)
    if (r->sessionId == session) return true;
  return false;
}

}  // namespace

std::optional<std::string> offerTerminalApproval(NimbarModel& model, const std::string& id, const std::string& source,
                                                 const json& input,
                                                 std::function<void(std::optional<std::string>)> deliver,
                                                 std::shared_ptr<SerialQueue> queue) {
  if (!model.pref->enabled || !model.pref->agentApprovals) return std::nullopt;
  const auto found = model.agents().find(id);
  if (found == model.agents().end()) return std::nullopt;
  // A copy, because its status may change below and is then handed back through setAgent().
  AgentSession session = found->second;
  // Cursor is let through even when the session's status does not show that it needs you; the
  // status is raised below.
  if (!agentNeedsYou(session.status) && source != "cursor") return std::nullopt;
  if (hasRequestOf(model, id)) return std::nullopt;
  auto request = std::make_shared<AgentPendingRequest>();
  request->id = agentNewRequestId();
  request->sessionId = id;
  request->source = source;
  // Has to precede takeRecentCall(), which fills an empty object from the latest recorded call.
  // Input that is not an object counts as empty.
  request->input = input.is_object() ? input : json::object();
  takeRecentCall(model, session, *request);
  request->created = std::chrono::system_clock::now();
  // `queue` and `deliver` are moved into the channel, so from here the answer can go only through
  // it.
  request->channel = AgentReplyChannel::detached(std::move(queue), std::move(deliver));
  request->terminal = true;
  // Only cursor gets here, given the check above: its session is set to waiting, and the sound and
  // the alert go out before the bypass is looked at.
  if (!agentNeedsYou(session.status)) {
    session.status = AgentStatus::waiting;
    model.setAgent(session);
    model.playAgentSound(AgentSoundEvent::attention, 0, NimbarCue::approval);
    model.pushAgentAlert(session, AgentAlertKind::approval);
  }
  // A bypassed request is noted and allowed at once without joining the list. The caller gets no
  // id, although `deliver` has been given its answer.
  if (model.agentBypassAllows(*request)) {
    model.noteAgentApproval(*request);
    request->channel->reply(agentDecision(true, source, std::nullopt, std::nullopt, std::nullopt));
    return std::nullopt;
  }
  // The list is copied, extended and assigned back whole, and only then do the resize, reveal and
  // escalation steps run, so they find the card in it.
  auto requests = *model.agentRequests;
  requests.push_back(request);
  model.agentRequests = std::move(requests);
  // A new card changes the panel's height only while the agents tab is the one open.
  if (*model.open && *model.tab == nimbarAgentsTab && model.sizeChanged) model.sizeChanged();
  collapseResolvedAgents(model);
  model.revealForAgentRequest(request.get(), false);
  model.scheduleAgentEscalation(*request);
  return request->id;
}

AgentTerminalLink::AgentTerminalLink(std::filesystem::path home)
    : home_(std::move(home)), probe_(makeWindowProbe()) {}

// Defined here because the header only declares the watcher and probe types, and deleting them
// needs their full definitions.
AgentTerminalLink::~AgentTerminalLink() = default;

void AgentTerminalLink::wire(NimbarModel& model) {
  QPointer<NimbarModel> weak(&model);
  AgentPromptLinks links;
  links.offer = [weak](const AgentSession& session, const std::string& source, const json& input,
                       std::function<void(std::optional<std::string>)> deliver,
                       std::shared_ptr<SerialQueue> queue) -> std::optional<std::string> {
    // With the model gone there is no card, which the watcher sees as an offer without an id.
    if (!weak) return std::nullopt;
    return offerTerminalApproval(*weak, session.id, source, input, std::move(deliver), std::move(queue));
  };
  links.pending = [weak](const std::string& request) {
    if (!weak) return false;
    for (const auto& r : *weak->agentRequests)
      if (r->id == request) return true;
    return false;
  };
  links.vanished = [weak](const std::string& request, const std::string& session) {
    if (!weak) return;
    // The request is closed without an answer while it is still in the list; once removed, its
    // channel could not be found here.
    for (const auto& r : *weak->agentRequests)
      if (r->id == request && r->channel) r->channel->reply(std::nullopt);
    weak->removeAgentRequest(request);
    auto it = weak->agents().find(session);
    // Only a session still marked as needing you goes back to running; a status that has moved on
    // since is left alone.
    if (it != weak->agents().end() && agentNeedsYou(it->second.status)) {
      AgentSession changed = it->second;
      changed.status = AgentStatus::runningTool;
      weak->setAgent(changed);
    }
  };
  // noteTerminalApprovalEvent() uses this watcher without a check, so wire() must run before any
  // event arrives. Wiring again replaces the watcher.
  watcher_ = std::make_unique<AgentPromptWatcher>(std::move(links));

  auto& intake = model.agentIntake;
  intake.noteTerminalApprovalEvent = [this, weak](const std::string& source, const std::string& event,
                                                  const json& payload, const std::string& session) {
    if (weak) noteTerminalApprovalEvent(*weak, source, event, payload, session);
  };
  const auto home = home_;
  intake.agentFrontProbe = [home](const AgentSession& session, const std::optional<std::string>& frontmost,
                                  bool alertInFront) -> std::function<bool()> {
    auto probe = agentAlertProbe(session, frontmost, ownBundle(), alertInFront);
    // A null function tells the caller that there is nothing to probe. Otherwise the resolving is
    // put off until the returned function is called, which holds its own copies of the probe and
    // the home path.
    if (probe.kind == AgentFrontProbe::Kind::no) return nullptr;
    return [probe, home] { return resolveAgentFrontProbe(probe, home); };
  };
  model.agentFrontmostBundle = [this]() -> std::optional<std::string> {
    auto front = probe_->frontmost();
    if (!front) return std::nullopt;
    // The bundle found for the window's process is preferred, and the window's own name stands in
    // when there is none.
    if (auto bundle = agentDesktopApps().bundleOf(front->pid)) return bundle;
    return front->name;
  };
  intake.services.agentCycleMode = [](const AgentSession& session, const std::string& mode) {
    return agentCycleMode(mode, agentInputRoute(session), 6);
  };
  model.agentListLinks.activateAgentTerminal = [this, weak](const AgentSession& session) {
    if (weak) activateAgentTerminal(*weak, session);
  };
  model.agentListLinks.showLauncher = [weak, home](const std::optional<std::string>& cwd) {
    if (!weak) return;
    std::vector<AgentSession> sessions;
    for (const auto& [id, session] : weak->agents()) sessions.push_back(session);
    agentLauncher().show(sessions, cwd, home);
    if (weak->sizeChanged) weak->sizeChanged();
  };
  model.agentListLinks.revealDesktopAccessCard = [](const std::string& id) {
    // Waits 600 ms on the event loop, then scrolls on a background thread. Each step holds its own
    // copy of the id and needs neither the link nor the model.
    QTimer::singleShot(600, [id] { background::run([id] { agentScrollDesktopAccessCard(id); }); });
  };
}

void AgentTerminalLink::activateAgentTerminal(NimbarModel& model, const AgentSession& session) {
  // An onboarding demo gets the first say, and when it returns true no real jump follows.
  if (const auto& demo = nimbarOnboardingDemoJump(); demo && demo(session)) return;
  auto plan = agentJumpPlan(session);
  // A plan that consists of this one step goes to the hook and never to runAgentJumpPlan(); with
  // no hook set, nothing happens.
  if (plan == AgentJumpPlan{AgentJumpStep::zarnWindow()}) {
    if (const auto& open = agentTerminalHooks().openFenwaRun) open(session);
    return;
  }
  (void)model;
  runAgentJumpPlan(std::move(plan), home_);
}

// The `nimbar::` is needed: inside the class the plain name finds this method, not the free
// function.
void AgentTerminalLink::activateOffNimbarAgent(const std::string& id) { nimbar::activateOffNimbarAgent(id, home_); }

void AgentTerminalLink::noteTerminalApprovalEvent(NimbarModel& model, const std::string& source,
                                                  const std::string& event, const json& payload,
                                                  const std::string& id) {
  if (!agentTerminalApprovalSources().contains(source)) return;
  // Doubles as the sign that the event announces a prompt: left unset, the method ends without a
  // watch.
  std::optional<json> input;
  double wait = 0;
  // The default makes a missing type compare unequal instead of throwing.
  if (source == "gemini" && event == "Notification" && payload.is_object() &&
      payload.value("notification_type", json()) == "permission_prompt") {
    input = agentGeminiPermissionInput(payload);
    wait = 3;
  } else if (source == "cursor" && event == "PreToolUse") {
    // A call without usable tool_input still counts, with an empty object that the card may later
    // fill from the recorded call.
    input = payload.is_object() && payload.contains("tool_input") && payload["tool_input"].is_object()
                ? payload["tool_input"]
                : json::object();
    wait = 15;
  }
  if (!input || !model.pref->enabled || !model.pref->agentApprovals) return;
  const auto found = model.agents().find(id);
  // Sessions that run inside an app or carry a host are not watched.
  if (found == model.agents().end() || found->second.inApp() || found->second.host) return;
  // offerTerminalApproval() repeats this check and those of the preferences, since they may change
  // while the watch runs.
  if (hasRequestOf(model, id)) return;
  watcher_->watch(found->second, source, *input, wait);
}

}  // namespace nimbar
