#pragma once

#include "agents/record/agent_session.h"
#include "agents/sources/browser_bridge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One way of bringing a session to the front. Only the fields of its kind
// are set; equality compares kind and every field.
struct AgentJumpStep {
  enum class Kind {
    claudeDesktop,   // text: the Claude Code session id
    codexThread,     // text: the Codex thread id
    terminal,        // target
    tmux,            // text: the pane's tty
    warp,            // text: the session's Warp focus value
    editorTerminal,  // bundles, pids
    terminalWindow,  // text: the tty whose terminal window is raised
    activate,        // bundles, in order of preference
    browserTab,      // tab
    zarnWindow,
  };
  Kind kind = Kind::zarnWindow;
  std::string text;
  AgentTerminalTarget target;
  std::vector<std::string> bundles;
  std::vector<int32_t> pids;
  AgentBrowserTab tab;

  bool operator==(const AgentJumpStep&) const = default;

  static AgentJumpStep claudeDesktop(std::string cliSession);
  static AgentJumpStep codexThread(std::string thread);
  static AgentJumpStep terminal(AgentTerminalTarget target);
  static AgentJumpStep tmux(std::string tty);
  static AgentJumpStep warp(std::string focus);
  static AgentJumpStep editorTerminal(std::vector<std::string> bundles, std::vector<int32_t> pids);
  static AgentJumpStep terminalWindow(std::string tty);
  static AgentJumpStep activate(std::vector<std::string> bundles);
  static AgentJumpStep browserTab(AgentBrowserTab tab);
  static AgentJumpStep zarnWindow();
};

using AgentJumpPlan = std::vector<AgentJumpStep>;

// The Claude desktop app's own session id and archived flag for a Claude
// Code session.
struct ClaudeDesktopRecord {
  std::string local;
  bool archived = false;

  bool operator==(const ClaudeDesktopRecord&) const = default;
};

}  // namespace nimbar
