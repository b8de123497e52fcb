#pragma once

#include "core/json_read.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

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

  // Appends a piece; returns the envelope as soon as the buffer parses as
  // one JSON object.
  std::optional<nlohmann::json> append(std::string_view piece);
  // The last try once the sender is done (end of stream, silence, cap).
  std::optional<nlohmann::json> finish() const;

  std::size_t size() const { return bytes_.size(); }
  bool full() const { return bytes_.size() >= kCap; }
  // Nested too deeply: no more bytes can make it an envelope.
  bool refused() const { return nesting_ > kMaxNesting; }

 private:
  std::string bytes_;
  int depth_ = 0;    // of braces: a complete object closes its first one
  int nesting_ = 0;  // of braces and brackets
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace nimbar
