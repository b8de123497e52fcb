/*
 * Checks the pure rules behind keeping the computer awake: a session, the preferences and the
 * current inputs go in, and one decision comes out. A table covers battery floor, session ends and
 * automatic rules, and further tests cover how app rules are split and matched. The clock choices
 * and calendar events depend on local time, so those tests run in a fixture that fixes the time
 * zone and restores it afterwards. Times are milliseconds since 1970, while calendar events count
 * minutes from midnight.
 */
#include "keepawake/awake_decision.h"

#include "core/preferences.h"
#include "core/snapshot.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace nimbar {
namespace {

using Reason = NimbarAwakeDecision::Reason;
using K = Reason::Kind;
// Passed in as the current time, so no result in the table depends on the real clock.
constexpr double kNow = 1'700'000'000'000.0;

// Started one minute before kNow and tied to no event.
NimbarCoffeeSession session(NimbarCoffeeUntil until) { return {until, kNow - 60000, std::nullopt}; }

TEST(AwakeDecision, EdgeCases) {
  // The expected values read in this order: awake, display on, reason, session ended, lid may
  // close. The focusEnd rows show the last three apart: a held session without display and lid,
  // and an ended one whose place an AI rule takes.
  struct Case {
    const char* name;
    std::optional<NimbarCoffeeSession> session;
    std::function<void(NimbarPreferences&, NimbarAwakeInputs&)> setup;
    bool advanced;
    NimbarAwakeDecision expected;
  };
  const auto endless = session(NimbarCoffeeUntil::untilStopped());
  // A row sets just what it varies and otherwise relies on the default preferences, so a changed
  // default can change results here. The floor is exclusive: 9 % under a floor of 10 ends the
  // session, 10 % holds it. A time session is over as soon as its end equals the current time.
  const Case cases[] = {
      {"battery 9 % under a floor of 10 ends a session", endless,
       [](auto& p, auto& in) { p.awakeBatteryFloor = 10, in.onBattery = true, in.batteryPercent = 9; }, true,
       {false, false, Reason::lowBattery(9), true, false}},
      {"battery at exactly the floor holds", endless,
       [](auto&, auto& in) { in.onBattery = true, in.batteryPercent = 10; }, true,
       {true, true, Reason::of(K::Manual), false, true}},
      {"floor 0 never applies", std::nullopt,
       [](auto& p, auto& in) { p.awakeBatteryFloor = 0, in.onBattery = true, in.batteryPercent = 1, in.aiRunning = true; },
       true, {true, false, Reason::of(K::Ai), false, false}},
      {"no percent: no floor", std::nullopt, [](auto&, auto& in) { in.onBattery = true, in.aiRunning = true; }, true,
       {true, false, Reason::of(K::Ai), false, false}},
      {"a time session ending now has ended", session(NimbarCoffeeUntil::time(kNow)), [](auto&, auto&) {}, true,
       {false, false, Reason::none(), true, false}},
      {"agentsDone without a busy agent ends", session(NimbarCoffeeUntil::agentsDone()), [](auto&, auto&) {}, true,
       {false, false, Reason::none(), true, false}},
      {"focusEnd holds while the timer runs", session(NimbarCoffeeUntil::focusEnd()),
       [](auto& p, auto& in) { p.awakeDisplay = false, p.awakeLid = false, in.focusRunning = true; }, true,
       {true, false, Reason::of(K::Manual), false, false}},
      {"focusEnd ends when the timer stops, an automatic rule takes over", session(NimbarCoffeeUntil::focusEnd()),
       [](auto& p, auto& in) { p.agentKeepDisplay = true, in.aiRunning = true; }, true,
       {true, true, Reason::of(K::Ai), true, false}},
      {"power only on battery: a session still holds", endless,
       [](auto& p, auto& in) { p.awakePowerOnly = true, in.onBattery = true; }, true,
       {true, true, Reason::of(K::Manual), false, true}},
      {"power only on battery: no automatic rule", std::nullopt,
       [](auto& p, auto& in) { p.awakePowerOnly = true, in.onBattery = true, in.aiRunning = true; }, true,
       {false, false, Reason::none(), false, false}},
      {"focus rule", std::nullopt, [](auto& p, auto& in) { p.awakeFocus = true, in.focusRunning = true; }, true,
       {true, false, Reason::of(K::Focus), false, false}},
      {"app rule names the first app", std::nullopt, [](auto&, auto& in) { in.appsRunning = {"vlc", "mpv"}; }, true,
       {true, false, Reason::appRunning("vlc"), false, false}},
      {"without advanced: AI alone does nothing", std::nullopt,
       [](auto& p, auto& in) { p.agentKeepAwake = true, in.aiRunning = true, in.appsRunning = {"vlc"}; }, false,
       {false, false, Reason::none(), false, false}},
      {"without advanced: a session keeps display and lid, no floor", endless,
       [](auto& p, auto& in) {
         // Display and lid are switched off and the battery is at 2 %, yet the session keeps all
         // three holds: without advanced these settings do not count.
         p.awakeDisplay = false, p.awakeLid = false, in.onBattery = true, in.batteryPercent = 2;
       },
       false, {true, true, Reason::of(K::Manual), false, true}},
  };
  for (const auto& c : cases) {
    // Fresh values for each row, so no setup leaks into the next one.
    NimbarPreferences p;
    NimbarAwakeInputs in;
    in.nowMs = kNow;
    c.setup(p, in);
    EXPECT_EQ(nimbarCoffeeDecision(c.session, p, in, c.advanced), c.expected) << c.name;
  }
}

TEST(AwakeDecision, AppRulesAndMatching) {
  // The full-width comma and the line break separate rules like a plain comma. Blanks around a
  // rule go, the one inside "Final Cut" stays, and empty pieces are dropped.
  EXPECT_EQ(nimbarAwakeAppRules("Final Cut\uFF0Cvlc\n org.videolan.vlc ,,"),
            (std::vector<std::string>{"Final Cut", "vlc", "org.videolan.vlc"}));
  // Unicode blanks are trimmed and U+2028 separates as well; "b" and "B" both stay, since case is
  // not folded at this step.
  EXPECT_EQ(nimbarAwakeAppRules("\u2003a\u2028b\r\nB\t"), (std::vector<std::string>{"a", "b", "B"}));
  EXPECT_TRUE(nimbarAwakeAppRules(" , \n").empty());

  const std::vector<NimbarRunningApp> running = {
      {"VLC", ""}, {"obs", "com.obsproject.Studio"}, {"vlc-helper", ""}, {"VLC", "x"}};
  // Case does not matter but the whole name must match, so "vlc-helper" is left out. Two running
  // entries named VLC are reported once.
  EXPECT_EQ(nimbarRunningAwakeApps({"vlc"}, running), (std::vector<std::string>{"VLC"}));
  // A rule may also match the app's identifier, and the result still gives its name. The order is
  // not that of the rules.
  EXPECT_EQ(nimbarRunningAwakeApps({"com.obsproject.studio", "vlc"}, running),
            (std::vector<std::string>{"VLC", "obs"}));
  EXPECT_TRUE(nimbarRunningAwakeApps({"vl"}, running).empty());
  EXPECT_TRUE(nimbarRunningAwakeApps({}, running).empty());
}

// Local calendar times in a zone with daylight saving.
class LocalClock : public ::testing::Test {
 protected:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  // tzset makes the C library take up the change.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  // A variable that was not set is removed again, as an empty TZ is not the same as none.
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static double local(int y, int mo, int d, int h, int mi, int s = 0) {
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch());
  }
  static QString clock(double ms) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toString("HH:mm");
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalClock, ClockChoices) {
  // Choices lie strictly after the current time and within the same day: at 23:30 none is left, at
  // 23:29 there is one.
  EXPECT_TRUE(nimbarCoffeeClockChoices(local(2026, 6, 1, 23, 30)).empty());
  auto late = nimbarCoffeeClockChoices(local(2026, 6, 1, 23, 29));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(clock(late[0]), "23:30");
  auto midnight = nimbarCoffeeClockChoices(local(2026, 6, 1, 0, 0));
  // A day has 48 half hours; 00:00 itself is not later than now, which leaves 47.
  ASSERT_EQ(midnight.size(), 47u);
  EXPECT_EQ(clock(midnight.front()), "00:30");
  EXPECT_EQ(clock(local(2026, 6, 1, 10, 0) + 0), "10:00");
  EXPECT_EQ(clock(nimbarCoffeeClockChoices(local(2026, 6, 1, 10, 0)).front()), "10:30");

  // Spring forward (02:00 -> 03:00): the skipped half hours are left out,
  // every choice is on the half hour of the wall clock, the last is 23:30.
  auto spring = nimbarCoffeeClockChoices(local(2026, 3, 29, 1, 10));
  ASSERT_FALSE(spring.empty());
  EXPECT_EQ(clock(spring.front()), "01:30");
  // 02:00 and 02:30 do not exist on this day, so 03:00 follows 01:30 directly.
  EXPECT_EQ(clock(spring[1]), "03:00");
  EXPECT_EQ(clock(spring.back()), "23:30");
  // Fall back (03:00 -> 02:00): 23:30 is still 23:30 on the wall clock.
  auto autumn = nimbarCoffeeClockChoices(local(2026, 10, 25, 0, 10));
  EXPECT_EQ(clock(autumn.back()), "23:30");
  // This compares instants and not clock texts, as the hour from 02:00 comes twice on this day.
  for (size_t i = 1; i < autumn.size(); ++i) EXPECT_LT(autumn[i - 1], autumn[i]);
  for (double t : autumn) EXPECT_EQ(clock(t).mid(3) == "00" || clock(t).mid(3) == "30", true);
}

