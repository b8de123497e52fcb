#pragma once

#include "git/engine/git_records.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace nimbar {

inline constexpr int gitAIDiffLimit = 16000;
inline constexpr double gitAIReplyTimeout = 70;

// The files described: the staged ones, with `all` also the changes (the
// first entry of each path kept).
std::vector<GitFileChange> gitAIFiles(const GitStatus& status, bool all);
std::vector<std::string> gitAIDiffArgs(bool all, bool unborn);
// The first `limit` characters (grapheme clusters) and whether there were more.
std::pair<std::string, bool> gitAITruncate(const std::string& text, int limit = gitAIDiffLimit);
// The diff text sent, with untracked files appended while room is left
// (a link by name only; a FIFO, device or other file that is not regular
// not at all, and without waiting on it), and whether anything was left
// out. Runs git; any thread but main.
std::pair<std::string, bool> gitAIContext(const GitStatus& status, bool all, const std::string& repo);
// The request without "requestId", "revision" and "action": "mode" and the
// "git" context (branch, recent subjects, files, diff, truncated). Runs git.
nlohmann::json gitAIRequest(const GitStatus& status, bool all, const std::string& repo);

}  // namespace nimbar
