/*
 * Decides which agent sessions end, turn idle or leave the table, from their age, status and
 * terminal. The terminal checks match a device number from stat() against the controlling terminal
 * of each process in /proc, and a terminal counts as alive while something other than a shell runs
 * on it. pruneAgentSessions works on a copy and asks its `ttyAlive` function about sessions with a
 * close signal. agentSessionsOverLimit only names the sessions to drop; removing them is left to
 * its caller.
 */
#include "agents/hub/agent_prune.h"

#include <algorithm>

#include "agents/hub/agent_liveness.h"
#include "agents/hub/agent_payload.h"
#include "core/files.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <filesystem>

namespace nimbar {

namespace {

// In seconds, like the session dates it is compared with.
constexpr AgentDate kStaleAfter = 600;

bool isShell(std::string name) {
  static constexpr std::array<std::string_view, 12> kShells = {"login", "sh",  "bash", "zsh",  "fish", "dash",
                                                               "ksh",   "tcsh", "csh", "nu",   "pwsh", "xonsh"};
  // Login shells show a leading dash in their name, so "-bash" is looked up as "bash".
  if (!name.empty() && name.front() == '-') name.erase(0, 1);
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

struct ProcessTerminal {
  std::string command;
  long long tty = 0;
};

// Command name and controlling terminal of one /proc/<pid>/stat line.
std::optional<ProcessTerminal> readProcessTerminal(const std::string& stat) {
  // First '(' and last ')' keep a command that itself holds parentheses whole: "7 (a (b)) S ..."
  // gives "a (b)".
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessTerminal process{stat.substr(open + 1, close - open - 1), 0};
  // After ") ": state ppid pgrp session tty_nr ...
  size_t at = close + 2;
  // Each round steps past one field, so four rounds skip state, ppid, pgrp and session and leave
  // `at` on tty_nr: in ") S 1 7 7 34819" that is 34819.
  for (int field = 0; field < 4; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  const auto [ptr, ec] = std::from_chars(stat.data() + at, stat.data() + stat.size(), process.tty);
  if (ec != std::errc()) return std::nullopt;
  return process;
}

}  // namespace

bool agentTTYAlive(const std::string& path) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0) return false;
  std::error_code ec;
  std::filesystem::directory_iterator proc("/proc", ec);
  if (ec) return true;
  for (const auto& entry : proc) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = readFile(entry.path() / "stat");
    if (!stat) continue;  // exited meanwhile
    const auto process = readProcessTerminal(*stat);
    // Both sides are device numbers: /dev/pts/3 has major 136 and minor 3, so 136 * 256 + 3 =
    // 34819. A process without a terminal reports 0.
    if (!process || process->tty != static_cast<long long>(device.st_rdev)) continue;
    if (!isShell(process->command)) return true;
  }
  return false;
}

std::set<std::string> agentClosedTerminals(const std::set<std::string>& paths) {
  std::set<std::string> closed;
  // Several paths can name one device, so paths are grouped by number and closed together.
  std::map<long long, std::vector<std::string>> devices;
  for (const auto& path : paths) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) {
      closed.insert(path);
    } else {
      devices[static_cast<long long>(device.st_rdev)].push_back(path);
    }
  }
  if (devices.empty()) return closed;
  std::error_code ec;
  std::filesystem::directory_iterator proc("/proc", ec);
  // Paths whose device is gone are still reported here; the ones that could be examined are not.
  if (ec) return closed;
  std::set<long long> alive;
  for (const auto& entry : proc) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = readFile(entry.path() / "stat");
    if (!stat) continue;
    const auto process = readProcessTerminal(*stat);
    if (process && devices.count(process->tty) && !isShell(process->command)) alive.insert(process->tty);
  }
  for (const auto& [device, names] : devices)
    if (!alive.count(device)) closed.insert(names.begin(), names.end());
  return closed;
}

AgentSessionTable pruneAgentSessions(const AgentSessionTable& sessions, AgentDate now, int idleCleanup,
                                     const std::function<bool(const std::string&)>& ttyAlive) {
  // The loop reads `sessions` and changes only this copy, so erasing can't invalidate the
  // iteration.
  AgentSessionTable pruned = sessions;
  const bool cleanup = idleCleanup >= 1;
  // With clean-up off this is 0 and `pastLimit` holds for any positive age, so each use of
  // `pastLimit` must also test `cleanup`.
  const AgentDate idleLimit = idleCleanup * 60.0;
  for (const auto& [id, s] : sessions) {
    const AgentDate age = now - s.updated;
    const bool pastLimit = age > idleLimit;
    if (agentIsCodexBackgroundRun(s.source, s.firstPrompt.value_or("")) || agentIsCodexBackgroundRun(s.source, s.prompt)) {
      pruned.erase(id);
      continue;
    }
    if (s.status == AgentStatus::ended) {
      if (cleanup && (!s.inApp() || pastLimit)) pruned.erase(id);
      continue;
    }
    // Without a close signal only age can remove a session. With one, a living terminal keeps it
    // however old it is.
    if (!agentHasCloseSignal(s)) {
      if (cleanup && !agentNeedsYou(s.status) && pastLimit) {
        pruned.erase(id);
        continue;
      }
    } else if (!ttyAlive(s.tty)) {
      if (cleanup) {
        pruned.erase(id);
      } else {
        AgentSession& closed = pruned.at(id);
        closed.status = AgentStatus::ended;
        closed.tool.clear();
        closed.detail.clear();
        // The end counts from now, and a later pass takes the ended branch above without asking
        // about the terminal again.
        closed.updated = now;
      }
      continue;
    }
    const bool stale = agentBusy(s.status) || (s.status == AgentStatus::ready && !agentHasCloseSignal(s));
    // `updated` stays as it was, so the age keeps running: with a 30 minute limit, a working
    // session without a close signal turns idle after 600 s and can be removed after 1800 s.
    if (age > kStaleAfter && stale) pruned.at(id).status = AgentStatus::idle;
  }
  return pruned;
}

std::vector<std::string> agentSessionsOverLimit(const AgentSessionTable& sessions, size_t limit) {
  if (sessions.size() <= limit) return {};
  std::vector<const AgentSession*> candidates;
  candidates.reserve(sessions.size());
  for (const auto& [id, session] : sessions)
    if (!agentNeedsYou(session.status)) candidates.push_back(&session);
  // Waiting sessions can keep the table above the limit: with 2005 sessions, a limit of 2000 and
  // only 3 candidates, 3 ids are returned and 2002 sessions remain.
  const size_t count = std::min(sessions.size() - limit, candidates.size());
  // Only the `count` least recently updated are needed, oldest first.
  auto older = [](const AgentSession* a, const AgentSession* b) {
    // The id breaks ties, so equal dates give the same choice each time.
    return a->updated != b->updated ? a->updated < b->updated : a->id < b->id;
  };
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), candidates.end(),
                    older);
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(candidates[i]->id);
  return out;
}

}  // namespace nimbar
