#pragma once

#include "agents/usage/quota.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace nimbar {

// Claude's quota from a status-line payload's "rate_limits" (windows
// "five_hour", "seven_day", "spend_limit"); none without a usable window.
std::optional<AgentQuota> agentClaudeQuota(const nlohmann::json& payload, AgentDate now);
// Claude's quota from the usage endpoint's answer ("five_hour", "seven_day").
std::optional<AgentQuota> agentClaudeUsageQuota(const nlohmann::json& answer, AgentDate now);
// What one answer of the usage endpoint means: a quota for a usable 200,
// a wait of 1800 s for 401/403, of max(Retry-After, 300) s for 429 (600 when
// the header is missing or not a number), else failed. Status 0 stands for
// no HTTP answer.
AgentClaudeUsageResult agentClaudeUsageResponse(int status, const std::optional<std::string>& retryAfter,
                                                const std::optional<std::string>& body, AgentDate now);

// Claude Code's configuration folder: `configDir` when set and not empty,
// else <home>/.claude.
std::filesystem::path agentClaudeConfigDir(const std::filesystem::path& home,
                                           const std::optional<std::string>& configDir);
// The secret of Claude Code's sign-in kept by the desktop's secret store,
// when an unlocked one is there.
using AgentClaudeSecretLookup = std::function<std::optional<std::string>()>;
// The sign-in's JSON: for the default folder the secret store first, then
// "<folder>/.credentials.json"; for another folder only its file. The file
// counts only as a regular file of at most 1 MiB, opened without blocking:
// anything else (a FIFO, a link to a device, a folder) means none, with one
// log line.
std::optional<std::string> agentClaudeCredentials(const std::filesystem::path& home,
                                                  const std::optional<std::string>& configDir,
                                                  const AgentClaudeSecretLookup& secrets);
// The access token when it is printable ASCII without spaces and has not
// expired ("expiresAt" in ms since 1970; none counts as valid).
std::optional<std::string> agentClaudeAccessToken(const std::string& credentials, AgentDate now);
bool agentClaudeTokenExpired(const std::string& credentials, AgentDate now);

// The installed `claude` command line: <home>/.local/bin/claude,
// <home>/.claude/local/claude, /opt/homebrew/bin/claude, /usr/local/bin/claude.
std::optional<std::filesystem::path> agentClaudeExecutable(const std::filesystem::path& home);
// The environment of the renewal run: CLAUDE_CONFIG_DIR stays, every other
// CLAUDE* and ANTHROPIC* variable goes.
std::map<std::string, std::string> agentClaudeRenewEnvironment(const std::map<std::string, std::string>& environment);
// This process's environment as a map.
std::map<std::string, std::string> agentProcessEnvironment();
// Runs `claude -p /usage --setting-sources "" --no-session-persistence` once
// so it renews its sign-in; killed after `limitSeconds`. True when it ended
// by itself with status 0.
bool agentRenewClaudeLogin(const std::filesystem::path& home, const std::map<std::string, std::string>& environment,
                           double limitSeconds = 60);

}  // namespace nimbar
