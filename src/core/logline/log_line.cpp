/*
 * Builds the whole line in one buffer before writing it, and carries on with the remainder after a
 * short write.
 */
#include "core/logline/log_line.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace nimbar {

void writeLogLine(std::string_view text) {
  std::string line = "Zarn Nimbar ";
  line.append(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    // Interrupted by a signal before any byte went out, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace nimbar