TEST_F(LocalClock, CurrentEventAndItsEnd) {
  // Minutes from midnight: Long runs from 9:00 to 10:00, Short from 9:30 to 9:45 inside it.
  const std::vector<NimbarEvent> events = {{"a", "Long", 540, 600}, {"b", "Short", 570, 585}};
  auto at = [&](int h, int m) { return nimbarCurrentEvent(events, local(2026, 6, 1, h, m, 59)); };
  ASSERT_TRUE(at(9, 40));
  // Both events run at 9:40 and Short wins. At 9:45 its end is reached, so Long is current again;
  // at 10:00 nothing is.
  EXPECT_EQ(at(9, 40)->id, "b");
  EXPECT_EQ(at(9, 45)->id, "a");
  EXPECT_FALSE(at(10, 0));

  // The end is a wall clock time. Midnight plus 600 minutes would show 09:00 on this 25-hour day
  // and 11:00 on the 23-hour day in March.
  EXPECT_EQ(nimbarEventEndMs(600, local(2026, 10, 25, 9, 0)), local(2026, 10, 25, 10, 0));
  EXPECT_EQ(nimbarEventEndMs(600, local(2026, 3, 29, 9, 0)), local(2026, 3, 29, 10, 0));
  // 1440 means the next midnight; adding 24 hours to this short day would give 01:00.
  EXPECT_EQ(nimbarEventEndMs(1440, local(2026, 3, 29, 9, 0)), local(2026, 3, 30, 0, 0));
}

}  // namespace
}  // namespace nimbar
