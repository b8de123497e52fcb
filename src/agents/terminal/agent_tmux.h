#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The first executable of /opt/homebrew/bin/tmux, /usr/local/bin/tmux and
// /usr/bin/tmux; none when there is none.
std::optional<std::string> agentTmuxPath();

// Runs tmux with these arguments (no shell, this process's environment,
// standard input on /dev/null) for at most `timeout` seconds. Its standard
// output on exit status 0; none when tmux is missing, fails or times out.
std::optional<std::string> agentTmux(const std::vector<std::string>& args, double timeout = 3);

// From a listing in the form "#{pane_tty} #{pane_id} #{session_name}": the
// pane and session of the tty (session names may hold spaces).
struct AgentTmuxPane {
  std::string pane;
  std::string session;
  bool operator==(const AgentTmuxPane&) const = default;
};
std::optional<AgentTmuxPane> agentTmuxPane(const std::string& tty, const std::string& listing);

// From a listing in the form "#{client_tty} #{client_pid} #{client_activity}
// #{client_session}": the most recently active client on that session, else
// the most recently active client (earlier line on a tie).
struct AgentTmuxClient {
  std::string tty;
  int32_t pid = 0;
  bool operator==(const AgentTmuxClient&) const = default;
};
std::optional<AgentTmuxClient> agentTmuxClient(const std::string& session, const std::string& listing);

// Switches the most fitting tmux client to the pane of this tty and raises
// the terminal window that shows the client; true once the pane is shown.
bool focusTmuxPane(const std::string& tty);

// The pane target ("session:window.pane") that owns the tty, or none.
std::optional<std::string> agentTmuxTarget(const std::string& tty);

}  // namespace nimbar
