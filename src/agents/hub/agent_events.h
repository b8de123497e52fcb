#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace nimbar {

// Every agent tool reports in its own dialect; everything downstream reads
// one shape: Claude Code's hook event names and payload keys, plus our own
// "ToolActivity" (a tool call reported after the fact) and "AgentMessage"
// (a reply, in "last_assistant_message"). A key holding another JSON kind
// than expected counts as missing.

// The source id of an envelope ("claude" when it names none).
std::string agentEventSource(const nlohmann::json& envelope);

// A copy of an envelope object without its payload (which may be
// megabytes), for a caller that puts another one there.
nlohmann::json agentEnvelopeWithoutPayload(const nlohmann::json& envelope);

struct AgentEvent {
  std::string name;
  nlohmann::json payload;
};

// The event in the common shape (the payload's "hook_event_name" set to the
// common name), or none for an event the system ignores. The payload is
// changed in place: pass it moved where it is not needed afterwards (a tool
// response may be megabytes).
std::optional<AgentEvent> agentNormalizedEvent(const std::string& source, nlohmann::json payload);

// Puts an envelope's payload in the common shape, in place, as the event
// intake does before the state machine; the event's common name, or none
// for an envelope the system ignores (no payload object, no event name, an
// event it drops), which is then left without its payload.
std::optional<std::string> agentNormalizeEnvelope(nlohmann::json& envelope);

// The common name for the snake-case dialects ("vibe", "codewhale"), which
// may also adjust the payload; none to ignore the event. Every other source's
// name comes back unchanged.
std::optional<std::string> agentCatalogEvent(const std::string& source, const std::string& event,
                                             nlohmann::json& payload);

// The nearest folder at or above `path` (the path and at most 11 ancestors)
// that holds a ".git" entry. Looks at the disk every time.
std::optional<std::string> agentRepoRootUncached(const std::string& path);

// Repository roots remembered per folder, found or not, so that events from
// folders outside any repository do not walk the disk each time. An answer
// older than `maxAge` is looked up again, so a folder that becomes a
// repository is noticed.
class AgentRepoRootCache {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AgentRepoRootCache(Clock::duration maxAge = std::chrono::seconds(30), size_t capacity = 4096);

  std::optional<std::string> lookup(const std::string& path, Clock::time_point now);

 private:
  struct Entry {
    std::optional<std::string> root;
    Clock::time_point checked;
  };
  Clock::duration maxAge_;
  size_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// agentRepoRootUncached through the process-wide cache.
std::optional<std::string> agentRepoRoot(const std::string& path);

// The user's own words inside a prompt the companion app wrapped for one of
// its runs, or the text unchanged.
std::string agentInternalMessage(const std::string& text);

}  // namespace nimbar
