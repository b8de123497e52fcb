#pragma once

#include "agents/sources/claude_desktop.h"
#include "agents/terminal/jump_step.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// The text after the last occurrence of `marker` up to the end of its line,
// spaces and tabs trimmed; reads the file backwards in chunks, so a long
// log costs only its tail. None without the marker or the file.
std::optional<std::string> agentLastLineValue(const std::filesystem::path& file, const std::string& marker,
                                              uint64_t chunk = 262144);

// Which session the Claude desktop app shows, from its log (then main1.log).
struct ClaudeDesktopFocus {
  enum class Kind { unknown, none, session };
  Kind kind = Kind::unknown;
  std::string session;
  bool operator==(const ClaudeDesktopFocus&) const = default;
};
ClaudeDesktopFocus claudeDesktopFocusedSession(const std::filesystem::path& log);

// The Claude desktop app's record of a Claude Code session: a not archived
// record wins over an archived one, then the latest activity.
std::optional<ClaudeDesktopRecord> claudeDesktopRecord(const std::string& cli, const std::filesystem::path& root);

// The title under which the Claude desktop app lists a Claude Code session:
// of its records that have a title and are not archived, the one of the
// latest activity (the first found of equal ones); none without one.
std::optional<std::string> claudeDesktopSessionTitle(const std::string& cli, const std::filesystem::path& root);

// The Claude Code session id of a desktop session ("local_..."), or none.
std::optional<std::string> claudeDesktopCliSession(const std::optional<std::string>& local,
                                                   const std::filesystem::path& root);

// Sets a terminal's title by writing to its tty. Only "/dev/pts/N" or
// "/dev/ttyN" devices this user owns; never creates a file. Control
// characters are dropped from the title.
bool agentSetTerminalTitle(const std::string& tty, const std::string& title);

}  // namespace nimbar
