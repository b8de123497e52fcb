/*
 * Turns a tool call's JSON input into sorted text rows, cuts those rows to what a card may hold,
 * and parses inline Markdown into styled runs. agentToolParameters builds the full rows, and
 * agentToolParametersShown then works on copies of them, bounding their number, keys and values.
 * Markdown goes through InlineParser, a recursive descent: parse walks a range, span picks a
 * handler by the opening mark, and the handler looks for the closing mark and calls parse again on
 * the inside with its style added. Call depth and failed searches live in the parser object, so
 * one object serves one text.
 */
#include "agents/requests/tool_parameters.h"

#include "core/language.h"
#include "core/text_count.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <sstream>

namespace nimbar {

namespace {

using nlohmann::json;

std::string lowered(std::string text) {
  // std::tolower is undefined for negative values, so each byte passes through unsigned char
  // first; bytes of multi-byte UTF-8 characters would otherwise be negative where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool markdownKey(const std::string& key) {
  static const std::set<std::string> keys = {"description", "message", "instructions", "plan", "body",
                                             "text", "reason", "summary", "title", "context"};
  const std::string low = lowered(key);
  // The suffix test takes keys such as "systemPrompt", but not "prompts". The size check comes
  // first because size() - 6 would wrap around for a shorter key.
  return keys.count(low) > 0 || (low.size() >= 6 && low.compare(low.size() - 6, 6, "prompt") == 0);
}

std::string numberText(const json& value) {
  if (!value.is_number_float()) return value.dump();
  const double number = value.get<double>();
  // Whole floats lose their fraction: 3.0 reads "3", while 2.5 goes to dump. The 1e15 bound keeps
  // the value exact and inside long long, where the cast is defined.
  if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15) {
    return std::to_string(static_cast<long long>(number));
  }
  return value.dump();
}

// Compact JSON, keys sorted (nlohmann keeps objects sorted), "/" escaped
// as "\/"; none when a text in it is not valid UTF-8.
std::optional<std::string> jsonText(const json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // In JSON a slash can occur only inside a string, where "\/" is a valid escape, so the result
    // still parses to the same value.
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A string is returned raw, without quotes, escapes or a UTF-8 check. Null, arrays and objects
// fall through to jsonText, so null reads "null".
std::optional<std::string> valueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return numberText(value);
  return jsonText(value);
}

// ------------------------------------------------------------ inline Markdown

// One pass over the text with two guards that keep it linear on any input:
// every search for a closing mark stays inside the span being read, and a
// search that found nothing is remembered (per mark and span end), so the
// next opener of the same mark in that span gives up at once instead of
// scanning again ("*a *a *a ..." would otherwise be quadratic). Spans nest
// at most kMaxDepth deep; deeper marks stay literal text.
class InlineParser {
 public:
  explicit InlineParser(const std::string& text) : text_(text) {}

  // Reads the half-open range [begin, end) of text_. `style` is what the enclosing spans have set
  // so far; each plain run starts as a copy of it.
  std::vector<AgentInlineRun> parse(std::size_t begin, std::size_t end, AgentInlineRun style) {
    std::vector<AgentInlineRun> runs;
    std::string plain;
    auto flush = [&] {
      if (plain.empty()) return;
      AgentInlineRun run = style;
      run.text = std::move(plain);
      // A moved-from string has an unspecified value, so it is cleared before more text is
      // collected.
      plain.clear();
      runs.push_back(std::move(run));
    };
    // Counts the parse calls under way, the outermost included; it must be lowered again on the
    // way out, or later sibling spans would hit the depth limit.
    ++depth_;
    std::size_t i = begin;
    while (i < end) {
      const char c = text_[i];
      // The backslash is dropped and the mark becomes text without reaching span: "\*a*" reads
      // "*a*". Before a letter, or as the last character of the range, a backslash stays.
      if (c == '\\' && i + 1 < end && std::ispunct(static_cast<unsigned char>(text_[i + 1]))) {
        plain += text_[i + 1];
        i += 2;
        continue;
      }
      std::vector<AgentInlineRun> inner;
      const std::size_t next = depth_ <= kMaxDepth ? span(i, end, style, inner) : i;
      if (next == i) {
        plain += c;
        ++i;
        continue;
      }
      // The text collected so far precedes the span, so it must go out before the inner runs.
      flush();
      runs.insert(runs.end(), inner.begin(), inner.end());
      i = next;
    }
    flush();
    --depth_;
    // Neighbouring spans can end up with equal styles: "*a**b*" yields two emphasis runs, joined
    // here into one run "ab".
    return merged(std::move(runs));
  }

