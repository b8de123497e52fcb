/*
 * Turns a session record into an ordered plan of steps that bring it to the front, without
 * carrying out a step. agentJumpPlan returns a finished plan at once for in-app sessions and web
 * chats. For the rest it gathers desktop app steps, the single step terminalStep offers, the
 * window of the tty, and last an activate step built from the origin and the terminal table.
 * agentOffNimbarJumpPlan does the same with nothing but an id, a source and an optional desktop
 * record.
 */
#include "agents/terminal/jump_plan.h"

#include "agents/hub/agent_payload.h"
#include "agents/list/agent_session_places.h"
#include "agents/terminal/terminal_hooks.h"

#include <algorithm>
#include <utility>

namespace nimbar {

namespace {

const std::vector<std::string>& editorBundleList() {
  static const std::vector<std::string> list{"com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92",
                                             "com.exafunction.windsurf", "com.microsoft.VSCodeInsiders"};
  return list;
}

// Keeps the order of first insertion, so an origin bundle put in first stays preferred when the
// terminal table names it again.
void appendOnce(std::vector<std::string>& list, const std::string& bundle) {
  if (std::find(list.begin(), list.end(), bundle) == list.end()) list.push_back(bundle);
}

// The one step the session's terminal program gives, if any.
std::optional<AgentJumpStep> terminalStep(const AgentSession& s) {
  using Kind = AgentTerminalTarget::Kind;
  // The target's values are kind, tty, iTerm session and folder, in that order.
  if (s.terminal == "Apple_Terminal" && !s.tty.empty())
    return AgentJumpStep::terminal({Kind::appleTerminal, s.tty, "", ""});
  // Either identifier is enough for iTerm; the other may be empty.
  if (s.terminal == "iTerm.app" && (!s.itermSession.empty() || !s.tty.empty()))
    return AgentJumpStep::terminal({Kind::iterm, s.tty, s.itermSession, ""});
  // Ghostty is found by folder, so the folder is required while the tty may be empty.
  if (s.terminal == "ghostty" && !s.cwd.empty()) return AgentJumpStep::terminal({Kind::ghostty, s.tty, "", s.cwd});
  if (s.terminal == "tmux" && !s.tty.empty()) return AgentJumpStep::tmux(s.tty);
  if (s.terminal == "WarpTerminal" && s.focusURL && agentWarpFocusURL(*s.focusURL))
    return AgentJumpStep::warp(*s.focusURL);
  if (s.terminal == "vscode" && s.hostPids && !s.hostPids->empty())
    return AgentJumpStep::editorTerminal(agentEditorBundles(s), *s.hostPids);
  // Terminals without a case above, or lacking the value their case needs, leave the jump to the
  // window and activate steps.
  return std::nullopt;
}

}  // namespace

std::vector<std::string> agentTerminalBundles(const std::string& terminal) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table{
      {"Apple_Terminal", {"com.apple.Terminal"}},
      {"iTerm.app", {"com.googlecode.iterm2"}},
      {"ghostty", {ghosttyBundle}},
      {"WezTerm", {weztermBundle}},
      {"vscode", {"com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92", "com.exafunction.windsurf"}},
      {"WarpTerminal", {"dev.warp.Warp-Stable"}},
      {"zed", {"dev.zed.Zed"}},
      {"kitty", {kittyBundle}},
      {"Alacritty", {"org.alacritty"}},
  };
  for (const auto& [name, bundles] : table)
    if (name == terminal) return bundles;
  return {};
}

// A bundle from the known family moves to the front and gives four entries; an unlisted one gives
// five.
std::vector<std::string> agentEditorBundles(const AgentSession& session) {
  if (session.bundle.empty()) return editorBundleList();
  std::vector<std::string> out{session.bundle};
  for (const auto& bundle : editorBundleList())
    if (bundle != session.bundle) out.push_back(bundle);
  return out;
}

std::string agentOriginBundle(const AgentSession& session) {
  if (!session.bundle.empty()) return session.bundle;
  if (auto embedded = agentEmbeddedApplication(session)) return embedded->bundle;
  return "";
}

AgentJumpPlan agentJumpPlan(const AgentSession& session) {
  if (session.inApp()) return {AgentJumpStep::zarnWindow()};
  // An empty answer from the hook means the session is no web chat, and planning goes on.
  if (const auto& web = agentTerminalHooks().agentWebJumpPlan)
    if (auto plan = web(session)) return *plan;
  AgentJumpPlan plan;
  if (agentInClaudeDesktop(session)) plan.push_back(AgentJumpStep::claudeDesktop(session.id));
  if (session.source == "codex") plan.push_back(AgentJumpStep::codexThread(session.id));
  auto step = terminalStep(session);
  // Read before the step is moved from. The moved-from optional still holds a value, so the later
  // test of `step` stays right.
  const bool scripted = step && step->kind == AgentJumpStep::Kind::terminal;
  if (step) plan.push_back(std::move(*step));
  // Linux terminals take no scripts: the window of the tty's terminal is
  // raised instead, also after a scripted step (Ghostty's), which fails here.
  if ((!step || scripted) && !session.tty.empty()) plan.push_back(AgentJumpStep::terminalWindow(session.tty));
  // May stay empty when neither origin nor terminal is known; the activate step is added even so.
  // A Ghostty session with folder and tty thus plans terminal, terminalWindow, activate, while a
  // tmux one plans tmux, activate.
  std::vector<std::string> activate;
  if (auto origin = agentOriginBundle(session); !origin.empty()) activate.push_back(origin);
  for (const auto& bundle : agentTerminalBundles(session.terminal)) appendOnce(activate, bundle);
  plan.push_back(AgentJumpStep::activate(std::move(activate)));
  return plan;
}

// The desktop record outranks the source. A missing or unknown source gives an empty plan.
AgentJumpPlan agentOffNimbarJumpPlan(const std::string& id, const std::optional<std::string>& source,
                                     const std::optional<ClaudeDesktopRecord>& desktop) {
  if (desktop) return {AgentJumpStep::claudeDesktop(id), AgentJumpStep::activate({claudeDesktopBundle})};
  if (source == "codex") return {AgentJumpStep::codexThread(id), AgentJumpStep::activate({codexDesktopBundle})};
  if (source == "claude") return {AgentJumpStep::activate({claudeDesktopBundle})};
  return {};
}

}  // namespace nimbar
