#include "core/memory_release.h"

#include "core/background.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nimbar {

namespace {

std::atomic<bool> asked{false};
std::atomic<int> done{0};

}  // namespace

void nimbarGiveBackFreeMemory() {
  if (asked.exchange(true)) return;
  background::run([] {
    // Cleared first: a burst that ends while this one runs asks again.
    asked = false;
#if defined(__GLIBC__)
    // Every arena, not only the calling thread's.
    ::malloc_trim(0);
#endif
    ++done;
  });
}

int nimbarFreeMemoryGiveBacks() { return done.load(); }

}  // namespace nimbar
