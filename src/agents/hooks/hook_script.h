#pragma once

#include <string_view>

namespace nimbar {

// The hook script every settings-based integration runs, byte for byte as
// the installers write it to ~/.zarn-nimbar/bin/zarn-nimbar-hook. Its source
// is zarn-nimbar-hook.sh beside this file.
extern const std::string_view agentHookScript;

}  // namespace nimbar
