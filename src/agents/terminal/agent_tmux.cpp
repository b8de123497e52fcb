/*
 * Finds the tmux pane behind a tty and brings it before the user. tmux is asked for listings in
 * fixed formats separated by spaces, and the parsers take that text as an argument, so they run
 * without tmux. The session name is in the last field of each format, because it may contain
 * spaces and the last field takes the rest of the line. Focusing needs both a pane and an attached
 * client: the client is switched to the pane first, then its terminal window is raised.
 */
#include "agents/terminal/agent_tmux.h"

#include "agents/hub/agent_process.h"
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/launch_plan.h"
#include "agents/terminal/terminal_hooks.h"
#include "platform/desktop_apps.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <sstream>

namespace nimbar {

namespace {

// The line split at spaces into at most `most` fields, the last taking the
// rest of the line; runs of spaces give no empty fields.
std::vector<std::string> fields(const std::string& line, size_t most) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    // With `most` 3, "/dev/pts/3 %7 my work" gives "/dev/pts/3", "%7" and "my work".
    if (out.size() + 1 == most) {
      out.push_back(line.substr(at));
      break;
    }
    const size_t end = line.find(' ', at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // After the last word `end` is npos, which is larger than any size and so ends the loop.
    at = end;
  }
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The whole text must be a number that fits T: "12x", an empty string or an overflowing value
// gives none. The plus sign is removed by hand because from_chars does not accept one.
template <typename T>
std::optional<T> number(const std::string& text) {
  std::string_view view(text);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size() || view.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> agentTmuxPath() {
  // These fixed places are tried in order and PATH is not consulted; the first executable file
  // wins.
  for (const char* path : {"/opt/homebrew/bin/tmux", "/usr/local/bin/tmux", "/usr/bin/tmux"})
    if (::access(path, X_OK) == 0) return std::string(path);
  return std::nullopt;
}

std::optional<std::string> agentTmux(const std::vector<std::string>& args, double timeout) {
  const auto tmux = agentTmuxPath();
  if (!tmux) return std::nullopt;
  return agentRunToolOutput(*tmux, args, timeout);
}

std::optional<AgentTmuxPane> agentTmuxPane(const std::string& tty, const std::string& listing) {
  for (const auto& line : lines(listing)) {
    auto f = fields(line, 3);
    if (f.size() == 3 && f[0] == tty) return AgentTmuxPane{f[1], f[2]};
  }
  return std::nullopt;
}

// Picks the most recently active client of the session, or of any session when none shows it. With
// A on "work" at 100 and B on "home" at 200, "work" gives A and "misc" gives B. On equal activity
// the client listed first wins.
std::optional<AgentTmuxClient> agentTmuxClient(const std::string& session, const std::string& listing) {
  struct Entry {
    AgentTmuxClient client;
    int64_t activity;
    std::string session;
  };
  std::vector<Entry> entries;
  for (const auto& line : lines(listing)) {
    auto f = fields(line, 4);
    if (f.size() != 4) continue;
    auto pid = number<int32_t>(f[1]);
    if (!pid) continue;
    // An unreadable activity counts as 0, so the client can still be chosen when no other is more
    // active. An unreadable pid drops the line, as the pid is needed to find the window.
    entries.push_back({{f[0], *pid}, number<int64_t>(f[2]).value_or(0), f[3]});
  }
  auto best = [&](bool sameSession) -> const Entry* {
    const Entry* winner = nullptr;
    for (const auto& e : entries)
      if ((!sameSession || e.session == session) && (!winner || e.activity > winner->activity)) winner = &e;
    return winner;
  };
  const Entry* winner = best(true);
  if (!winner) winner = best(false);
  if (!winner) return std::nullopt;
  return winner->client;
}

bool focusTmuxPane(const std::string& tty) {
  auto panes = agentTmux({"list-panes", "-a", "-F", "#{pane_tty} #{pane_id} #{session_name}"});
  if (!panes) return false;
  auto pane = agentTmuxPane(tty, *panes);
  if (!pane) return false;
  auto clients = agentTmux({"list-clients", "-F", "#{client_tty} #{client_pid} #{client_activity} #{client_session}"});
  if (!clients) return false;
  auto client = agentTmuxClient(pane->session, *clients);
  if (!client) return false;
  // The client is named explicitly because this process is not a tmux client itself. Only this
  // command can stop the jump; the two selections after it are attempted and their results
  // ignored.
  if (!agentTmux({"switch-client", "-c", client->tty, "-t", pane->pane})) return false;
  agentTmux({"select-window", "-t", pane->pane});
  agentTmux({"select-pane", "-t", pane->pane});
  // The terminal that shows the client: its first ancestor owning a window.
  // None: the pane is shown, nothing is raised. Of a terminal showing many
  // windows, the one on the client's tty when it can be told.
  auto owner = agentDesktopApps().windowOwner(agentAncestorPids(client->pid, 20));
  if (!owner) return true;
  // The tty lookup finds its owner independently, so its window is used only when both lookups
  // agree on the process. Otherwise the owner is raised by pid.
  if (const auto place = agentTtyWindow(client->tty); place && place->owner == *owner && place->window)
    return agentDesktopApps().activateWindow(*place->window);
  return agentDesktopApps().activatePid(*owner);
}

// Gives a target such as "work:2.0", meaning session, window index and pane index. The indexes can
// change when windows or panes move, so the result describes the moment of the call. An empty tty
// returns before tmux is run.
std::optional<std::string> agentTmuxTarget(const std::string& tty) {
  if (tty.empty()) return std::nullopt;
  auto out = agentTmux({"list-panes", "-a", "-F", "#{pane_tty} #{session_name}:#{window_index}.#{pane_index}"});
  if (!out) return std::nullopt;
  for (const auto& line : lines(*out)) {
    auto f = fields(line, 2);
    if (f.size() == 2 && f[0] == tty) return f[1];
  }
  return std::nullopt;
}

}  // namespace nimbar
