#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// What the Claude desktop app keeps for itself, read to mirror it: its
// Local Storage (unread sessions), its session records ("local_*.json",
// desktop id -> Claude Code id) and its log (permission answers). All
// reads; nothing here writes.

// $XDG_CONFIG_HOME/Claude, else <home>/.config/Claude.
std::filesystem::path claudeDesktopFolder(const std::filesystem::path& home);
// <folder>/Local Storage/leveldb.
std::filesystem::path claudeDesktopLocalStorage(const std::filesystem::path& home);
// <folder>/claude-code-sessions.
std::filesystem::path claudeDesktopSessionRecords(const std::filesystem::path& home);
// <folder>/logs/main.log.
std::filesystem::path claudeDesktopLog(const std::filesystem::path& home);

// The Local Storage key of the app's unread list.
const std::string& claudeUnreadKey();
// Marks younger than this are never cleared from the unread list (seconds).
inline constexpr double claudeUnreadGrace = 15;

// The desktop session ids the app shows as unread; none when the key is
// missing or its value can't be decoded (first byte 0: UTF-16LE, 1: Latin-1).
std::optional<std::set<std::string>> claudeDesktopUnreadIds(const std::filesystem::path& folder);

// `known` extended with every record not in it whose head names a Claude
// Code session ("cliSessionId").
std::map<std::string, std::string> claudeDesktopSessionIds(std::map<std::string, std::string> known,
                                                           const std::filesystem::path& root);

// The Claude Code ids of all records not archived; none when the folder or
// any record can't be read.
std::optional<std::set<std::string>> claudeDesktopLiveSessions(const std::filesystem::path& root);

// The unread session ids the user has already seen in the app. `since`
// holds when each mark was set (seconds; missing: long ago), `locals` maps
// Claude Code ids to desktop ids. With the app's unread list: marks at
// least 15 s old whose desktop id is not on it; without it: the session the
// app shows (`focused`).
std::set<std::string> agentUnreadSeenInClaude(const std::set<std::string>& unread,
                                              const std::map<std::string, double>& since,
                                              const std::map<std::string, std::string>& locals,
                                              const std::optional<std::set<std::string>>& claudeUnread,
                                              const std::optional<std::string>& focused, double now);

// One permission request seen in the app's log.
struct ClaudeDesktopPermission {
  std::string id;
  std::string local;
  double emitted = 0;  // seconds since 1970
  std::optional<double> answered;
  std::optional<bool> allowed;

  bool operator==(const ClaudeDesktopPermission&) const = default;
};

// The desktop session id the app shows, from its log; filled by the
// terminal-access code that owns that reader (empty: not known).
using ClaudeDesktopFocusedReader = std::function<std::optional<std::string>(const std::filesystem::path& log)>;
ClaudeDesktopFocusedReader& claudeDesktopFocusedHook();

// The last 256 KiB of the log as UTF-8 text, read through the regular-file
// reader (a FIFO or a device in its place reads as empty); empty when it
// can't be read.
std::string claudeDesktopLogTail(const std::filesystem::path& log);

// The requests in the log text, in the order emitted, answers applied. The
// lines' local times are read in `timeZone` (IANA id; empty: the system's).
std::vector<ClaudeDesktopPermission> claudeDesktopPermissions(const std::string& text,
                                                              const std::string& timeZone = {});

// The answer given in the app to the latest request of one of `locals`;
// none while open or when answered more than 1 s before `waitingSince`.
std::optional<bool> claudeDesktopPermissionAnswer(const std::vector<ClaudeDesktopPermission>& permissions,
                                                  const std::set<std::string>& locals, double waitingSince);

}  // namespace nimbar
