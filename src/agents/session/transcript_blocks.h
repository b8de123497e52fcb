#pragma once

#include "agents/sources/transcript_item.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Tallest transcript viewport, also that of a session never measured.
inline constexpr double agentTranscriptMaxHeight = 260;
inline constexpr double agentTranscriptMinHeight = 44;
// Within this distance of the content's end the list counts as at the bottom.
inline constexpr double agentTranscriptBottomSlack = 24;
// Identity of the bottom anchor; no transcript item carries it.
inline constexpr int64_t agentTranscriptBottomID = std::numeric_limits<int64_t>::min();
// Ids of the last-message stand-in row and of the faded pending row.
inline constexpr int64_t agentTranscriptLastMessageID = 0;
inline constexpr int64_t agentTranscriptPendingID = -1;

// What stands in front of the rows.
struct AgentTranscriptPlaceholder {
  enum class Kind { none, nothing, remote, lastMessage };
  Kind kind = Kind::none;
  std::string text;  // the host of `remote`, the message of `lastMessage`

  bool operator==(const AgentTranscriptPlaceholder&) const = default;
};

// `empty`: no items and no pending message. Nothing while the first read
// runs, the host's note for a remote session, the last message, else
// "Nothing to show yet.".
AgentTranscriptPlaceholder agentTranscriptPlaceholder(bool empty, bool loaded, const std::optional<std::string>& host,
                                                      const std::optional<std::string>& lastMessage);

// One entry of the list: an item, or a run of consecutive tool items keyed
// by the first one's id.
struct AgentTranscriptBlock {
  int id = 0;
  AgentTranscriptItem item;
  std::vector<AgentTranscriptItem> tools;  // empty unless a tool group

  bool operator==(const AgentTranscriptBlock&) const = default;
};
std::vector<AgentTranscriptBlock> agentTranscriptBlocks(const std::vector<AgentTranscriptItem>& items);

// Where a freshly opened transcript starts: the newest assistant or
// next-step item, else the last item; none for an empty list.
std::optional<int> agentTranscriptFocus(const std::vector<AgentTranscriptItem>& items);

// Last measured content height by session id (memory only, main thread,
// never emptied).
std::map<std::string, double>& agentTranscriptHeights();
// The stored height (260 when none) clamped to 44...260.
double agentTranscriptViewportHeight(const std::string& sessionID);
// Notes a measured content height. Heights of 0 or less, and changes of
// 0.5 or less, are ignored. Returns true when the clamped viewport differs
// from `shown`, which then holds the new viewport (the panel must resize).
bool agentMeasureTranscript(const std::string& sessionID, double height, std::optional<double>& shown);

}  // namespace nimbar
