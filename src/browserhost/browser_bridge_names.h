#pragma once

// The names the host shares with the application live in core, where both
// reach them.
#include "core/browser_bridge_paths.h"
