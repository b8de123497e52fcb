#include "agents/session/transcript_blocks.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

AgentTranscriptPlaceholder agentTranscriptPlaceholder(bool empty, bool loaded, const std::optional<std::string>& host,
                                                      const std::optional<std::string>& lastMessage) {
  using Kind = AgentTranscriptPlaceholder::Kind;
  if (!empty) return {};
  // Comes before the `loaded` test, so a remote session gets its note without waiting for a read.
  if (host) return {Kind::remote, *host};
  if (!loaded) return {};
  if (lastMessage && !lastMessage->empty()) return {Kind::lastMessage, *lastMessage};
  return {Kind::nothing, {}};
}

std::vector<AgentTranscriptBlock> agentTranscriptBlocks(const std::vector<AgentTranscriptItem>& items) {
  std::vector<AgentTranscriptBlock> blocks;
  for (const auto& item : items) {
    const bool tool = item.role == AgentTranscriptItem::Role::tool;
    // Only tool blocks have a non-empty `tools`, so this recognises an open group. Any other item
    // ends it: tool, tool, user, tool gives three blocks.
    if (tool && !blocks.empty() && !blocks.back().tools.empty()) {
      blocks.back().tools.push_back(item);
      continue;
    }
    AgentTranscriptBlock block{item.id, item, {}};
    if (tool) block.tools.push_back(item);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::optional<int> agentTranscriptFocus(const std::vector<AgentTranscriptItem>& items) {
  if (items.empty()) return std::nullopt;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->role == AgentTranscriptItem::Role::assistant || it->role == AgentTranscriptItem::Role::nextStep)
      return it->id;
  return items.back().id;
}

std::map<std::string, double>& agentTranscriptHeights() {
  static std::map<std::string, double> heights;
  return heights;
}

double agentTranscriptViewportHeight(const std::string& sessionID) {
  const auto& heights = agentTranscriptHeights();
  const auto it = heights.find(sessionID);
  const double height = it == heights.end() ? agentTranscriptMaxHeight : it->second;
  return std::clamp(height, agentTranscriptMinHeight, agentTranscriptMaxHeight);
}

bool agentMeasureTranscript(const std::string& sessionID, double height, std::optional<double>& shown) {
  // The negated comparison also rejects NaN, which `height <= 0` would let through.
  if (!(height > 0)) return false;
  auto& heights = agentTranscriptHeights();
  const auto it = heights.find(sessionID);
  // With -1 for "never measured", any first height above 0 differs by more than 0.5 and is stored.
  const double old = it == heights.end() ? -1 : it->second;
  if (std::abs(height - old) <= 0.5) return false;
  // Stored unclamped: growth from 300 to 400 is recorded, yet the viewport stays at 260 and a
  // caller already showing 260 gets false.
  heights[sessionID] = height;
  const double viewport = agentTranscriptViewportHeight(sessionID);
  if (shown && *shown == viewport) return false;
  shown = viewport;
  return true;
}

}  // namespace nimbar
