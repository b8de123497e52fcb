#pragma once

// The names the host shares with the application (its native-messaging name
// and the folder of running hosts) live in core, where both reach them.
#include "core/paths.h"
