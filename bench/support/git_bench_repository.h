#pragma once

#include <filesystem>
#include <string>

namespace nimbar::bench {

// The shape of a benchmark repository: `commits` on main with a side
// branch merged back every 50 commits and a tag every 5,000, `files`
// tracked files in 100 folders, of which `modified` are changed in the
// working tree (and staged when `stageModified`), and `untracked` new
// files in the same folders.
struct GitBenchShape {
  int commits = 100000;
  int files = 50000;
  int modified = 5000;
  bool stageModified = false;
  int untracked = 5000;
};

// Makes the repository `name` of that shape by git fast-import in a
// scratch home folder, once per process and name. The first call points
// HOME and git's global configuration at that folder and turns the system
// configuration off, for every git this process starts.
std::filesystem::path gitBenchRepository(const std::string& name, const GitBenchShape& shape);

// A path of the tracked file `index` (100 folders).
std::string gitBenchFilePath(int index);

}  // namespace nimbar::bench
