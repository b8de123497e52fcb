/*
 * Checks what the log functions write by running them under a capture of standard error and
 * comparing the whole text. The category decides whether a line appears, though its name is not
 * part of the line.
 */
#include "core/log.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using test::stderrOf;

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
  // Only the info level of the hub category is switched off, so the hooks line still comes
  // through.
  QLoggingCategory::setFilterRules("zarn.nimbar.hub.info=false");
  EXPECT_EQ(stderrOf(home, [] {
              logLine(logHub(), "silenced");
              logLine(logHooks(), "kept");
            }),
            "Zarn Nimbar kept\n");
  // The filter rules hold for the whole process and would otherwise silence hub lines in later
  // tests.
  QLoggingCategory::setFilterRules("");
}

TEST(Log, ADegradedPathLogsOncePerCause) {
  test::TempHome home;
  bool first = false, again = false, other = false, elsewhere = false;
  EXPECT_EQ(stderrOf(home, [&] {
              first = logOnce(logHub(), "bind:/a", "not bound at /a");
              again = logOnce(logHub(), "bind:/a", "not bound at /a");
              other = logOnce(logHub(), "bind:/b", "not bound at /b");
              // A cause is the category together with the key, so "bind:/a" counts afresh here.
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
