/*
 * Checks which paths fit a Unix socket address: lengths from 1 to 107 bytes are taken, while
 * empty, longer and NUL-bearing paths are refused.
 */
#include "core/unix_socket.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbar {

TEST(UnixSocketAddress, TakesPathsOfUpTo107Bytes) {
  struct Case {
    size_t length;
    bool taken;
  };
  for (auto [length, taken] : {Case{1, true}, Case{103, true}, Case{104, true}, Case{107, true},
                               Case{108, false}, Case{200, false}, Case{0, false}}) {
    SCOPED_TRACE(length);
    // The slash counts towards the length.
    const std::string path = length ? "/" + std::string(length - 1, 'p') : "";
    const auto address = unixSocketAddress(path);
    ASSERT_EQ(address.has_value(), taken);
    if (!taken) continue;
    EXPECT_EQ(address->sun_family, AF_UNIX);
    EXPECT_EQ(std::string(address->sun_path), path);  // NUL-terminated
  }
  // The explicit length keeps the NUL in the string; without it the path would be a plain /a.
  EXPECT_FALSE(unixSocketAddress(std::string("/a\0b", 4)));
}

}  // namespace nimbar
