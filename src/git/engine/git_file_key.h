#pragma once

#include "git/engine/git_records.h"

#include <string>

namespace nimbar {

// A change's key among the board's files: the index and the working tree
// each hold their own entry for one path.
inline std::string gitFileKey(const GitFileChange& change) {
  return std::string(change.staged ? "i:" : "w:") + change.path;
}

}  // namespace nimbar
