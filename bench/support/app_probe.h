#pragma once

#include <filesystem>

#include <sys/types.h>

namespace nimbar::bench {

// One hand-over a second launch could send on ~/.zarn-nimbar/app.sock,
// refused by the listener: the seconds until it hangs up are the main
// thread's answer time.
double answerSeconds(const std::filesystem::path& socket);

// A process's resident memory, in MB (0 when it cannot be read).
double residentMegabytes(pid_t pid);

}  // namespace nimbar::bench
