#pragma once

#include "agents/sources/claude_desktop.h"
#include "agents/terminal/jump_step.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// How far back from its end a log is searched: the desktop app writes its
// focus line each time the shown session changes, so the latest one sits
// near the end of a log in use; a larger log costs no more than this.
inline constexpr uint64_t agentLastLineSearchBytes = uint64_t(64) << 20;

// The text after the last occurrence of `marker` up to the end of its line,
// spaces and tabs trimmed; reads the file backwards in chunks, so a long
// log costs only its tail, and never further back than
// `agentLastLineSearchBytes`. None without the marker, or when the path is
// no regular file (a FIFO, a device: the open does not block).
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
