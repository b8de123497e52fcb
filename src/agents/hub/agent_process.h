#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace nimbar {

// The parent of a process, from /proc/<pid>/stat; none when the process is
// gone or the parent id is not positive.
std::optional<int32_t> agentParentPid(int32_t pid);

// The process and its ancestors, nearest first: stops at pid 1, at a pid
// seen before, when a parent is unknown, or after `limit` entries.
std::vector<int32_t> agentAncestorPids(int32_t pid, int limit = 12,
                                       const std::function<std::optional<int32_t>(int32_t)>& parentOf = agentParentPid);

}  // namespace nimbar
