#pragma once

#include "agents/usage/quota.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// What the model's usage intake reaches outside the main thread and the
// features it alerts through. The agent backend fills it; empty members do
// nothing (no fetch, no scan, no notice).
struct AgentUsageLinks {
  // The home folder the hooks live under (the book's, the status line's and
  // the sources' files derive from it); empty: usage files are not touched.
  std::filesystem::path home;
  // One Claude usage fetch off the main thread. `renewing` is called when
  // an expired sign-in is about to be renewed; `done` once, on any thread.
  std::function<void(const std::filesystem::path& home, bool renew, std::function<void()> renewing,
                     std::function<void(AgentClaudeUsageResult)> done)>
      fetchClaude;
  // One scan of the Codex rollouts off the main thread; `done` once, on any
  // thread, with nothing when no quota was found.
  std::function<void(const std::filesystem::path& home, AgentDate now,
                     std::function<void(std::optional<AgentQuota>)> done)>
      scanCodex;
};

// Between two scheduled Claude fetches, and between two asked for by the user.
inline constexpr double agentClaudeUsageInterval = 300;
inline constexpr double agentClaudeUsageMinGap = 60;
// A window this full raises the limit alert.
inline constexpr double agentQuotaAlertPercent = 90;
// The book is saved this long after its last change.
inline constexpr double agentBookSaveDelay = 2;

}  // namespace nimbar
