#pragma once

#include <string>

namespace nimbar {

// The path of an executable file `program` in a folder of this process's
// PATH, the first folder first; empty when none has it.
std::string executableOnPath(const std::string& program);

}  // namespace nimbar
