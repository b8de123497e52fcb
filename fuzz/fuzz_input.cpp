/*
 * Gives a fuzz target its files on disk: a folder held by a function-local static, created by the
 * first call and deleted by the static's destructor at normal exit, and a write that truncates
 * what an earlier input left.
 */
#include "fuzz_input.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace nimbar::fuzz {

namespace {

struct Scratch {
  std::filesystem::path path;

  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbar-fuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Scratch() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& scratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace nimbar::fuzz
