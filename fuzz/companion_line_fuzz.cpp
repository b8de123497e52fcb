// The companion link's input: a byte stream cut into lines (a small line
// limit here, so that overlong lines are met too), each line taken by the
// fast path or parsed, and a snapshot value decoded as the main thread does.
#include "companion/link/fenwa_bridge.h"
#include "companion/link/line_reader.h"
#include "core/json/json_read.h"
#include "core/snapshot.h"
#include "core/text.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = fuzz::text(data, size);
  LineReader lines(4096);
  // Fed in two reads split where the first byte says, as a socket may.
  const size_t split = size ? data[0] % (size + 1) : 0;
  auto take = [](std::string_view line) {
    if (!utf8Valid(line)) __builtin_trap();
    if (auto fast = fenwaFastLine(line)) {
      if (fast->snapshot) (void)decodeNimbarSnapshot(fast->value);
      return;
    }
    if (auto parsed = parseJson(line)) (void)fenwaLineJson(*parsed);
  };
  if (lines.feed(bytes.substr(0, split), take)) (void)lines.feed(bytes.substr(split), take);
  return 0;
}