 private:
  static constexpr int kMaxDepth = 16;

  // A styled span starting at `i`; returns where it ends, or `i` for none.
  std::size_t span(std::size_t i, std::size_t end, const AgentInlineRun& style,
                   std::vector<AgentInlineRun>& out) {
    const char c = text_[i];
    if (c == '`') return codeSpan(i, end, style, out);
    if (c == '[') return linkSpan(i, end, style, out);
    if (c == '~' && startsWith(i, end, "~~")) return delimited(i, end, "~~", style, &AgentInlineRun::strike, out);
    if (c == '*' || c == '_') {
      const std::string two(2, c);
      // The double mark goes first, as a single one would read "**a**" as emphasis around "*a".
      // When the double mark has no close, the single one gets its try: "**a*" becomes emphasis on
      // "*a".
      if (startsWith(i, end, two)) {
        if (auto next = delimited(i, end, two, style, &AgentInlineRun::strong, out); next != i) return next;
      }
      return delimited(i, end, std::string(1, c), style, &AgentInlineRun::emphasis, out);
    }
    return i;
  }

  bool startsWith(std::size_t i, std::size_t end, const std::string& marker) const {
    return i + marker.size() <= end && text_.compare(i, marker.size(), marker) == 0;
  }

  // The first `marker` at or after `from` that ends before `end` and, with
  // `closing`, is not preceded by white space or a backslash; npos for none.
  std::size_t find(const std::string& marker, std::size_t from, std::size_t end, bool closing) {
    auto& failed = failedFrom_[{marker, end, closing}];
    // The places searched from a later start are a subset of those searched from an earlier one,
    // so a failure at `failed` also holds for every `from` beyond it.
    if (failed != 0 && from >= failed) return std::string::npos;
    const std::string_view within(text_.data(), end);
    for (std::size_t at = from;; ++at) {
      at = within.find(marker, at);
      if (at == std::string::npos || at + marker.size() > end) break;
      // Callers start searching after an opening mark, so `at` is at least 1 and the character
      // before it exists.
      if (!closing || (!std::isspace(static_cast<unsigned char>(text_[at - 1])) && text_[at - 1] != '\\'))
        return at;
    }
    // Keeps the smallest failing start, which covers the most later searches. The floor of 1
    // leaves 0 free to mean "none yet".
    if (failed == 0 || from < failed) failed = std::max<std::size_t>(from, 1);
    return std::string::npos;
  }

  std::size_t delimited(std::size_t i, std::size_t end, const std::string& marker, AgentInlineRun style,
                        bool AgentInlineRun::*flag, std::vector<AgentInlineRun>& out) {
    const std::size_t open = i + marker.size();
    // White space after the mark means it opens nothing, so "2 * 3" stays literal. Searching from
    // open + 1 below leaves at least one character inside the span.
    if (open >= end || std::isspace(static_cast<unsigned char>(text_[open]))) return i;
    const std::size_t close = find(marker, open + 1, end, true);
    if (close == std::string::npos) return i;
    // `style` is this call's own copy, so the flag ends with the span while nested flags add up:
    // "**a _b_**" gives strong "a " and strong, emphasized "b".
    style.*flag = true;
    out = parse(open, close, style);
    return close + marker.size();
  }

  std::size_t codeSpan(std::size_t i, std::size_t end, AgentInlineRun style, std::vector<AgentInlineRun>& out) {
    const auto close = find("`", i + 1, end, false);
    if (close == std::string::npos || close == i + 1) return i;
    style.code = true;
    // The inside is copied raw rather than parsed, so marks and backslashes in it stay as typed.
    // An empty pair of backticks is no span.
    style.text = text_.substr(i + 1, close - i - 1);
    out = {style};
    return close + 1;
  }

