#include "agents/hub/envelope_buffer.h"

namespace nimbar {

namespace {

constexpr auto npos = std::string_view::npos;

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view s, std::size_t at) {
  while (at < s.size() && jsonSpace(s[at])) ++at;
  return at;
}

// Past the closing quote of the string opening at `at`; npos when it never
// closes. `escaped` tells whether it holds a backslash.
std::size_t stringEnd(std::string_view s, std::size_t at, bool& escaped) {
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      escaped = true;
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return npos;
}

// Past the value starting at `at`: a string, an object or array with all it
// holds, or a bare word (a number, true, false, null). For valid JSON this
// is exact; malformed input only has to end somewhere.
std::size_t valueEnd(std::string_view s, std::size_t at) {
  bool escaped = false;
  if (s[at] == '"') return stringEnd(s, at, escaped);
  if (s[at] == '{' || s[at] == '[') {
    int depth = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        i = stringEnd(s, i, escaped);
        if (i == npos) return npos;
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return npos;
  }
  std::size_t i = at;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !jsonSpace(s[i])) ++i;
  return i == at ? npos : i;
}

// The top-level string under `name` of the object in `s` ("" when its
// value is no string). `first`: `s` is only the object's first bytes, and
// the first such key with its whole value settles it.
std::optional<std::string> topLevelText(std::string_view s, std::string_view name, bool first) {
  std::size_t i = skipSpace(s, 0);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  i = skipSpace(s, i + 1);
  std::optional<std::string> text;
  if (i < s.size() && s[i] == '}') return skipSpace(s, i + 1) == s.size() ? std::optional<std::string>("") : std::nullopt;
  for (;;) {
    bool escaped = false;
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    const std::size_t keyEnd = stringEnd(s, i, escaped);
    if (keyEnd == npos || escaped) return std::nullopt;
    const bool isName = s.substr(i + 1, keyEnd - i - 2) == name;
    i = skipSpace(s, keyEnd);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    i = skipSpace(s, i + 1);
    if (i >= s.size()) return std::nullopt;
    const std::size_t end = valueEnd(s, i);
    if (end == npos) return std::nullopt;
    if (isName) {
      if (text) return std::nullopt;  // the parser would keep the last one
      if (s[i] == '"') {
        stringEnd(s, i, escaped);
        if (escaped) return std::nullopt;
        text = std::string(s.substr(i + 1, end - i - 2));
      } else {
        text = "";
      }
      if (first) return text;
    }
    i = skipSpace(s, end);
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ',') {
      i = skipSpace(s, i + 1);
      continue;
    }
    if (s[i] != '}' || skipSpace(s, i + 1) != s.size()) return std::nullopt;
    return text.value_or("");
  }
}

}  // namespace

std::optional<nlohmann::json> agentEnvelopeObject(std::string_view bytes) {
  auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> agentEnvelopeMode(std::string_view bytes) { return topLevelText(bytes, "mode", false); }

std::optional<std::string> agentEnvelopeLeadingMode(std::string_view bytes) {
  return topLevelText(bytes, "mode", true);
}

std::optional<std::string> agentEnvelopeLeadingSource(std::string_view bytes) {
  return topLevelText(bytes, "source", true);
}

bool AgentEnvelopeBuffer::scan(std::string_view piece) {
  for (char c : piece) {
    if (closed_) {
      // Only white space may follow the object.
      if (!jsonSpace(c)) spoiled_ = true;
    } else if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      if (++nesting_ > kMaxNesting) return false;
      if (c == '{') ++depth_;
    } else if (c == '}' || c == ']') {
      --nesting_;
      if (c == '}') {
        // A stray closing brace can never start a valid object.
        if (--depth_ < 0) spoiled_ = true;
        if (depth_ == 0) closed_ = true;
      }
    }
    if (spoiled_) return false;
  }
  return closed_;
}

std::optional<AgentEnvelopeRead> AgentEnvelopeBuffer::append(std::string_view piece) {
  if (refused()) return std::nullopt;
  received_ += piece.size();
  const bool complete = scan(piece);
  if (refused()) {
    refuse();
    return std::nullopt;
  }
  if (!complete) {
    bytes_.append(piece);
    return std::nullopt;
  }
  // Most envelopes come whole in their first piece: read where they lie,
  // they are never copied.
  std::optional<AgentEnvelopeRead> envelope;
  if (bytes_.empty()) {
    envelope = whole(piece, false);
  } else {
    bytes_.append(piece);
    envelope = whole(bytes_, true);
  }
  if (!envelope) refuse();
  return envelope;
}

std::optional<AgentEnvelopeRead> AgentEnvelopeBuffer::whole(std::string_view bytes, bool owned) {
  if (keepsBytes_ && bytes.size() <= kUnparsedLimit) {
    auto mode = agentEnvelopeMode(bytes);
    if (mode && keepsBytes_(*mode)) return owned ? std::move(bytes_) : std::string(bytes);
  }
  if (auto envelope = agentEnvelopeObject(bytes)) return std::move(*envelope);
  return std::nullopt;
}

void AgentEnvelopeBuffer::refuse() {
  spoiled_ = true;
  std::string().swap(bytes_);
}

std::optional<std::string> AgentEnvelopeBuffer::leadingMode() { return leading(mode_, agentEnvelopeLeadingMode); }

std::optional<std::string> AgentEnvelopeBuffer::leadingSource() { return leading(source_, agentEnvelopeLeadingSource); }

std::optional<std::string> AgentEnvelopeBuffer::leading(Leading& kept, Reads read) {
  if (kept.value || refused() || kept.settled) return kept.value;
  kept.value = read(std::string_view(bytes_).substr(0, kUnparsedLimit));
  // First bytes that name none by then never will.
  kept.settled = bytes_.size() >= kUnparsedLimit;
  return kept.value;
}

std::optional<nlohmann::json> AgentEnvelopeBuffer::finish() const {
  if (refused()) return std::nullopt;
  return agentEnvelopeObject(bytes_);
}

}  // namespace nimbar
