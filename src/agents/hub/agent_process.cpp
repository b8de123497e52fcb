/*
 * Reads process parentage from /proc and walks it upward; the walk takes the parent lookup as a
 * function, so it can run over other tables too.
 */
#include "agents/hub/agent_process.h"

#include "core/files.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace nimbar {

std::optional<int32_t> agentParentPid(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // "<pid> (<command, may hold spaces and parentheses>) <state> <ppid> ..."
  const auto close = stat->rfind(')');
  // The ppid starts 4 characters past the last ')': in "7 (a) b) S 42 1" that skips ") S " and
  // lands on 42. Text too short to hold it gives none.
  if (close == std::string::npos || close + 4 >= stat->size()) return std::nullopt;
  const char* begin = stat->data() + close + 4;  // past ") S "
  const char* end = stat->data() + stat->size();
  int32_t parent = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, parent);
  if (ec != std::errc() || ptr == begin || parent <= 0) return std::nullopt;
  return parent;
}

std::vector<int32_t> agentAncestorPids(int32_t pid, int limit,
                                       const std::function<std::optional<int32_t>(int32_t)>& parentOf) {
  std::vector<int32_t> pids;
  std::optional<int32_t> current = pid;
  while (current && *current > 1 && static_cast<int>(pids.size()) < limit) {
    // A lookup that leads back to a listed pid would otherwise repeat the loop until `limit`.
    if (std::find(pids.begin(), pids.end(), *current) != pids.end()) break;
    pids.push_back(*current);
    current = parentOf(*current);
  }
  return pids;
}

}  // namespace nimbar
