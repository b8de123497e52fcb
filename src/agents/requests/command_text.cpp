/*
 * Prepares a command for display: splits it into lines, cuts it around a highlighted part and
 * words the label for hidden lines.
 */
#include "agents/requests/command_text.h"

#include "agents/sources/text_units.h"
#include "core/language.h"

namespace nimbar {

std::vector<std::string> agentCommandLines(const std::string& command) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = command.find('\n', start);
    std::string line = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Trimming just decides whether a line counts; the line itself keeps its indentation, so
    // "ls\n\n  pwd" gives "ls" and "  pwd".
    if (!trimText(line).empty()) lines.push_back(std::move(line));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

AgentCommandHighlight agentHighlightedCommand(const std::string& text,
                                              const std::optional<std::string>& segment) {
  if (!segment || segment->empty()) return {text, {}, {}};
  const auto at = text.find(*segment);
  if (at == std::string::npos) return {text, {}, {}};
  // The first match wins, and the three parts joined give the text again: "git push -f" with
  // "push" becomes "git ", "push" and " -f".
  return {text.substr(0, at), *segment, text.substr(at + segment->size())};
}

std::string agentMoreLinesText(int hidden, bool expanded, bool inlineCard) {
  if (expanded) return L("收起", "Collapse");
  const std::string n = std::to_string(hidden);
  const std::string english = n + " more line" + (hidden == 1 ? "" : "s");
  if (inlineCard) return L("还有 " + n + " 行，点这里展开", english + ". Click to expand");
  return L("还有 " + n + " 行，点 logo 展开", english + ". Click the logo to expand");
}

}  // namespace nimbar
