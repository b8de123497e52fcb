#pragma once

#include "agents/usage/quota.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace nimbar {

// <home>/.codex/sessions
std::filesystem::path agentCodexSessionsRoot(const std::filesystem::path& home);

// The newest "*.jsonl" rollout (by modification time) in the day folders
// <root>/yyyy/mm/dd of today and the two days before (local calendar).
std::optional<std::filesystem::path> agentCodexNewestRollout(const std::filesystem::path& home, AgentDate now);

// Only the last this many bytes of a rollout are read.
inline constexpr int64_t agentCodexTailBytes = 524'288;

// The last rate-limit record of a rollout: its limits object and when it
// was written (the record's "timestamp", else the file's modification time).
// None for a path that is not a regular file (a FIFO, a link to a device).
struct AgentCodexLimits {
  nlohmann::json limits;
  AgentDate recorded = 0;
};
std::optional<AgentCodexLimits> agentCodexLatestLimits(const std::filesystem::path& file);

// Codex's quota from a limits object: windows "primary" and "secondary",
// labelled "m:<minutes>". A window known only by "resets_in_seconds" resets
// that long after the record was written, so every scan of the same record
// gives the same reset time.
std::optional<AgentQuota> agentCodexQuota(const AgentCodexLimits& limits, AgentDate now);

// The three steps together (the scan every minute).
std::optional<AgentQuota> agentScanCodexQuota(const std::filesystem::path& home, AgentDate now);

}  // namespace nimbar
