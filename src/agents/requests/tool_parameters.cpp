#include "agents/requests/tool_parameters.h"

#include "core/text_count.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

namespace nimbar {

namespace {

using nlohmann::json;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool markdownKey(const std::string& key) {
  static const std::set<std::string> keys = {"description", "message", "instructions", "plan", "body",
                                             "text", "reason", "summary", "title", "context"};
  const std::string low = lowered(key);
  return keys.count(low) > 0 || (low.size() >= 6 && low.compare(low.size() - 6, 6, "prompt") == 0);
}

std::string numberText(const json& value) {
  if (!value.is_number_float()) return value.dump();
  const double number = value.get<double>();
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
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::optional<std::string> valueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return numberText(value);
  return jsonText(value);
}

// ------------------------------------------------------------ inline Markdown

class InlineParser {
 public:
  explicit InlineParser(const std::string& text) : text_(text) {}

  std::vector<AgentInlineRun> parse(std::size_t begin, std::size_t end, AgentInlineRun style) {
    std::vector<AgentInlineRun> runs;
    std::string plain;
    auto flush = [&] {
      if (plain.empty()) return;
      AgentInlineRun run = style;
      run.text = std::move(plain);
      plain.clear();
      runs.push_back(std::move(run));
    };
    std::size_t i = begin;
    while (i < end) {
      const char c = text_[i];
      if (c == '\\' && i + 1 < end && std::ispunct(static_cast<unsigned char>(text_[i + 1]))) {
        plain += text_[i + 1];
        i += 2;
        continue;
      }
      std::vector<AgentInlineRun> inner;
      const std::size_t next = span(i, end, style, inner);
      if (next == i) {
        plain += c;
        ++i;
        continue;
      }
      flush();
      runs.insert(runs.end(), inner.begin(), inner.end());
      i = next;
    }
    flush();
    return merged(std::move(runs));
  }

 private:
  // A styled span starting at `i`; returns where it ends, or `i` for none.
  std::size_t span(std::size_t i, std::size_t end, const AgentInlineRun& style,
                   std::vector<AgentInlineRun>& out) {
    const char c = text_[i];
    if (c == '`') return codeSpan(i, end, style, out);
    if (c == '[') return linkSpan(i, end, style, out);
    if (c == '~' && startsWith(i, end, "~~")) return delimited(i, end, "~~", style, &AgentInlineRun::strike, out);
    if (c == '*' || c == '_') {
      const std::string two(2, c);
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

  std::size_t delimited(std::size_t i, std::size_t end, const std::string& marker, AgentInlineRun style,
                        bool AgentInlineRun::*flag, std::vector<AgentInlineRun>& out) {
    const std::size_t open = i + marker.size();
    if (open >= end || std::isspace(static_cast<unsigned char>(text_[open]))) return i;
    std::size_t close = open;
    while (true) {
      close = text_.find(marker, close + 1);
      if (close == std::string::npos || close + marker.size() > end) return i;
      if (!std::isspace(static_cast<unsigned char>(text_[close - 1])) && text_[close - 1] != '\\') break;
    }
    style.*flag = true;
    out = parse(open, close, style);
    return close + marker.size();
  }

  std::size_t codeSpan(std::size_t i, std::size_t end, AgentInlineRun style, std::vector<AgentInlineRun>& out) {
    const auto close = text_.find('`', i + 1);
    if (close == std::string::npos || close >= end || close == i + 1) return i;
    style.code = true;
    style.text = text_.substr(i + 1, close - i - 1);
    out = {style};
    return close + 1;
  }

  std::size_t linkSpan(std::size_t i, std::size_t end, AgentInlineRun style, std::vector<AgentInlineRun>& out) {
    const auto label = text_.find("](", i + 1);
    if (label == std::string::npos || label >= end) return i;
    const auto close = text_.find(')', label + 2);
    if (close == std::string::npos || close >= end) return i;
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

  const std::string& text_;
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
                        graphemeCount(std::string_view(*text)) > agentToolParameterInlineLimit;
    rows.push_back({key, *text, isLong, value.is_string() && markdownKey(key)});
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return rows;
}

std::vector<AgentInlineRun> agentToolParameterInline(const std::string& text) {
  return InlineParser(text).parse(0, text.size(), {});
}

bool agentWebLink(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = lowered(address.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

}  // namespace nimbar
