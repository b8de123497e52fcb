#pragma once

#include <cstddef>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NIMBAR_SANITIZER_ALLOCATOR 1
// The sanitizer runtime's own count (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace nimbar::test {

// Whether freed memory may stay resident whatever the program does: the
// address sanitizer keeps it in quarantine, the thread sanitizer keeps the
// shadow of what was touched, so resident size says nothing about what a
// program gives back there.
#if defined(NIMBAR_SANITIZER_ALLOCATOR)
inline constexpr bool kSanitizerHoldsFreedMemory = true;
#else
inline constexpr bool kSanitizerHoldsFreedMemory = false;
#endif

// The bytes the allocator has handed out and not had back: the sanitizer's
// own count in a sanitizer build, else glibc's with its mapped blocks.
inline std::size_t heapInUse() {
#if defined(NIMBAR_SANITIZER_ALLOCATOR)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace nimbar::test
