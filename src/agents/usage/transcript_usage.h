#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbar {

// Token counters of a Claude Code transcript's messages.
struct AgentTokenUsage {
  int64_t input = 0;       // "input_tokens"
  int64_t output = 0;      // "output_tokens"
  int64_t cacheRead = 0;   // "cache_read_input_tokens"
  int64_t cacheWrite = 0;  // "cache_creation_input_tokens"

  // The four together; sums saturate at the ends of the 64-bit range.
  int64_t total() const;
  AgentTokenUsage& operator+=(const AgentTokenUsage& other);

  bool operator==(const AgentTokenUsage&) const = default;
};

// Lines of this many bytes or more are skipped unread.
inline constexpr size_t agentTranscriptLineLimit = 2'000'000;

// One transcript line's message usage, read in one validating pass: the
// line must be UTF-8 JSON whose "message" object holds a "usage" object.
// `id` is the message's "id" when it is a string.
struct AgentLineUsage {
  AgentTokenUsage counters;
  bool hasId = false;
  std::string id;
};
bool agentReadLineUsage(std::string_view line, AgentLineUsage& out);

// Sums the counters of a whole transcript (JSON lines); a message repeated
// over several lines (same "id") counts once, with its last line. A missing
// or unreadable file gives zeros. Reads the file with read(2), never maps it
// (a file cut short under a mapping raises SIGBUS).
AgentTokenUsage agentTranscriptUsage(const std::string& path);
// The same over text already in memory.
AgentTokenUsage agentTranscriptUsageOf(std::string_view text);

}  // namespace nimbar
