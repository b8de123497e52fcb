#pragma once

#include <exception>
#include <string>

namespace nimbar {

// The release module's own refusals, in their fixed order.
enum class NimbarReleaseError {
  unavailable,
  incompatible,
  checksum,
  signature,
  running,
  nothing,
  install,
  busy,
};

// The error's text in Chinese or English.
std::string nimbarReleaseErrorText(NimbarReleaseError error, bool english);

// Thrown for a refusal of the release module; file-system and process
// errors pass through as std::system_error / std::filesystem errors.
class NimbarReleaseFailure : public std::exception {
 public:
  explicit NimbarReleaseFailure(NimbarReleaseError error) : error_(error) {}
  NimbarReleaseError error() const { return error_; }
  const char* what() const noexcept override;

 private:
  NimbarReleaseError error_;
};

[[noreturn]] void throwRelease(NimbarReleaseError error);

}  // namespace nimbar
