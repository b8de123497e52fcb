/*
 * Pins the exact geometry, colours and wording of the quota meter. A quota's windows become
 * battery shapes, colours, a one-line summary, or an inline text that gives up detail as the width
 * shrinks. Every time is an offset from the fixed `now`, so texts such as "2h 10m" come out the
 * same on each run. The display language is state that outlives a single call, and the summary
 * test switches it and then returns to English.
 */
#include "agents/usage/quota_meter.h"

#include "core/gui/colors.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

const AgentDate now = 1'797'200'000;

std::optional<QRectF> levelOf(double remaining, bool thin) { return agentBatteryShape(remaining, thin).fill; }

// Titles 10 wide a character, percentages 7, reset times 6.
double fakeWidth(const std::string& text, AgentQuotaText kind) {
  const double per = kind == AgentQuotaText::title ? 10 : kind == AgentQuotaText::percent ? 7 : 6;
  // Taking off 0.3 makes each width fractional, so the sums below hold only if every text is
  // rounded to a whole width first: "5h" measures 19.7 and counts as 20. Unrounded, the full level
  // would need 180.2 instead of 182, and the 181 case would wrongly fit.
  return per * static_cast<double>(QString::fromStdString(text).size()) - 0.3;
}

}  // namespace

TEST(QuotaMeter, BatteryGeometry) {
  const auto thin = agentBatteryShape(0.5, true);
  EXPECT_EQ(thin.stroke, 1);
  EXPECT_EQ(thin.cap, QRectF(2, 0, 2, 1));
  EXPECT_EQ(thin.body, QRectF(0, 1.5, 6, 14.5));
  EXPECT_EQ(thin.radius, 2);
  // The inner area is the body inset by the same margin on all sides: 1.5 here, so 6 - 3 = 3 wide
  // and 14.5 - 3 = 11.5 high. The wide battery uses 2, giving 5 by 10. Both bodies end at 16.
  EXPECT_EQ(thin.inner, QRectF(1.5, 3, 3, 11.5));
  EXPECT_EQ(thin.innerRadius, 0.5);
  const auto wide = agentBatteryShape(0.5, false);
  EXPECT_EQ(wide.cap, QRectF(3, 0, 3, 1.5));
  EXPECT_EQ(wide.body, QRectF(0, 2, 9, 14));
  EXPECT_EQ(wide.radius, 2.5);
  EXPECT_EQ(wide.inner, QRectF(2, 4, 5, 10));
  EXPECT_EQ(wide.innerRadius, 0.5);

  // The fill grows from the bottom edge of the inner area. Thin at 0.2 is 11.5 * 0.2 = 2.3,
  // rounded to 2.5, so its top is at 14.5 - 2.5 = 12. Any positive remainder shows at least 1,
  // zero and below show no fill, and values above 1 or not a number show a full battery.
  const std::tuple<double, bool, std::optional<QRectF>> levels[] = {
      {0.5, true, QRectF(1.5, 8.5, 3, 6)},   {0.2, true, QRectF(1.5, 12, 3, 2.5)},
      {0.05, true, QRectF(1.5, 13.5, 3, 1)}, {0.5, false, QRectF(2, 9, 5, 5)},
      {0.2, false, QRectF(2, 12, 5, 2)},     {0.05, false, QRectF(2, 13, 5, 1)},
      {0, false, std::nullopt},              {-1, true, std::nullopt},
      {0.004, false, QRectF(2, 13, 5, 1)},   {1.7, false, QRectF(2, 4, 5, 10)},
      {std::nan(""), true, QRectF(1.5, 3, 3, 11.5)}};
  for (const auto& [remaining, isThin, fill] : levels) EXPECT_EQ(levelOf(remaining, isThin), fill) << remaining;
}

TEST(QuotaMeter, WidthsAndColours) {
  const AgentQuota claude{"claude", {{"five_hour", 1, {}}, {"seven_day", 1, {}}}, 0};
  // A thin battery is 6 wide, a wide one 9, with 2 between neighbours: 6 + 2 + 9 = 17. With the
  // spend limit, which is also wide, it is 6 + 2 + 9 + 2 + 9 = 28.
  EXPECT_EQ(agentBatteriesWidth(claude), 17);
  EXPECT_EQ(agentBatteriesWidth({"codex", {{"m:300", 1, {}}, {"m:10080", 1, {}}, {"spend_limit", 1, {}}}, 0}), 28);
  EXPECT_EQ(agentBatteriesWidth({"codex", {}, 0}), 0);
  const auto& c = nimbarColors();
  // The limits belong to the worse colour: exactly 0.2 left is red and exactly 0.5 is orange. The
  // table of used percentages below mirrors this at 80 and 50, so both functions must change
  // together.
  const std::pair<double, QColor> remaining[] = {{0.2, c.red}, {-0.1, c.red}, {0.5, c.orange}, {0.51, c.green}};
  for (const auto& [r, colour] : remaining) EXPECT_EQ(agentRemainingColor(r), colour) << r;
  const std::pair<double, QColor> used[] = {{80, c.red}, {79.9, c.orange}, {50, c.orange}, {49.9, c.green}};
  for (const auto& [u, colour] : used) EXPECT_EQ(agentQuotaColor(u), colour) << u;
  // `used` is a percentage and the remainder a fraction, so 1 used leaves 0.99.
  EXPECT_DOUBLE_EQ(agentQuotaRemaining(claude), 0.99);
}

