#pragma once

#include "agents/record/agent_session.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nimbar {

// A front question about one session: answered at once (yes, no) or by a
// finer check that may read files or ask other programs. `terminalWindow`
// asks whether the window owning a tty is the active window: the check of
// terminals that take no scripts.
struct AgentFrontProbe {
  enum class Kind { claudeDesktop, codexDesktop, terminal, exact, no, yes, terminalWindow };
  Kind kind = Kind::no;
  // claudeDesktop: the Claude Code session id; codexDesktop: the thread;
  // terminalWindow: the tty
  std::string text;
  AgentTerminalTarget target;
  std::shared_ptr<const AgentFrontProbe> inner;  // exact

  bool operator==(const AgentFrontProbe& other) const;

  static AgentFrontProbe yes();
  static AgentFrontProbe no();
  static AgentFrontProbe claudeDesktop(std::string cli);
  static AgentFrontProbe codexDesktop(std::string thread);
  static AgentFrontProbe terminal(AgentTerminalTarget target);
  static AgentFrontProbe exact(AgentFrontProbe inner);
  static AgentFrontProbe terminalWindow(std::string tty);
};

// Main thread, cheap: decides from the frontmost application's bundle what
// it can and names the finer check otherwise.
AgentFrontProbe agentFrontProbe(const AgentSession& session, const std::optional<std::string>& frontmost,
                                const std::optional<std::string>& own);
// With `alertInFront`, only a positive finer check holds an alert back.
AgentFrontProbe agentAlertProbe(const AgentSession& session, const std::optional<std::string>& frontmost,
                                const std::optional<std::string>& own, bool alertInFront);

// Blocking: the title of the Codex desktop app's window when it is the
// active one; none otherwise or when no window manager says.
std::optional<std::string> codexDesktopShownTitle();

// Blocking: true, false, or none when the check cannot be made here.
std::optional<bool> agentFrontKnown(const AgentFrontProbe& probe, const std::filesystem::path& home);
// Blocking: whether the session counts as in front. A check that cannot be
// made counts as not in front, so alerts still reach the user.
bool resolveAgentFrontProbe(const AgentFrontProbe& probe, const std::filesystem::path& home);

}  // namespace nimbar
