/*
 * Checks the quota values themselves: what a window's label says about its title and length, how a
 * stored quota looks at a given moment, and how quotas are read from and written to JSON. Tests
 * pass the moment in instead of reading the clock. A window whose reset has passed counts as
 * unused, which decides both the live form and whether a whole quota is stale and left out of the
 * shown list. In memory, dates are Unix seconds; in JSON they are offsets from
 * `agentReferenceDate`.
 */
#include "agents/usage/quota.h"

#include "core/language.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

AgentQuotaWindow window(std::string label, double used = 0, std::optional<AgentDate> resets = std::nullopt) {
  return {std::move(label), used, resets};
}

std::vector<std::string> labels(const AgentQuota& quota) {
  std::vector<std::string> out;
  for (const auto& w : quota.windows) out.push_back(w.label);
  return out;
}

}  // namespace

TEST(Quota, WindowTitlesLengthsAndThinness) {
  struct Case {
    const char* label;
    const char* en;
    const char* zh;
    std::optional<double> minutes;
    bool thin;
  };
  // Below 1440 minutes the title is in rounded hours: 90 is 1.5 and reads 2h, 29 is 0.48 and reads
  // 0h. From 1440 on it is in days, and that is also where a window stops being thin. One minute
  // either side of 10080 still reads as a week, but 10082 does not. A label with no readable
  // number is its own title and has no length, while 1e300 has a length but no sensible title.
  const Case cases[] = {
      {"five_hour", "5h", "5 小时", 300, true},     {"seven_day", "week", "本周", 10080, false},
      {"spend_limit", "spend", "额度", {}, false},   {"m:90", "2h", "2 小时", 90, true},
      {"m:30", "1h", "1 小时", 30, true},           {"m:29", "0h", "0 小时", 29, true},
      {"m:1439", "24h", "24 小时", 1439, true},     {"m:1440", "1d", "1 天", 1440, false},
      {"m:10079", "week", "本周", 10079, false},    {"m:10081", "week", "本周", 10081, false},
      {"m:10082", "7d", "7 天", 10082, false},      {"m:abc", "m:abc", "m:abc", {}, false},
      {"opus_week", "opus_week", "opus_week", {}, false}, {"m:1e300", "?", "?", 1e300, false},
  };
  for (const auto& c : cases) {
    const auto w = window(c.label);
    // The title follows the language at the moment of the call, so one window object has to answer
    // in both.
    setNimbarEnglish(true);
    EXPECT_EQ(w.title(), c.en) << c.label;
    setNimbarEnglish(false);
    EXPECT_EQ(w.title(), c.zh) << c.label;
    EXPECT_EQ(w.minutes(), c.minutes) << c.label;
    EXPECT_EQ(w.thin(), c.thin) << c.label;
  }
  setNimbarEnglish(true);
  // The remainder is 1 - used / 100 and never drops below zero: 130 used gives 0, not -0.3.
  EXPECT_DOUBLE_EQ(window("x", 130).remaining(), 0);
  EXPECT_DOUBLE_EQ(window("x", 25).remaining(), 0.75);
}

TEST(Quota, LiveSortsAndClearsResetWindows) {
  const double now = 1'800'000'000;
  const AgentQuota quota{"claude",
                         {window("seven_day", 40, now + 99), window("spend_limit", 10),
                          window("five_hour", 70, now - 1), window("m:10080", 5), window("m:300", 6)},
                         now - 50};
  const auto live = quota.live(now);
  // Windows are ordered by length, and one without a length goes last. `five_hour` and `m:300` are
  // both 300 minutes and keep the order they were given in, as do the two weekly ones.
  EXPECT_EQ(labels(live),
            (std::vector<std::string>{"five_hour", "m:300", "seven_day", "m:10080", "spend_limit"}));
  // The reset passed one second ago, so the 70 used becomes 0, but the old reset date stays in
  // place.
  EXPECT_EQ(live.windows[0].used, 0);
  EXPECT_EQ(live.windows[0].resets, now - 1);
  EXPECT_EQ(live.windows[2].used, 40);
  EXPECT_EQ(live.updated, quota.updated);
  // `live` returns a changed copy. The stored quota still reports 70 as its worst window.
  EXPECT_EQ(quota.worst(), 70);
  EXPECT_EQ(AgentQuota{}.worst(), 0);
}

