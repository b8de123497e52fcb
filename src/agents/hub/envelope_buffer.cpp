#include "agents/hub/envelope_buffer.h"

namespace nimbar {

namespace {

std::optional<nlohmann::json> parsedObject(const std::string& bytes) {
  auto value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<nlohmann::json> AgentEnvelopeBuffer::append(std::string_view piece) {
  bool closed = false;
  for (char c : piece) {
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      if (++nesting_ > kMaxNesting) break;
      if (c == '{') ++depth_;
    } else if (c == '}' || c == ']') {
      --nesting_;
      // A stray closing brace can never start a valid object; parsing then
      // fails whatever the depth says.
      if (c == '}' && --depth_ == 0) closed = true;
    }
  }
  if (refused()) return std::nullopt;
  bytes_.append(piece);
  if (!closed || depth_ != 0 || inString_) return std::nullopt;
  return parsedObject(bytes_);
}

std::optional<nlohmann::json> AgentEnvelopeBuffer::finish() const {
  if (refused()) return std::nullopt;
  return parsedObject(bytes_);
}

}  // namespace nimbar
