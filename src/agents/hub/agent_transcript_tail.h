#pragma once

#include "agents/hub/agent_services.h"
#include "agents/record/agent_session.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// What the newest part of a Claude Code or Codex transcript shows.
struct AgentTranscriptTail {
  std::string prompt;                  // newest user prompt, cleaned
  std::string reply;                   // newest visible reply after it
  std::optional<bool> working;         // Codex: a turn runs (none: not told)
  std::optional<AgentDate> at;         // time of the newest time-stamped line
  std::vector<AgentTranscriptToolCall> toolCalls;  // newest 20, oldest first
  std::optional<AgentCodexQuestion> question;
  std::set<std::string> background;    // background work still running
  std::set<std::string> queuedTasks;   // finished, notice queued in the agent

  bool operator==(const AgentTranscriptTail&) const = default;
};

// How much of a transcript's end a tail reads.
inline constexpr size_t agentTranscriptWindow = 1'048'576;

// The tail of a transcript file: the newest 1 MiB of a ".jsonl"; a
// ".jsonl.zst" is decoded from its start and only its newest 1 MiB of
// output kept (a cut-off stream gives what was decoded). A missing or
// unreadable file gives the empty tail. Blocks: run it off the main thread.
AgentTranscriptTail agentTranscriptTail(const std::string& path);
// The tail of window bytes. Pure.
AgentTranscriptTail agentTranscriptTailOf(std::string_view data);
// The newest `limit` bytes of a file (a ".zst" one decoded), or none when
// it can't be opened.
std::optional<std::string> agentTranscriptWindowBytes(const std::string& path, size_t limit = agentTranscriptWindow);

// Background work started, finished and queued, from one parsed line.
void agentTrackBackground(const nlohmann::json& line, const std::string& type, std::string_view raw,
                          AgentTranscriptTail& tail);

// Distinct ids of background work running or queued.
int agentWaitsForBackground(const AgentTranscriptTail& tail);

// The notice origin on the first line of a Codex transcript (read within
// its first 64 KiB), or none.
std::optional<AgentNoticeOrigin> agentNoticeOrigin(const std::string& path);
std::optional<AgentNoticeOrigin> agentNoticeOriginOf(std::string_view line);

// A Codex completion the user need not hear about: a sub-agent thread, or
// a "connectonion" run in `home`'s ".co/rem/.state/tasks".
bool agentQuietCompletion(const AgentSession& session, const std::string& home);

// The model of the newest main-thread assistant line of a Claude Code
// transcript (its last 256 KiB, each line's first 600 bytes).
std::optional<std::string> agentTranscriptModel(const std::string& path);

// The reply of a tail when it belongs to the session's current prompt, as
// one line of at most 600 characters.
std::optional<std::string> agentTranscriptReply(const AgentTranscriptTail& tail, const AgentSession& session);

// Hook events for Codex turns that ran without hooks, as socket envelopes.
std::vector<nlohmann::json> codexCatchUpEvents(const AgentTranscriptTail& tail, const AgentSession& session);

}  // namespace nimbar
