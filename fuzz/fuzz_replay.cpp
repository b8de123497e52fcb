// The replay driver of a fuzz target in the normal build: feeds each file
// named on the command line, or each file of a named folder (in name order),
// to LLVMFuzzerTestOneInput once. A crash or sanitizer report fails the run,
// as it would under libFuzzer; scripts/fuzz links libFuzzer's own main
// instead.
#include "core/fd/regular_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// libFuzzer's own -max_len default for the seeds scripts/fuzz gives it.
constexpr std::uint64_t kInputLimit = 1 << 20;

std::vector<std::filesystem::path> inputs(const std::filesystem::path& named) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(named)) return {named};
  for (const auto& entry : std::filesystem::directory_iterator(named))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <file or folder>...\n";
    return 2;
  }
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& file : inputs(argv[i])) {
      const auto bytes = nimbar::readRegularFile(file, kInputLimit);
      if (!bytes) {
        std::cerr << "cannot read " << file << '\n';
        return 1;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
      ++replayed;
    }
  }
  std::cout << "replayed " << replayed << " inputs\n";
  return 0;
}
