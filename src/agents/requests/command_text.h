#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

inline constexpr int agentCommandCollapsedLines = 6;
inline constexpr int agentDiffCollapsedLines = 8;
// Display lines a collapsed command block shows before it cuts the tail.
inline constexpr int agentCommandCollapsedDisplayLines = 12;

// The lines of a command (split at "\n"), without empty or blank lines.
std::vector<std::string> agentCommandLines(const std::string& command);

// A command cut in three for drawing: the text before the first occurrence
// of the segment, the occurrence (drawn red and underlined), the rest.
struct AgentCommandHighlight {
  std::string before;
  std::string match;  // empty: nothing highlighted, the whole text is `before`
  std::string after;
  bool operator==(const AgentCommandHighlight&) const = default;
};

// Literal, case-sensitive search for the first occurrence of a non-empty
// segment; without one the whole text is plain.
AgentCommandHighlight agentHighlightedCommand(const std::string& text,
                                              const std::optional<std::string>& segment);

// The "more lines" link under a long block: "Collapse" when expanded, else
// the count of hidden lines and where to click (inline cards: the link,
// cards on top: the logo).
std::string agentMoreLinesText(int hidden, bool expanded, bool inlineCard);

}  // namespace nimbar
