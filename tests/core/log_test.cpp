#include "core/log.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace nimbar {
namespace {

// What the block wrote to standard error.
template <typename Block>
std::string stderrOf(const test::TempHome& home, Block block) {
  const auto file = home / "stderr";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(out, STDERR_FILENO);
  ::close(out);
  block();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return test::readText(file);
}

TEST(Log, LinesBeginWithTheNameAndFollowTheirCategory) {
  test::TempHome home;
  EXPECT_STREQ(logHub().categoryName(), "zarn.nimbar.hub");
  EXPECT_STREQ(logHooks().categoryName(), "zarn.nimbar.hooks");
  EXPECT_STREQ(logGeneral().categoryName(), "zarn.nimbar");
  EXPECT_EQ(stderrOf(home, [] {
              logLine(logHub(), "agent socket not bound");
              logLine("plain");
            }),
            "Zarn Nimbar agent socket not bound\nZarn Nimbar plain\n");
  QLoggingCategory::setFilterRules("zarn.nimbar.hub.info=false");
  EXPECT_EQ(stderrOf(home, [] {
              logLine(logHub(), "silenced");
              logLine(logHooks(), "kept");
            }),
            "Zarn Nimbar kept\n");
  QLoggingCategory::setFilterRules("");
}

TEST(Log, ADegradedPathLogsOncePerCause) {
  test::TempHome home;
  bool first = false, again = false, other = false, elsewhere = false;
  EXPECT_EQ(stderrOf(home, [&] {
              first = logOnce(logHub(), "bind:/a", "not bound at /a");
              again = logOnce(logHub(), "bind:/a", "not bound at /a");
              other = logOnce(logHub(), "bind:/b", "not bound at /b");
              elsewhere = logOnce(logBridge(), "bind:/a", "bridge /a");
            }),
            "Zarn Nimbar not bound at /a\nZarn Nimbar not bound at /b\nZarn Nimbar bridge /a\n");
  EXPECT_TRUE(first);
  EXPECT_FALSE(again);
  EXPECT_TRUE(other);
  EXPECT_TRUE(elsewhere);
}

}  // namespace
}  // namespace nimbar
