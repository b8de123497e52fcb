// zarn-nimbar-bridge: the native-messaging host a Chromium browser starts for
// the Zarn Nimbar extension.

#include "browserhost/browser_host.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path currentHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// Standard output carries only frames: they go to a private copy of it, and
// descriptor 1 is pointed at standard error, so stray output from any
// library cannot corrupt the stream.
int takeFrameOutput() {
  const int frames = ::dup(STDOUT_FILENO);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const int frames = takeFrameOutput();
  nimbar::BrowserHost host(currentHome(), nimbar::browserOrigin(argc, argv), frames);
  host.run(STDIN_FILENO);
  // Threads may still wait on sockets; end without running destructors.
  std::_Exit(0);
}
