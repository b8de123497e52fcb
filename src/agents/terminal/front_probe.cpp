/*
 * Tells whether the place where an agent session runs is what the user has in front, in two
 * stages. The first turns the frontmost application and the session's jump plan into a probe,
 * which is either already a yes or no or names what is still to be compared. The second resolves
 * that probe against the desktop apps' files and the active window, and may find that it cannot
 * tell. For alerts the probe is first made stricter, so that being in the right application is not
 * enough.
 */
#include "agents/terminal/front_probe.h"

#include "agents/list/agent_session_places.h"
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/claude_desktop_files.h"
#include "agents/terminal/desktop_send.h"
#include "agents/terminal/jump_plan.h"
#include "agents/terminal/terminal_hooks.h"
#include "platform/desktop_apps.h"

#include <algorithm>

namespace nimbar {

namespace {

AgentFrontProbe make(AgentFrontProbe::Kind kind, std::string text = {}) {
  AgentFrontProbe probe;
  probe.kind = kind;
  probe.text = std::move(text);
  return probe;
}

// The bundle of the terminal application a target addresses.
std::string targetBundle(const AgentTerminalTarget& target) {
  // These must be spelled like the frontmost application's identifier, with which agentFrontProbe
  // compares them.
  switch (target.kind) {
    case AgentTerminalTarget::Kind::appleTerminal: return "com.apple.Terminal";
    case AgentTerminalTarget::Kind::iterm: return "com.googlecode.iterm2";
    case AgentTerminalTarget::Kind::ghostty: return ghosttyBundle;
  }
  return "";
}

std::optional<bool> claudeDesktopShows(const std::string& cli, const std::filesystem::path& home) {
  auto focus = claudeDesktopFocusedSession(claudeDesktopLog(home));
  if (focus.kind == ClaudeDesktopFocus::Kind::unknown) return std::nullopt;
  std::optional<std::string> local;
  if (focus.kind == ClaudeDesktopFocus::Kind::session) local = focus.session;
  // When the app shows no session, or no id is found for the shown one, the left side is empty and
  // compares unequal: a firm no, unlike the unknown focus above.
  return claudeDesktopCliSession(local, claudeDesktopSessionRecords(home)) == cli;
}

// Whether the tty's terminal window (as the jump finds it) is the active
// window. Another program's window in front is a plain no; a window of the
// terminal's own process is compared window by window, and is none when the
// process shows several windows and the tty's cannot be told among them.
std::optional<bool> ttyWindowInFront(const std::string& tty) {
  if (tty.empty()) return std::nullopt;
  const auto active = agentDesktopApps().activeWindow();
  if (!active || active->pid <= 0) return std::nullopt;
  const auto place = agentTtyWindow(tty);
  if (!place) return std::nullopt;
  // The owner is compared before the window is asked for, so another program in front gives a no
  // even when the tty's own window cannot be told.
  if (place->owner != active->pid) return false;
  if (!place->window) return std::nullopt;
  return *place->window == active->window;
}

std::optional<bool> codexDesktopShows(const std::string& thread, const std::filesystem::path& home) {
  // The index name must equal the window title exactly. A thread without a name gives no answer
  // rather than a no.
  const auto name = codexThreadName(thread, codexSessionIndex(home));
  if (!name) return std::nullopt;
  const auto title = codexDesktopShownTitle();
  if (!title) return std::nullopt;
  return *title == *name;
}

// The tty of the plan's window step, when it has one.
std::optional<std::string> windowStepTty(const AgentJumpPlan& plan) {
  for (const auto& step : plan)
    if (step.kind == AgentJumpStep::Kind::terminalWindow) return step.text;
  return std::nullopt;
}

}  // namespace

bool AgentFrontProbe::operator==(const AgentFrontProbe& other) const {
  if (kind != other.kind || text != other.text || target != other.target) return false;
  // Reached with at least one side empty, so this is true only when both are. Otherwise the
  // contents are compared, since two probes built separately hold different pointers.
  if (!inner || !other.inner) return inner == other.inner;
  return *inner == *other.inner;
}

AgentFrontProbe AgentFrontProbe::yes() { return make(Kind::yes); }
AgentFrontProbe AgentFrontProbe::no() { return make(Kind::no); }
AgentFrontProbe AgentFrontProbe::claudeDesktop(std::string cli) { return make(Kind::claudeDesktop, std::move(cli)); }
AgentFrontProbe AgentFrontProbe::codexDesktop(std::string thread) {
  return make(Kind::codexDesktop, std::move(thread));
}
AgentFrontProbe AgentFrontProbe::terminal(AgentTerminalTarget target) {
  auto probe = make(Kind::terminal);
  probe.target = std::move(target);
  return probe;
}
AgentFrontProbe AgentFrontProbe::exact(AgentFrontProbe inner) {
  auto probe = make(Kind::exact);
  // The inner probe is held by pointer because a type cannot contain a value of itself.
  probe.inner = std::make_shared<const AgentFrontProbe>(std::move(inner));
  return probe;
}
AgentFrontProbe AgentFrontProbe::terminalWindow(std::string tty) { return make(Kind::terminalWindow, std::move(tty)); }

std::optional<std::string> codexDesktopShownTitle() {
  const auto active = agentDesktopApps().activeWindow();
  if (!active || active->title.empty()) return std::nullopt;
  const auto names = desktopAppExecutables(codexDesktopBundle);
  // Checking the program keeps another application's window from counting just because its title
  // equals a thread's name.
  if (std::find(names.begin(), names.end(), active->executable) == names.end()) return std::nullopt;
  return active->title;
}

AgentFrontProbe agentFrontProbe(const AgentSession& session, const std::optional<std::string>& frontmost,
                                const std::optional<std::string>& own) {
  if (!frontmost) return AgentFrontProbe::no();
  // A session inside this application has no outside window to look for; without a known own
  // identifier the answer is no.
  if (session.inApp()) return own && *frontmost == *own ? AgentFrontProbe::yes() : AgentFrontProbe::no();
  // The hook is asked before the rules below and may pass by returning none.
  if (const auto& web = agentTerminalHooks().agentWebFrontProbe)
    if (auto probe = web(session, frontmost)) return *probe;
  // With another application in front, a Codex session goes on to the jump plan like the rest.
  if (agentInCodexDesktop(session) && *frontmost == codexDesktopBundle)
    return AgentFrontProbe::codexDesktop(session.id);
  const auto plan = agentJumpPlan(session);
  // The plan's last step names the applications that can host the session; a plan that ends in
  // anything else gives nothing to compare with.
  if (plan.empty() || plan.back().kind != AgentJumpStep::Kind::activate) return AgentFrontProbe::no();
  const auto& hosts = plan.back().bundles;
  const auto windowTty = windowStepTty(plan);
  // A terminal no application stands for: only its window can tell.
  if (hosts.empty() && windowTty) return AgentFrontProbe::terminalWindow(*windowTty);
  // An empty host list also ends here, which is why the window-only case has to be handled before.
  if (std::find(hosts.begin(), hosts.end(), *frontmost) == hosts.end()) return AgentFrontProbe::no();
  if (*frontmost == claudeDesktopBundle)
    return agentInClaudeDesktop(session) ? AgentFrontProbe::claudeDesktop(session.id) : AgentFrontProbe::no();
  // The finest check available is chosen: a terminal target of the application in front, then the
  // window of the tty, and a plain yes only when the plan offers neither.
  for (const auto& step : plan)
    if (step.kind == AgentJumpStep::Kind::terminal && targetBundle(step.target) == *frontmost)
      return AgentFrontProbe::terminal(step.target);
  if (windowTty) return AgentFrontProbe::terminalWindow(*windowTty);
  return AgentFrontProbe::yes();
}

AgentFrontProbe agentAlertProbe(const AgentSession& session, const std::optional<std::string>& frontmost,
                                const std::optional<std::string>& own, bool alertInFront) {
  auto probe = agentFrontProbe(session, frontmost, own);
  if (!alertInFront) return probe;
  // A plain yes says only that the application is in front, which does not show that the session
  // itself is visible, so it turns into a no here. Probes that name a session, terminal or window
  // are kept, wrapped as exact.
  if (probe.kind == AgentFrontProbe::Kind::yes || probe.kind == AgentFrontProbe::Kind::no)
    return AgentFrontProbe::no();
  return AgentFrontProbe::exact(std::move(probe));
}

std::optional<bool> agentFrontKnown(const AgentFrontProbe& probe, const std::filesystem::path& home) {
  switch (probe.kind) {
    case AgentFrontProbe::Kind::claudeDesktop: return claudeDesktopShows(probe.text, home);
    case AgentFrontProbe::Kind::codexDesktop: return codexDesktopShows(probe.text, home);
    // A terminal's selected tab cannot be read here (no scripts): the
    // window that owns the target's tty stands for it.
    case AgentFrontProbe::Kind::terminal: return ttyWindowInFront(probe.target.tty);
    case AgentFrontProbe::Kind::terminalWindow: return ttyWindowInFront(probe.text);
    // An exact probe does not pass on "cannot tell": an unknown inner answer, like a missing inner
    // probe, becomes false.
    case AgentFrontProbe::Kind::exact: return probe.inner && agentFrontKnown(*probe.inner, home).value_or(false);
    case AgentFrontProbe::Kind::yes: return true;
    case AgentFrontProbe::Kind::no: return false;
  }
  return std::nullopt;
}

bool resolveAgentFrontProbe(const AgentFrontProbe& probe, const std::filesystem::path& home) {
  // Callers that need a plain answer get false for unknown. With no focus line in the Claude logs,
  // for instance, agentFrontKnown gives none and this gives false.
  return agentFrontKnown(probe, home).value_or(false);
}

}  // namespace nimbar
