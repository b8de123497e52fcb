#pragma once

#include "core/json/json_read.h"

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

// The bytes parsed as a JSON object; none for anything else. Only for bytes
// an AgentEnvelopeBuffer has taken whole: it has already held their nesting
// to kMaxNesting as they arrived, so they are not scanned for it again.
std::optional<nlohmann::json> agentEnvelopeObject(std::string_view bytes);

// The top-level "mode" of an envelope's bytes, read without parsing them:
// "" when there is none or its value is no string. None whenever the bytes
// leave any doubt: not one object, a key or the mode written with escapes,
// "mode" given twice, or anything malformed at the top level.
std::optional<std::string> agentEnvelopeMode(std::string_view bytes);

// The top-level "mode" of an envelope's first bytes, as soon as they hold
// it and its whole value ("" when that is no string): a "mode" key that
// comes later is not looked for. None while the bytes tell nothing yet, or
// when a key or the mode before it is written with escapes.
std::optional<std::string> agentEnvelopeLeadingMode(std::string_view bytes);
// The same for the top-level "source".
std::optional<std::string> agentEnvelopeLeadingSource(std::string_view bytes);

// The bytes of one connection's envelope as they arrive. Parsing the whole
// buffer after every piece would cost quadratic time for a large envelope,
// so a scan of the brace depth (outside strings and their escapes), kept
// from piece to piece, tells when the top-level object closes, and only then
// is it parsed, once: an object that closes and does not parse, a stray
// closing brace, or anything but white space after the object can never
// become an envelope, and the buffer refuses it and lets its bytes go.
//
// Envelopes nested deeper than kMaxNesting are refused: copying or comparing
// a JSON value recurses once per level, so a deep enough one would overflow
// the stack of whichever thread touches it.
class AgentEnvelopeBuffer {
 public:
  static constexpr std::size_t kCap = 8 * 1024 * 1024;
  static constexpr int kMaxNesting = nimbarJsonMaxNesting;
  // A kept-bytes envelope larger than this is parsed where it was read all
  // the same, so that whoever takes the bytes never parses a large one.
  static constexpr std::size_t kUnparsedLimit = 64 * 1024;
  // Whether an envelope of this mode is handed on as its bytes, unparsed.
  using KeepsBytes = bool (*)(std::string_view mode);

  // With `keepsBytes`, a whole object of at most kUnparsedLimit bytes whose
  // mode it picks comes out as its bytes; every other envelope comes out
  // parsed.
  explicit AgentEnvelopeBuffer(KeepsBytes keepsBytes = nullptr) : keepsBytes_(keepsBytes) {}

  // Appends a piece; returns the envelope as soon as the buffer holds one
  // whole JSON object.
  std::optional<AgentEnvelopeRead> append(std::string_view piece);
  // The mode the unfinished envelope's first kUnparsedLimit bytes name (see
  // agentEnvelopeLeadingMode), however many bytes came after them; none
  // when they name none.
  std::optional<std::string> leadingMode();
  // The same for the "source" they name.
  std::optional<std::string> leadingSource();
  // The last try once the sender is done (end of stream, silence, cap).
  std::optional<nlohmann::json> finish() const;

  std::size_t size() const { return bytes_.size(); }
  // All bytes appended so far.
  std::size_t received() const { return received_; }
  bool full() const { return bytes_.size() >= kCap; }
  // Nested too deeply, or no JSON object: no more bytes can make it an
  // envelope.
  bool refused() const { return nesting_ > kMaxNesting || spoiled_; }

 private:
  // Follows the depth over a piece; true when the top-level object closed.
  bool scan(std::string_view piece);
  // The envelope in `bytes`; with `owned`, `bytes` is bytes_ and may be
  // moved out.
  std::optional<AgentEnvelopeRead> whole(std::string_view bytes, bool owned);
  void refuse();
  // What the first bytes name under one key, once read.
  struct Leading {
    std::optional<std::string> value;
    bool settled = false;  // they never will
  };
  using Reads = std::optional<std::string> (*)(std::string_view bytes);
  std::optional<std::string> leading(Leading& kept, Reads read);

  KeepsBytes keepsBytes_ = nullptr;
  std::string bytes_;
  std::size_t received_ = 0;
  Leading mode_;
  Leading source_;
  int depth_ = 0;    // of braces: a complete object closes its first one
  int nesting_ = 0;  // of braces and brackets
  bool inString_ = false;
  bool escaped_ = false;
  bool closed_ = false;   // the top-level object has closed
  bool spoiled_ = false;  // it can never parse
};

}  // namespace nimbar
