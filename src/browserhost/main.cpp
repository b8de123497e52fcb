// zarn-nimbar-bridge: the native-messaging host a Chromium browser starts for
// the Zarn Nimbar extension.

#include "browserhost/browser_host.h"
#include "core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace {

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
  nimbar::BrowserHost host(nimbar::userHome(), nimbar::browserOrigin(argc, argv), frames);
  host.run(STDIN_FILENO);
  // The host's destructor ends its request loop and finishes the queued
  // deliveries: no thread is left running when main returns.
  return 0;
}
