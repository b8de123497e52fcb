/*
 * Checks the usage texts at the values where their wording changes: unit steps, zero, negative
 * input and rounding. The tests of worded texts walk one table in English and Chinese, switching a
 * language setting that outlives the test, so each holds an English guard. The day-key test
 * likewise changes the TZ variable of the whole process and puts it back at its end.
 */
#include "agents/usage/usage_texts.h"

#include "core/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace nimbar;

namespace {

// Ends in English whatever the test left set, since the loops finish in Chinese; the earlier
// setting is not restored.
struct English {
  English() { setNimbarEnglish(true); }
  ~English() { setNimbarEnglish(true); }
};

// A local moment, for day keys.
AgentDate localMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // Lets mktime work out daylight saving for the date; the zero from the initializer would mean
  // standard time.
  parts.tm_isdst = -1;
  return static_cast<double>(mktime(&parts));
}

}  // namespace

TEST(UsageTexts, TokenCounts) {
  // The unit is picked before rounding: 999999 is still below a million, so it reads 1000.0k.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {-5, "-5"}, {999, "999"}, {1000, "1.0k"}, {1550, "1.6k"}, {999999, "1000.0k"}, {1000000, "1.0M"},
      {2500000, "2.5M"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(agentTokenText(n), text) << n;
}

TEST(UsageTexts, DurationsInBothLanguages) {
  English english;
  // Fractions are cut, not rounded, a zero minute part is dropped, and hours run on past a day.
  const std::tuple<double, const char*, const char*> cases[] = {
      {0.99, "0 s", "0 秒"},         {-4, "0 s", "0 秒"},          {59.99, "59 s", "59 秒"},
      {60, "1 min", "1 分钟"},       {3599, "59 min", "59 分钟"},  {3600, "1 h", "1 小时"},
      {3660, "1 h 1 min", "1 小时 1 分"}, {7199, "1 h 59 min", "1 小时 59 分"}, {86400, "24 h", "24 小时"}};
  for (const auto& [seconds, en, zh] : cases) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentDurationText(seconds), en) << seconds;
    setNimbarEnglish(false);
    EXPECT_EQ(agentDurationText(seconds), zh) << seconds;
  }
}

TEST(UsageTexts, Ages) {
  English english;
  const double now = 1'800'000'000;
  const std::tuple<double, const char*, const char*> cases[] = {
      {59.9, "just now", "刚刚"}, {60, "1m ago", "1 分钟前"},   {3599, "59m ago", "59 分钟前"},
      {3600, "1h ago", "1 小时前"}, {86400, "1d ago", "1 天前"}, {-600, "just now", "刚刚"}};
  for (const auto& [ago, en, zh] : cases) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentAgoText(now - ago, now), en) << ago;
    setNimbarEnglish(false);
    EXPECT_EQ(agentAgoText(now - ago, now), zh) << ago;
  }
}

TEST(UsageTexts, LongResetTexts) {
  English english;
  const double now = 1'800'000'000;
  EXPECT_EQ(agentResetText(std::nullopt, now), "");
  // Unlike in the compact form, a zero minute part stays; from a day on the hours go, so 90000 s
  // reads 1d.
  const std::tuple<double, const char*, const char*> cases[] = {
      {-30, "resets in 0m", "0 分钟后重置"},     {125, "resets in 2m", "2 分钟后重置"},
      {3600, "resets in 1h 0m", "1 小时 0 分后重置"}, {7260, "resets in 2h 1m", "2 小时 1 分后重置"},
      {90000, "resets in 1d", "1 天后重置"}};
  for (const auto& [ahead, en, zh] : cases) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentResetText(now + ahead, now), en) << ahead;
    setNimbarEnglish(false);
    EXPECT_EQ(agentResetText(now + ahead, now), zh) << ahead;
  }
}

TEST(UsageTexts, CompactResetTimes) {
  English english;
  const double now = 1'800'000'000;
  // One minute is the least shown. 3659 s is 1 h 0 min 59 s, so only 1h is left; the flag drops
  // the smaller unit.
  const std::tuple<double, bool, const char*, const char*> cases[] = {
      {30, false, "1m", "1分"},       {-100, false, "1m", "1分"},     {600, false, "10m", "10分"},
      {3659, false, "1h", "1时"},     {3660, false, "1h1m", "1时1分"}, {3660, true, "1h", "1时"},
      {89999, false, "1d", "1天"},    {90000, false, "1d1h", "1天1时"}, {90000, true, "1d", "1天"}};
  for (const auto& [ahead, coarse, en, zh] : cases) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentResetShort(now + ahead, now, coarse), en) << ahead;
    setNimbarEnglish(false);
    EXPECT_EQ(agentResetShort(now + ahead, now, coarse), zh) << ahead;
  }
}

TEST(UsageTexts, MoneyTexts) {
  const std::pair<double, const char*> cases[] = {
      {0.005, "<$0.01"}, {0, "<$0.01"}, {-2, "<$0.01"}, {0.01, "$0.01"}, {3.5, "$3.50"}, {12.345678, "$12.35"}};
  for (const auto& [usd, text] : cases) EXPECT_EQ(agentCostText(usd), text) << usd;
}

TEST(UsageTexts, DayKeysFollowTheLocalZone) {
  const char* saved = std::getenv("TZ");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string old = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const AgentDate lastSecond = localMoment(2026, 12, 12, 23, 59, 59);
  EXPECT_EQ(nimbarDateKey(lastSecond), "2026-12-12");
  EXPECT_EQ(nimbarDateKey(lastSecond + 1), "2026-12-13");
  // 2026-12-12 23:30 UTC is already the 13th east of Greenwich, still the 12th west of it.
  const AgentDate moment = 1'797'118'200;
  // No tzset follows, so the key has to pick up the zone at each call.
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(nimbarDateKey(moment), "2026-12-13");
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(nimbarDateKey(moment), "2026-12-12");
  // An absent TZ is unset again, since an empty one would mean UTC.
  if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
  tzset();
}