TEST(QuotaMeter, Summaries) {
  setNimbarEnglish(true);
  // 58 used reads as 42% left, 7800 seconds as 2h 10m, and the 5 seconds beyond three days are
  // dropped.
  const AgentQuota quota{"claude",
                         {{"five_hour", 58, now + 2 * 3600 + 600}, {"seven_day", 20, now + 3 * 86400 + 5}},
                         now - 180};
  EXPECT_EQ(agentQuotaSummary(quota, now), "Claude Code: 5h 42% left，resets in 2h 10m; week 80% left，resets in 3d");
  EXPECT_EQ(agentQuotaInlineTip(quota, now),
            "Claude Code: 5h 42% left，resets in 2h 10m; week 80% left，resets in 3d (updated 3m ago)");
  // A reset time already past leaves out the reset clause. 42.5 used leaves 57.5, shown as 58.
  // This text stops at 0% but not at 100%, unlike the inline percent tested below.
  const std::pair<AgentQuotaWindow, const char*> windows[] = {
      {{"five_hour", 42.5, now - 5}, "Codex: 5h 58% left"},
      {{"five_hour", 100.4, {}}, "Codex: 5h 0% left"},
      {{"five_hour", -3, {}}, "Codex: 5h 103% left"}};
  for (const auto& [window, text] : windows) EXPECT_EQ(agentQuotaSummary({"codex", {window}, 0}, now), text);
  EXPECT_EQ(agentQuotaSummary({"codex", {}, 0}, now), "Codex: ");
  setNimbarEnglish(false);
  EXPECT_EQ(agentQuotaSummary({"codex", {{"m:300", 10, now + 120}}, 0}, now), "Codex：5 小时剩 90%，2 分钟后重置");
  EXPECT_EQ(agentQuotaInlineTitle({"m:300", 0, {}}), "5小时");
  // The language setting outlasts the test, so it goes back to English for whatever runs next.
  setNimbarEnglish(true);
}

TEST(QuotaMeter, InlinePercentsAndResets) {
  const std::pair<double, const char*> percents[] = {{130, "0%"}, {-5, "100%"}, {80, "20%"}, {50, "50%"}};
  for (const auto& [used, text] : percents) EXPECT_EQ(agentQuotaInlinePercent({"x", used, {}}), text) << used;
  const AgentQuotaWindow five{"five_hour", 10, now + 2 * 3600 + 600};
  const AgentQuotaWindow week{"seven_day", 10, now + 90000};
  const AgentQuotaWindow spend{"spend_limit", 10, now + 600};
  // Each level says less: 0 is the full time, 1 only its largest unit, 2 keeps that for the
  // five-hour window alone, and 3 shows no reset at all. The spend limit loses its time at level 2
  // even though it resets within ten minutes.
  EXPECT_EQ(agentQuotaInlineReset(five, 0, now), "2h10m");
  EXPECT_EQ(agentQuotaInlineReset(five, 1, now), "2h");
  EXPECT_EQ(agentQuotaInlineReset(five, 2, now), "2h");
  EXPECT_EQ(agentQuotaInlineReset(week, 2, now), std::nullopt);
  EXPECT_EQ(agentQuotaInlineReset(spend, 2, now), std::nullopt);
  EXPECT_EQ(agentQuotaInlineReset(five, 3, now), std::nullopt);
  // A reset falling exactly on `now` counts as past.
  EXPECT_EQ(agentQuotaInlineReset({"five_hour", 10, now}, 0, now), std::nullopt);
}

TEST(QuotaMeter, InlineLevelFitsTheWidth) {
  const std::vector<AgentQuotaWindow> windows = {{"five_hour", 10, now + 2 * 3600 + 600},
                                                 {"seven_day", 10, now + 90000}};
  // Level 0: "5h"(20) 4 "90%"(21) 4 "2h10m"(30) | 10 | "week"(40) 4 "90%"(21) 4 "1d1h"(24) = 182;
  // level 1 has "2h" and "1d" (12 each): 152; level 2 drops the week's: 136.
  const std::pair<double, int> cases[] = {{182, 0}, {181, 1}, {152, 1}, {151, 2}, {136, 2}, {135, 3}, {0, 3}};
  for (const auto& [width, level] : cases) EXPECT_EQ(agentQuotaInlineLevel(windows, width, now, fakeWidth), level) << width;
  EXPECT_EQ(agentQuotaInlineLevel({}, 0, now, fakeWidth), 0);
  // Under an hour the full and coarse forms are one text.
  const std::vector<AgentQuotaWindow> soon = {{"five_hour", 10, now + 45 * 60}};
  // "5h", "90%" and "45m" with two gaps of 4 make 67. Levels 1 and 2 would be just as wide here,
  // so at 66 the answer jumps from 0 straight to 3.
  const double full = 20 + 4 + 21 + 4 + 18;
  EXPECT_EQ(agentQuotaInlineLevel(soon, full, now, fakeWidth), 0);
  EXPECT_EQ(agentQuotaInlineLevel(soon, full - 1, now, fakeWidth), 3);
}
