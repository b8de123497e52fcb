#pragma once

#include "agents/sources/transcript_item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The newest items of a session's transcript, at most `limit` (>= 0), ids
// 0, 1, 2 ... Only the last 4 MiB of a JSON Lines file are parsed; a Gemini
// ".json" document up to 20 MiB is read whole. When the file is larger than
// the window and the kept items hold no user message, the newest user
// message of the window goes first, or, when the window holds none, the
// newest one found by scanning back before it. Empty when the file can't be
// opened. Safe on any thread.
std::vector<AgentTranscriptItem> agentTranscriptItems(const std::string& path, int limit = 120,
                                                      bool includeDesktopThinking = false);

// The newest user item on a line that begins before `before` in the open
// file `fd`: the first search for `path` scans up to 64 MiB back; later ones
// only the bytes added since the last search for that path (a file that
// shrank is searched afresh). Results are kept per path.
std::optional<AgentTranscriptItem> agentEarlierUserItem(int fd, const std::string& path, uint64_t before);

// The newest user item on a line found between `from` and `to`, scanning
// back window by window; lines carrying tool results are never taken.
std::optional<AgentTranscriptItem> agentLastUserItem(int fd, uint64_t from, uint64_t to);

// Bytes the transcript reader has read from files in this process (tests and
// benchmarks use it to prove what was not reread).
uint64_t agentTranscriptBytesRead();

}  // namespace nimbar
