#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// A one-line value longer than this many characters gets its own block.
inline constexpr int agentToolParameterInlineLimit = 60;
// The parameters block grows with its rows up to this height, then scrolls.
inline constexpr double agentToolParametersMaxHeight = 169;

// One row of a tool's parameters.
struct AgentToolParameter {
  std::string key;    // as the agent sent it
  std::string value;  // the value as text
  bool isLong = false;    // shown in a block under the key
  bool markdown = false;  // prose, rendered as Markdown
  bool operator==(const AgentToolParameter&) const = default;
};

// The rows of a tool input, sorted by key (byte order). Texts stay as they
// are, booleans and numbers read as written, anything else as compact JSON
// with sorted keys; a value that cannot be written is left out.
std::vector<AgentToolParameter> agentToolParameters(const nlohmann::json& input);

// A run of inline-Markdown text with its styles.
struct AgentInlineRun {
  std::string text;
  bool strong = false;
  bool emphasis = false;
  bool strike = false;
  bool code = false;
  std::string link;  // an http or https address, else empty
  bool operator==(const AgentInlineRun&) const = default;
};

// Inline Markdown of a short value: emphasis (*a*, _a_), strong (**a**,
// __a__), strikethrough (~~a~~), code (`a`) and links ([a](url)), with
// backslash escapes. Links keep their address only for http and https;
// everything else (headings, lists, quotes, other links) stays literal text.
std::vector<AgentInlineRun> agentToolParameterInline(const std::string& text);

// A card shows at most this many bytes of a value; the rest is cut.
inline constexpr std::size_t agentToolParameterShownLimit = 16384;
// The value as a card shows it: whole when it fits `limit`, else its first
// bytes up to a character boundary and "…".
std::string agentToolParameterShown(const std::string& value, std::size_t limit = agentToolParameterShownLimit);

// A card builds at most this many parameter rows; the others are counted
// in one "… and N more" row.
inline constexpr std::size_t agentToolParametersRowLimit = 40;
// The rows a card builds share this many bytes of value text equally, so
// a card of any size holds and lays out a bounded amount of text.
inline constexpr std::size_t agentToolParametersTextBudget = agentToolParameterShownLimit;

// A card shows at most this many bytes of a key; a longer one is cut as a
// value is. Keys are names, and a card of thousands of long keys must still
// build at once.
inline constexpr std::size_t agentToolParameterKeyShownLimit = 128;

// The parameter rows a card builds, their values cut to their share of the
// text budget, their keys to the key limit, and how many rows were left out.
struct AgentToolParametersShown {
  std::vector<AgentToolParameter> rows;
  std::size_t more = 0;
};
AgentToolParametersShown agentToolParametersShown(const std::vector<AgentToolParameter>& rows);
// The text of the row that stands for the left-out rows.
std::string agentToolParametersMoreText(std::size_t more);

// True for an address whose scheme, lower-cased, is http or https.
bool agentWebLink(const std::string& address);

}  // namespace nimbar
