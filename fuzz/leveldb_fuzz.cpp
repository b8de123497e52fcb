// The LevelDB reader over arbitrary log, table and Snappy bytes: the first
// byte picks which structure the rest is read as.
#include "agents/sources/leveldb_reader.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto bytes = fuzz::text(data + 1, size - 1);
  const LevelDBOffer ignore = [](uint64_t, std::optional<std::string>) {};
  switch (data[0] % 4) {
    case 0: levelDBLogEntries(bytes, "k", ignore); break;
    case 1: levelDBTableEntries(bytes, "k", ignore); break;
    case 2: (void)snappyDecompress(bytes); break;
    default: (void)levelDBBlockEntries(bytes); break;
  }
  return 0;
}
