#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nimbar::fuzz {

// The fuzzer's bytes as text.
inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A private folder for this fuzzing process (mkdtemp under TMPDIR), made on
// first use and removed when the process exits.
const std::filesystem::path& scratchFolder();

// Writes `bytes` to `path`, replacing it.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace nimbar::fuzz
