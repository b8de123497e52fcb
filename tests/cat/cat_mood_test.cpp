// The cat's mood, water level and accessible names from agent sessions.
#include "cat/cat_mood.h"
#include "companion/water/water.h"
#include "core/language.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// Checks how a list of agent sessions is reduced to one cat mood and to a number of water rows,
// then the accessible text for each mood and the shape of the water's surface. Helpers build the
// sessions with times relative to a fixed "now", so the age in each case is set by the test and
// not by the clock. The text test changes the shared language setting and puts it back at its end.
constexpr AgentDate kNow = 1'800'000'000;

// The default update time is ten minutes old, past the 20-second limit of a fresh failure, so a
// failed session without a given time counts as an old one. Without an active time a ready session
// can't count as just finished.
AgentSession session(AgentStatus status, AgentDate updated = kNow - 600, std::optional<AgentDate> active = {}) {
  AgentSession s;
  s.status = status;
  s.updated = updated;
  s.active = active;
  return s;
}

std::vector<AgentSession> many(int count, AgentStatus status) {
  return std::vector<AgentSession>(static_cast<size_t>(count), session(status));
}

// Each rule is set against the next one down: needs you, failure under 20 s old, work, compacting,
// finished within the last minute, old failure, calm.
TEST(CatMood, RulesInOrder) {
  using S = AgentStatus;
  using M = AgentCatMood;
  struct Case {
    const char* what;
    std::vector<AgentSession> sessions;
    M mood;
  };
  const std::vector<Case> cases{
      {"nothing", {}, M::calm},
      {"only idle", {session(S::idle), session(S::idle)}, M::calm},
      {"needs you beats a fresh failure", {session(S::failed, kNow - 1), session(S::waiting)}, M::waiting},
      {"a question needs you", {session(S::question)}, M::waiting},
      {"failed 19.9 s ago shakes", {session(S::failed, kNow - 19.9)}, M::failed},
      {"failed 20 s ago is quiet", {session(S::failed, kNow - 20)}, M::failedQuiet},
      {"failed in the future counts as fresh", {session(S::failed, kNow + 5)}, M::failed},
      {"fresh failure beats work", {session(S::working), session(S::failed, kNow - 2)}, M::failed},
      {"running a tool works", {session(S::runningTool)}, M::working},
      {"work beats compacting", {session(S::compacting), session(S::working)}, M::working},
      {"compacting", {session(S::compacting), session(S::ready, kNow, kNow - 1)}, M::compacting},
      {"ready without active time is not done", {session(S::ready)}, M::calm},
      {"ended 30 s ago is done", {session(S::ended, kNow, kNow - 30)}, M::done},
      {"ready 60 s ago is no longer done", {session(S::ready, kNow, kNow - 60)}, M::calm},
      {"done beats an old failure", {session(S::failed), session(S::ready, kNow, kNow - 10)}, M::done},
      {"an old failure", {session(S::failed), session(S::idle)}, M::failedQuiet},
  };
  for (const auto& c : cases) EXPECT_EQ(agentCatMood(c.sessions, kNow), c.mood) << c.what;
}

// Rows are the ready share of the live sessions times eight, rounded: 1 of 3 gives 2.67, so 3. A
// mixed list stays between 1 and 7, so 0 means none ready and 8 means all ready.
TEST(CatMood, WaterRows) {
  // The live count includes the ready ones, so mix(3, 1) is two working and one ready. Ready must
  // not exceed live, or many() would turn a negative count into a huge size.
  const auto mix = [](int live, int ready) {
    auto sessions = many(live - ready, AgentStatus::working);
    auto done = many(ready, AgentStatus::ready);
    sessions.insert(sessions.end(), done.begin(), done.end());
    return sessions;
  };
  EXPECT_EQ(agentCatFillRows({}), 0);
  EXPECT_EQ(agentCatFillRows(mix(3, 0)), 0);
  EXPECT_EQ(agentCatFillRows(mix(3, 1)), 3);
  EXPECT_EQ(agentCatFillRows(mix(10, 1)), 1);
  EXPECT_EQ(agentCatFillRows(mix(100, 1)), 1);    // clamped up
  EXPECT_EQ(agentCatFillRows(mix(16, 15)), 7);    // 7.5 rounds to 8, clamped down
  EXPECT_EQ(agentCatFillRows(mix(4, 4)), 8);
  EXPECT_EQ(agentCatFillRows(mix(16, 8)), 4);
  // An ended session is neither live nor ready.
  auto ended = mix(2, 1);
  ended.push_back(session(AgentStatus::ended, kNow, kNow - 30));
  // One ready of two live gives 4; counting the ended session as live would give 1 of 3, which is
  // 3 rows.
  EXPECT_EQ(agentCatFillRows(ended), 4);
  EXPECT_EQ(agentCatFillRows(many(3, AgentStatus::ended)), 0);
}

TEST(CatMood, AccessibleNames) {
  const bool english = nimbarEnglish();
  setNimbarEnglish(true);
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::calm), "Cat");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::working), "Cat: an AI session is working");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::compacting), "Cat: an AI session is compacting");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::waiting), "Cat: an AI session needs you");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::done), "Cat: an AI session just finished");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::failed), "Cat: an AI session failed");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::failedQuiet), "Cat: an AI session failed");
  setNimbarEnglish(false);
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::waiting), "小猫：有 AI 会话需要你处理");
  EXPECT_EQ(agentCatAccessibility(AgentCatMood::failedQuiet), "小猫：AI 会话出错了");
  setNimbarEnglish(english);
}

TEST(CatWater, SurfaceAndFlatCurve) {
  EXPECT_DOUBLE_EQ(nimbarWaterSurface(0, 0), 0);
  EXPECT_NEAR(nimbarWaterSurface(2, 1.5), 0.3 * std::sin(3 - 1.8) + 0.17 * std::sin(1.1 + 1.95), 1e-12);
  const auto flat = nimbarWaterCurve(5, 11, 2, 123.4, false);
  // From -1 to 12 is 13 units of four steps, plus the end point: 53. Scaled by 2, x runs from -2
  // to 24 and level 5 lies at y 10.
  ASSERT_EQ(flat.size(), 53u);  // -1 ... 12 in quarters
  EXPECT_EQ(flat.front(), QPointF(-2, 10));
  EXPECT_EQ(flat.back(), QPointF(24, 10));
  for (const auto& p : flat) EXPECT_EQ(p.y(), 10);
  const auto waving = nimbarWaterCurve(5, 11, 2, 123.4, true);
  // Four quarter steps after -1 is x = 0, hence the surface at 0.
  EXPECT_NEAR(waving[4].y(), 2 * (5 + nimbarWaterSurface(0, 123.4)), 1e-12);
}

}  // namespace
}  // namespace nimbar
