#pragma once

#include "agents/usage/usage_texts.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// One rate-limit window. `label` is "five_hour", "seven_day",
// "spend_limit", or "m:<minutes>" for a window of that many minutes (Codex).
struct AgentQuotaWindow {
  std::string label;
  double used = 0;  // percent, 0…100
  std::optional<AgentDate> resets;

  // The short name ("5h", "week", "spend", "2d", or the label itself).
  std::string title() const;
  // The window's length; none for "spend_limit" and unknown labels.
  std::optional<double> minutes() const;
  // Drawn as a thin, short-term bar: five hours, or a generic window under a day.
  bool thin() const;
  // 1 - used/100, limited to 0…1.
  double remaining() const;

  bool operator==(const AgentQuotaWindow&) const = default;
};

// One agent tool's quota ("claude" or "codex").
struct AgentQuota {
  std::string source;
  std::vector<AgentQuotaWindow> windows;
  AgentDate updated = 0;

  // A copy brought up to `now`: windows whose reset has come show 0 %, and
  // the windows are sorted by length, shortest first (stable; no length last).
  AgentQuota live(AgentDate now) const;
  // Every window (at least one) has a reset time that has come.
  bool stale(AgentDate now) const;
  // The largest percent used; 0 without windows.
  double worst() const;

  bool operator==(const AgentQuota&) const = default;
};

// What the model knows of both quotas now.
struct AgentUsageState {
  std::optional<AgentQuota> claude;
  std::optional<AgentQuota> codex;

  // Claude then Codex: those with windows that are not stale, made live.
  std::vector<AgentQuota> quotas(AgentDate now) const;

  bool operator==(const AgentUsageState&) const = default;
};

// The outcome of one fetch of Claude's usage endpoint.
struct AgentClaudeUsageResult {
  enum class Kind { quota, retryAfter, failed };
  Kind kind = Kind::failed;
  AgentQuota quota;         // for quota
  double retrySeconds = 0;  // for retryAfter

  static AgentClaudeUsageResult withQuota(AgentQuota quota);
  static AgentClaudeUsageResult retryAfter(double seconds);
  static AgentClaudeUsageResult failed();

  bool operator==(const AgentClaudeUsageResult&) const = default;
};

// The short name of a window of that many minutes: "week" for 10079…10081,
// "<d>d" from a day, else "<h>h" (halves round away from zero).
std::string agentWindowLabel(double minutes);

// An internet date-time ("2025-03-07T10:00:00.123Z", "…+02:00"); fractions
// of seconds are dropped. None when it does not parse or lacks a zone.
std::optional<AgentDate> agentISODate(std::string_view text);

// Dates in stored JSON are seconds since 2001-01-01T00:00:00Z.
inline constexpr double agentReferenceDate = 978307200.0;
double agentJsonDate(AgentDate date);
AgentDate agentDateFromJson(double value);

// JSON form of the records; none when a required key is missing or mistyped.
nlohmann::json agentQuotaWindowJson(const AgentQuotaWindow& window);
nlohmann::json agentQuotaJson(const AgentQuota& quota);
std::optional<AgentQuotaWindow> agentQuotaWindowFromJson(const nlohmann::json& value);
std::optional<AgentQuota> agentQuotaFromJson(const nlohmann::json& value);

}  // namespace nimbar
