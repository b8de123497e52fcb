// The bridge's standard input: native-messaging frames from a browser
// extension (and so, in the end, from any page the extension reads).
#include "browserhost/browser_host.h"
#include "fuzz_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace nimbar;

namespace {

// One host for the whole run, as in the program: its request socket's
// threads hold it until the process ends.
BrowserHost& host() {
  static const int extension = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  static auto* instance = new BrowserHost(fuzz::scratchFolder(), "chrome-extension://fuzz/", extension);
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int input = ::memfd_create("frames", MFD_CLOEXEC);
  if (input < 0) return 0;
  const auto bytes = fuzz::text(data, size);
  if (::write(input, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::lseek(input, 0, SEEK_SET) == 0) {
    host().run(input);
  }
  ::close(input);
  return 0;
}
