/*
 * Walks the colon-separated PATH entries in order and returns the first regular file that this
 * process may execute.
 */
#include "core/executable_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace nimbar {

std::string executableOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry would otherwise give a candidate relative to the working directory.
    if (folder.empty()) continue;
    const auto candidate = std::filesystem::path(folder) / program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}

}  // namespace nimbar
