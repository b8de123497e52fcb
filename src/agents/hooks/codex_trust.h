#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbar {

// Codex's trust of our hooks, decided without running Codex: the trust
// record ~/.zarn-nimbar/codex-trusted against ~/.codex/hooks.json and the
// hashes Codex keeps in ~/.codex/config.toml. Hashes are Codex's, compared as
// opaque text. The members on `AgentHooks` (codexTrustPending and the rest)
// are built from these.

using CodexHashes = std::map<std::string, std::string>;

// The trust record: the hook signature when trust was obtained and the
// hashes Codex reported then.
struct CodexTrustRecord {
  std::string signature;
  CodexHashes hashes;
};

// One of our hooks as Codex names it: "<real path>:<event key>:<group>:<hook>".
struct CodexHookKey {
  std::string key;
  std::string event;
  bool operator==(const CodexHookKey&) const = default;
};

// "PreToolUse" -> "pre_tool_use".
std::string codexHookEventKey(std::string_view event);
// The event key of a hook key: its third part from the end; empty with fewer
// than four parts.
std::string codexHookKeyEvent(std::string_view key);
// The path with every symbolic link resolved, else the path itself.
std::string agentRealPath(const std::filesystem::path& path);
// The trusted hashes Codex wrote to config.toml, by hook key: per-hook
// `[hooks.state."<key>"]` tables and inline tables inside `[hooks.state]`.
CodexHashes codexTrustedHashes(std::string_view configText);
// "key" -> "currentHash" of every listed hook whose trustStatus is "trusted".
CodexHashes codexTrustedHookHashes(const std::vector<nlohmann::json>& hooks);

// The record's JSON text, compact with sorted keys; none when `text` is not
// a record.
std::optional<CodexTrustRecord> codexParseTrustRecord(std::string_view text);

}  // namespace nimbar