TEST(Quota, StaleQuotasDropOutOfTheShownList) {
  const double now = 1'800'000'000;
  // One reset lies in the past and the other exactly at `now`; both count as passed, which makes
  // the whole quota stale. In the next one the weekly window has no reset date, so nothing shows
  // that it has ended, and the quota stays.
  const AgentQuota expired{"claude", {window("five_hour", 50, now - 10), window("seven_day", 20, now)}, now};
  const AgentQuota undated{"codex", {window("m:300", 50, now - 10), window("m:10080", 20)}, now};
  EXPECT_TRUE(expired.stale(now));
  EXPECT_FALSE(undated.stale(now));
  // A quota without windows is not stale, yet the shown list leaves it out too, as checked below.
  EXPECT_FALSE((AgentQuota{"claude", {}, now}.stale(now)));

  const auto shown = AgentUsageState{expired, undated}.quotas(now);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].source, "codex");
  // The list holds live forms: the 50 used before the passed reset now reads 0.
  EXPECT_EQ(shown[0].windows[0].used, 0);
  EXPECT_TRUE((AgentUsageState{AgentQuota{"claude", {}, now}, std::nullopt}.quotas(now).empty()));
  EXPECT_TRUE(AgentUsageState{}.quotas(now).empty());
  // Claude comes first whatever the order of arrival.
  const AgentQuota fresh{"claude", {window("five_hour", 1, now + 60)}, now};
  const auto both = AgentUsageState{fresh, undated}.quotas(now);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].source, "claude");
}

TEST(Quota, InternetDates) {
  // The first four name the same instant: 12:00 at +02:00 and 05:30 at -04:30 are both 10:00 UTC,
  // and fractions of a second are dropped. A text without a zone is refused instead of being taken
  // as local time, and so is a day that does not exist.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2025-03-07T10:00:00Z", 1741341600},
      {"2025-03-07T10:00:00.123456Z", 1741341600},
      {"2025-03-07T12:00:00+02:00", 1741341600},
      {"2025-03-07T05:30:00-04:30", 1741341600},
      {"2025-03-07T10:00:00", std::nullopt},
      {"2025-02-30T10:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(agentISODate(text), date) << text;
}

TEST(Quota, JsonRoundTripAndRequiredKeys) {
  const AgentQuota quota{"codex", {window("m:300", 12.5, agentReferenceDate + 100), window("m:10080", 3)},
                         agentReferenceDate + 50.25};
  const auto json = agentQuotaJson(quota);
  // Dates are written relative to `agentReferenceDate`, so 100 is stored here and not the full
  // Unix time. A window without a reset date leaves the key out.
  EXPECT_EQ(json["windows"][0]["resets"], 100);
  EXPECT_FALSE(json["windows"][1].contains("resets"));
  EXPECT_EQ(json["updated"], 50.25);
  EXPECT_EQ(agentQuotaFromJson(json), quota);

  // In turn: no source, no label, `used` given as text, no update time. One bad window is enough
  // to refuse the whole quota.
  const char* broken[] = {
      R"({"windows": [], "updated": 1})",
      R"({"source": "claude", "windows": [{"used": 3}], "updated": 1})",
      R"({"source": "claude", "windows": [{"label": "x", "used": "3"}], "updated": 1})",
      R"({"source": "claude", "windows": []})",
  };
  for (const char* text : broken) EXPECT_FALSE(agentQuotaFromJson(nlohmann::json::parse(text))) << text;
  // A null reset means the same as a missing one, and unknown keys are ignored.
  const auto nullReset = agentQuotaFromJson(
      nlohmann::json::parse(R"({"source": "c", "windows": [{"label": "x", "used": 3, "resets": null, "extra": 1}], "updated": 0})"));
  ASSERT_TRUE(nullReset);
  EXPECT_FALSE(nullReset->windows[0].resets);
}
