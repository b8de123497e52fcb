/*
 * Runs tables of inputs through the functions that make the controls' short texts: minutes, clock
 * parts and pill labels. The minutes and labels are checked in English and Chinese; the clock is
 * split without regard to language. No widget is shown, so a failure here points at the wording or
 * the rounding, not at the drawing.
 */
#include "controls_support.h"
#include "panel/controls/clock.h"
#include "panel/controls/map_buttons.h"
#include "panel/controls/pause_menu_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace nimbar {
namespace {

TEST(NimbarMinutesText, WholeMinutesFromOneMinuteOn) {
  struct Case {
    double seconds;
    const char* english;
    const char* chinese;
  };
  // Part minutes are cut off, not rounded, so 119 seconds is still 1 min. Negative and NaN inputs
  // share the text for less than a minute; NaN fails every ordered comparison, so a bare `seconds
  // < 60` would not catch it. Long times stay in minutes.
  const Case cases[] = {
      {0, "under 1 min", "不到 1 分钟"},
      {59.9, "under 1 min", "不到 1 分钟"},
      {-5, "under 1 min", "不到 1 分钟"},
      {std::nan(""), "under 1 min", "不到 1 分钟"},
      {60, "1 min", "1 分钟"},
      {119, "1 min", "1 分钟"},
      {120, "2 min", "2 分钟"},
      {3600 * 25, "1500 min", "1500 分钟"},
  };
  for (const auto& c : cases) {
    test::useEnglish(true);
    EXPECT_EQ(nimbarMinutesText(c.seconds), c.english) << c.seconds;
    test::useEnglish(false);
    EXPECT_EQ(nimbarMinutesText(c.seconds), c.chinese) << c.seconds;
  }
}

TEST(NimbarClockParts, SplitsAtTheFirstColon) {
  struct Case {
    std::string clock, lead, rest;
  };
  // The colon goes with the rest, so lead and rest joined give the input back. Without a colon,
  // everything is lead.
  const Case cases[] = {
      {"25:00", "25", ":00"},
      {"1:02:03", "1", ":02:03"},
      {"abc", "abc", ""},
      {"", "", ""},
      {":30", "", ":30"},
      {"5:", "5", ":"},
  };
  for (const auto& c : cases) {
    const auto [lead, rest] = nimbarClockParts(c.clock);
    EXPECT_EQ(lead, c.lead) << c.clock;
    EXPECT_EQ(rest, c.rest) << c.clock;
  }
}

TEST(NimbarPauseMenuRow, PillLabelsTurnToHoursFromSixtyMinutes) {
  struct Case {
    int minutes;
    const char* english;
    const char* chinese;
  };
  // Hours are cut off too: 119 minutes is 1 hr, and the next label comes at 120.
  const Case cases[] = {
      {5, "5 min", "5 分钟"},     {10, "10 min", "10 分钟"}, {30, "30 min", "30 分钟"},
      {59, "59 min", "59 分钟"},  {60, "1 hr", "1 小时"},    {119, "1 hr", "1 小时"},
      {120, "2 hr", "2 小时"},
  };
  for (const auto& c : cases) {
    // The label is made anew after each switch, so it has to follow the language set at the time
    // of the call.
    test::useEnglish(true);
    EXPECT_EQ(NimbarPauseMenuRow::label(c.minutes), c.english);
    test::useEnglish(false);
    EXPECT_EQ(NimbarPauseMenuRow::label(c.minutes), QString::fromUtf8(c.chinese));
  }
}

}  // namespace
}  // namespace nimbar
