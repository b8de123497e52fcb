#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// Where Codex keeps its history: the configured folder when given, else the
// preference agentCodexHistoryHome read straight from the stored
// preferences (so any thread may ask). An empty or refused value gives
// ".codex" in the home folder; "~" the home folder; "~/…" a folder in it;
// anything else the absolute folder, standardised.
std::filesystem::path agentCodexHistoryRoot(const std::filesystem::path& home,
                                            const std::optional<std::string>& configured = std::nullopt);

// The name Codex gives a thread in its session index ("session_index.jsonl":
// one JSON object a line with "id" and "thread_name"): the last line of the
// thread with a non-empty name wins; none when the file can't be read or
// names no such thread.
std::optional<std::string> codexThreadName(const std::string& id, const std::filesystem::path& index);

}  // namespace nimbar
