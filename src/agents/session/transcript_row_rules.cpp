/*
 * Builds the cache keys and short texts of transcript rows, and the bubble's width limit. Numbers
 * enter the keys in a form that reads back exactly, so widths that differ even slightly get
 * separate entries.
 */
#include "agents/session/transcript_row_rules.h"

#include "core/language.h"

#include <charconv>
#include <string_view>

namespace nimbar {

std::string agentDecimalText(double value) {
  char buffer[32];
  // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, static_cast<size_t>(result.ptr - buffer));
  // Fractions, exponents, inf and nan each contain one of these characters and stay as they are;
  // only "126" becomes "126.0".
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

std::string agentUserBubbleKey(double maxWidth, const std::string& colour, const std::string& text) {
  return agentDecimalText(maxWidth) + "|" + colour + "|" + text;
}

std::string agentReplyKey(double fontSize, bool light, double width, const std::string& text) {
  // The free text goes last, so a "|" inside it cannot shift the other fields.
  return agentDecimalText(fontSize) + "|" + (light ? "true" : "false") + "|" + agentDecimalText(width) + "|" + text;
}

double agentUserBubbleMaxWidth(double rowWidth) { return rowWidth * 0.8 - 20; }

std::string agentToolLineText(const std::string& text) { return "\u203A " + text; }

std::string agentHiddenSessionsText(int count) {
  const std::string collapse = L("点这里、按 Esc 或双指缩小收起", "Click here, press Esc or pinch to collapse");
  if (count < 1) return collapse;
  const std::string n = std::to_string(count);
  return L("其余 " + n + " 个会话已隐藏 · 点这里、按 Esc 或双指缩小收起",
           n + " other session" + (count == 1 ? "" : "s") + " hidden · click here, press Esc or pinch to collapse");
}

}  // namespace nimbar