  std::size_t linkSpan(std::size_t i, std::size_t end, AgentInlineRun style, std::vector<AgentInlineRun>& out) {
    // The label ends at the first "](" after the bracket, so it can hold other styles but no link
    // of its own.
    const auto label = find("](", i + 1, end, false);
    if (label == std::string::npos) return i;
    const auto close = find(")", label + 2, end, false);
    if (close == std::string::npos) return i;
    const std::string address = text_.substr(label + 2, close - label - 2);
    if (address.empty() || address.find_first_of(" \t\n") != std::string::npos) return i;
    if (agentWebLink(address)) style.link = address;
    out = parse(i + 1, label, style);
    return close + 1;
  }

  static std::vector<AgentInlineRun> merged(std::vector<AgentInlineRun> runs) {
    std::vector<AgentInlineRun> result;
    for (auto& run : runs) {
      if (!result.empty()) {
        AgentInlineRun probe = run;
        // With the texts made equal, the comparison covers just the styles and the link, including
        // fields added to the struct later.
        probe.text = result.back().text;
        if (probe == result.back()) {
          result.back().text += run.text;
          continue;
        }
      }
      result.push_back(std::move(run));
    }
    return result;
  }

  // Refers to the caller's string, which must outlive the parser.
  const std::string& text_;
  int depth_ = 0;
  // Per (mark, span end, closing rule): the smallest start a search found
  // nothing from (0: none yet).
  std::map<std::tuple<std::string, std::size_t, bool>, std::size_t> failedFrom_;
};

}  // namespace

std::vector<AgentToolParameter> agentToolParameters(const nlohmann::json& input) {
  std::vector<AgentToolParameter> rows;
  if (!input.is_object()) return rows;
  for (const auto& entry : input.items()) {
    const std::string& key = entry.key();
    const json& value = entry.value();
    const auto text = valueText(value);
    if (!text) continue;
    const bool isLong = text->find('\n') != std::string::npos ||
                        graphemesExceed(*text, agentToolParameterInlineLimit);
    // Only strings count as prose: a number under "message" is not rendered as Markdown. The
    // length test above counts graphemes, not bytes.
    rows.push_back({key, *text, isLong, value.is_string() && markdownKey(key)});
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return rows;
}

std::vector<AgentInlineRun> agentToolParameterInline(const std::string& text) {
  return InlineParser(text).parse(0, text.size(), {});
}

std::string agentToolParameterShown(const std::string& value, std::size_t limit) {
  if (value.size() <= limit) return value;
  // value[cut] is the first byte left out. While it is a UTF-8 continuation byte the cut would
  // split a character, so it moves back: "abc€" with limit 4 is cut at 3 and reads "abc…". The
  // ellipsis comes on top of the limit.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return value.substr(0, cut) + "\u2026";
}

AgentToolParametersShown agentToolParametersShown(const std::vector<AgentToolParameter>& rows) {
  AgentToolParametersShown shown;
  const std::size_t count = std::min(rows.size(), agentToolParametersRowLimit);
  shown.more = rows.size() - count;
  if (count == 0) return shown;
  // The early return above keeps this from dividing by zero. With 40 rows each value gets 16384 /
  // 40 = 409 bytes, and a single row gets the whole budget. Bytes that a short value leaves unused
  // are not passed on to the others.
  const std::size_t share = agentToolParametersTextBudget / count;
  shown.rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Only key and value are cut; isLong and markdown still describe the full value.
    AgentToolParameter row = rows[i];
    row.key = agentToolParameterShown(row.key, agentToolParameterKeyShownLimit);
    row.value = agentToolParameterShown(row.value, share);
    shown.rows.push_back(std::move(row));
  }
  return shown;
}

std::string agentToolParametersMoreText(std::size_t more) {
  const std::string n = std::to_string(more);
  return L("… 还有 " + n + " 项", "… and " + n + " more");
}

bool agentWebLink(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = lowered(address.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

}  // namespace nimbar
