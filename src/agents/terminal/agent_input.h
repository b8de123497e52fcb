#pragma once

#include "agents/record/agent_session.h"
#include "agents/terminal/desktop_send.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// How text and keys reach one session.
struct AgentInputRoute {
  enum class Kind { tmux, desktop, iterm, terminal, ghostty, unavailable };
  Kind kind = Kind::unavailable;
  std::string target;  // tmux: the pane target; iterm: its session id; terminal: the tty
  std::string tty;     // tmux: the pane's tty, checked again before every key
  std::string cwd;     // ghostty
  AgentDesktopApp app = AgentDesktopApp::claude;  // desktop
  std::string session;                            // desktop: the agent's session id
  std::string reason;                             // unavailable: shown to the user

  bool available() const { return kind != Kind::unavailable; }
  bool operator==(const AgentInputRoute&) const = default;

  static AgentInputRoute tmux(std::string pane, std::string tty);
  static AgentInputRoute unavailable(std::string reason);
};

// What agentSendKey types: literal text (no Return) or Escape.
struct AgentTerminalKey {
  bool escape = false;
  std::string text;
  bool operator==(const AgentTerminalKey&) const = default;
};

// The pause between typing a message and pressing Enter, in seconds.
inline constexpr double agentSubmitPause = 0.3;

// The route of a session (may run tmux). Every operation below blocks.
AgentInputRoute agentInputRoute(const AgentSession& session);
// Whether agentInputRoute may give the session a route whose screen
// agentReadScreen reads (a tmux pane): a local session in a terminal device.
// Runs nothing.
bool agentScreenMayBeRead(const AgentSession& session);
bool agentCanInterrupt(const AgentInputRoute& route);
bool agentSendInterrupt(const AgentInputRoute& route);
// Types the text (carriage returns dropped) and submits it.
bool agentSendText(const std::string& text, const AgentInputRoute& route);
// What went wrong after a failed send, for the user: tmux is not installed,
// the session's pane is gone, or tmux did not take the keys; a route that
// takes no typed text says so. Blocks (asks tmux again).
std::string agentSendFailureText(const AgentInputRoute& route);
// None when sent, else the text to show.
std::optional<std::string> agentSendFailure(const std::string& text, const AgentInputRoute& route,
                                            bool unarchive = false);
std::optional<std::string> agentReadScreen(const AgentInputRoute& route);
bool agentSendShiftTab(const AgentInputRoute& route);
bool agentSendKey(const AgentTerminalKey& key, const AgentInputRoute& route);

// Presses Shift-Tab until `mode` shows, at most `limit` times; the modes
// seen, the start mode first. Empty when the screen shows no mode.
std::vector<std::string> agentCycleMode(
    const std::string& mode, const AgentInputRoute& route, int limit,
    const std::function<std::optional<std::string>(const AgentInputRoute&)>& read = {},
    const std::function<bool(const AgentInputRoute&)>& press = {}, double pause = agentSubmitPause);

// A short description of a route for log lines.
std::string agentRouteDescription(const AgentInputRoute& route);

}  // namespace nimbar
