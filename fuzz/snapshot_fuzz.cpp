// The panel's snapshot and projection texts, which cross the boundary to the
// core component and back.
#include "core/snapshot.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = fuzz::text(data, size);
  if (auto snapshot = decodeNimbarSnapshot(bytes)) {
    // What decodes must encode and decode again.
    if (!decodeNimbarSnapshotJson(encodeNimbarSnapshot(*snapshot))) __builtin_trap();
  }
  (void)decodeNimbarProjection(bytes);
  return 0;
}
