#pragma once

#include <string>
#include <string_view>

namespace zarn_core {

// Projects a focus timer request (JSON text) to the panel's display state
// (compact JSON text). Throws CoreFailure with the detail of what failed.
std::string projectNimbarJson(std::string_view request);

}  // namespace zarn_core
