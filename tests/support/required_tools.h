#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace nimbar::test {

// True under the project's test command (scripts/test sets
// NIMBAR_TOOLS_REQUIRED=1), which installs every tool the tests use: there a
// missing tool is a broken set-up, not a reason to skip.
inline bool toolsRequired() {
  const char* value = std::getenv("NIMBAR_TOOLS_REQUIRED");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace nimbar::test

// Skips the test for a missing tool when a developer runs it by hand; fails it
// under the test command, so a missing package never turns a suite green
// while testing nothing.
#define NIMBAR_SKIP_MISSING_TOOL(why)                                             \
  do {                                                                            \
    if (::nimbar::test::toolsRequired())                                          \
      GTEST_FAIL() << "missing although the test command installs it: " << why; \
    GTEST_SKIP() << why;                                                          \
  } while (0)
