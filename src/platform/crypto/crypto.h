#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

// A running SHA-256 (FIPS 180-4) over data fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of a text, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// Standard base64 (with padding); decoding refuses anything else.
std::string base64Encode(std::string_view data);
std::optional<std::string> base64Decode(std::string_view text);

// True when `signature` (64 bytes) is a valid Ed25519 signature of
// `message` by the raw 32-byte public key `publicKey`. Any malformed input
// gives false.
bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

}  // namespace nimbar
