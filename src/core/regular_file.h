#pragma once

// The regular-file reader lives with the owned descriptors, in a library
// without Qt that the update helper links too.
#include "core/fd/regular_file.h"
