#pragma once

#include "core/json_read.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nimbar {

// A whole envelope as read: parsed, or still its bytes, for whoever takes it
// to parse (see AgentEnvelopeBuffer).
using AgentEnvelopeRead = std::variant<nlohmann::json, std::string>;

// The bytes parsed as a JSON object; none for anything else.
std::optional<nlohmann::json> agentEnvelopeObject(std::string_view bytes);

// The top-level "mode" of an envelope's bytes, read without parsing them:
// "" when there is none or its value is no string. None whenever the bytes
// leave any doubt: not one object, a key or the mode written with escapes,
// "mode" given twice, or anything malformed at the top level.
std::optional<std::string> agentEnvelopeMode(std::string_view bytes);

// The bytes of one connection's envelope as they arrive. Parsing the whole
// buffer after every piece would cost quadratic time for a large envelope,
// so a scan of the brace depth (outside strings) tells when the buffer may
// hold a complete object, and only then is it parsed.
//
// Envelopes nested deeper than kMaxNesting are refused: copying or comparing
// a JSON value recurses once per level, so a deep enough one would overflow
// the stack of whichever thread touches it.
class AgentEnvelopeBuffer {
 public:
  static constexpr std::size_t kCap = 8 * 1024 * 1024;
  static constexpr int kMaxNesting = nimbarJsonMaxNesting;
  // Whether an envelope of this mode is handed on as its bytes, unparsed.
  using KeepsBytes = bool (*)(std::string_view mode);

  // With `keepsBytes`, a whole object whose mode it picks comes out as its
  // bytes; every other envelope comes out parsed.
  explicit AgentEnvelopeBuffer(KeepsBytes keepsBytes = nullptr) : keepsBytes_(keepsBytes) {}

  // Appends a piece; returns the envelope as soon as the buffer holds one
  // whole JSON object.
  std::optional<AgentEnvelopeRead> append(std::string_view piece);
  // The last try once the sender is done (end of stream, silence, cap).
  std::optional<nlohmann::json> finish() const;

  std::size_t size() const { return bytes_.size(); }
  bool full() const { return bytes_.size() >= kCap; }
  // Nested too deeply: no more bytes can make it an envelope.
  bool refused() const { return nesting_ > kMaxNesting; }

 private:
  std::optional<AgentEnvelopeRead> whole(std::string_view bytes) const;

  KeepsBytes keepsBytes_ = nullptr;
  std::string bytes_;
  int depth_ = 0;    // of braces: a complete object closes its first one
  int nesting_ = 0;  // of braces and brackets
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace nimbar
