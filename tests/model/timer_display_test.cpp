// The timer display: the projection on every tick, the display timer, the
// end-of-round announcement and the companion line.
#include "core/language.h"
#include "core/text_count.h"
#include "model/focus_flow.h"
#include "model/sentence_banks.h"
#include "model_host.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using json = nlohmann::json;
using test::ModelHost;

// Runs a model on a hand-driven clock, with the focus flow installed. push() delivers a snapshot
// as the companion would, and `reveals` counts how often `open` is reported as true.
struct Display : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  int reveals = 0;

  void SetUp() override {
    // 10:00 on the local clock.
    const double at = double(QDateTime(QDate(2026, 6, 1), QTime(10, 0)).toMSecsSinceEpoch());
    // The clock is set before the model is made. 10:00 is minute 600 of the day, the base for the
    // meeting times used below.
    host.clock.advance((at - host.clock.nowMs()) / 1000);
    model = &host.make();
    installFocusFlow(*model);
    QObject::connect(model, &NimbarModel::fieldChanged, [this](const char* field) {
      if (std::string(field) == "open" && *model->open) ++reveals;
    });
  }

  void push(json extra) { model->receive(ModelHost::snapshotJson(extra)); }
  // Applies the change to a copy and assigns it once, so the model sees a single preference write.
  void edit(const std::function<void(NimbarPreferences&)>& change) {
    NimbarPreferences p = model->pref;
    change(p);
    model->pref = p;
  }

  // Deadline and remaining time are both derived from `secondsLeft`, so they agree at the moment
  // of the call. The length is always 1,500,000 ms, or 25 minutes.
  json timer(double secondsLeft, std::string status = "running", std::string mode = "focus") const {
    return {{"id", "t1"}, {"title", "Round"}, {"status", status}, {"mode", mode},
            {"deadline", host.clock.nowMs() + secondsLeft * 1000}, {"remainingMs", secondsLeft * 1000},
            {"durationMs", 1500000}};
  }
};

TEST_F(Display, ARunningTimerTicksTwiceASecondAndPublishesTheProjection) {
  push({{"timer", timer(600)}});
  ASSERT_TRUE(model->tickTimer);
  EXPECT_DOUBLE_EQ(model->tickTimer->interval(), 0.5);
  EXPECT_EQ(*model->clock, "10:00");
  EXPECT_EQ(*model->phase, "focus");
  // 600 of 1500 s are left, so 900 have passed: 900 / 1500 = 0.6.
  EXPECT_DOUBLE_EQ(*model->progress, 0.6);
  host.clock.advance(1.0);
  EXPECT_EQ(*model->clock, "09:59");
  EXPECT_EQ(model->collapsedGlyph(), "clock");

  int changes = 0;
  QObject::connect(model, &NimbarModel::fieldChanged, [&](const char* f) {
    if (std::string(f) == "phase" || std::string(f) == "quote") ++changes;
  });
  host.clock.advance(0.5);
  EXPECT_EQ(changes, 0);  // the same phase publishes no new phase or line
}

TEST_F(Display, TheDisplayTimerFollowsStatusPreferencesAndEvents) {
  push({{"timer", timer(600, "paused")}});
  // A paused timer alone has nothing to count, so no display timer runs. A meeting in the snapshot
  // brings one back at 30 s, enough to notice when it comes near.
  EXPECT_FALSE(model->tickTimer);
  EXPECT_EQ(*model->phase, "interrupted");
  EXPECT_EQ(model->collapsedGlyph(), "pause");
  push({{"timer", timer(600, "paused")}, {"events", {{{"id", "e"}, {"title", "M"}, {"startMin", 700}, {"endMin", 730}}}}});
  ASSERT_TRUE(model->tickTimer);
  EXPECT_DOUBLE_EQ(model->tickTimer->interval(), 30.0);

  edit([](NimbarPreferences& p) { p.enabled = false; });
  EXPECT_FALSE(model->tickTimer);
  const std::string clock = *model->clock;
  push({{"timer", timer(60)}});
  EXPECT_FALSE(model->tickTimer);
  // The 60 s timer just pushed would have changed the clock text had it been projected.
  EXPECT_EQ(*model->clock, clock);  // tick does nothing while the panel is off
  NimbarTimer ended;
  ended.id = "x";
  ended.mode = "focus";
  // Even a direct call plays no tone while the panel is disabled.
  model->notifyCompletion(ended);
  EXPECT_EQ(host.controller.count("playTone 880"), 0);
}

TEST_F(Display, AMeetingIsSoonWithinTheLeadButNotAtItsStart) {
  // Now is minute 600 throughout. A start at 610 is just inside the ten-minute lead, 611 is
  // outside, and 600 has already begun.
  const std::pair<double, bool> cases[] = {{610, true}, {611, false}, {600, false}, {605, true}};
  for (const auto& [start, soon] : cases) {
    push({{"events", {{{"id", "e"}, {"title", "M"}, {"startMin", start}, {"endMin", start + 30}}}}});
    EXPECT_EQ(*model->meetingSoon, soon) << start;
  }
}

TEST_F(Display, TenCompleteTicksAnnounceOnceAndACollapsedPanelStaysClosed) {
  push({{"timer", timer(1)}});
  // The second tick reaches the deadline and the other eight find the round already complete, so a
  // repeated announcement would show in the counts.
  for (int i = 0; i < 10; ++i) host.clock.advance(0.5);
  EXPECT_EQ(*model->phase, "complete");
  EXPECT_EQ(model->collapsedGlyph(), "bot");
  EXPECT_EQ(host.controller.count("playTone 880"), 1);
  EXPECT_EQ(reveals, 1);
  EXPECT_TRUE(*model->open);
  EXPECT_FALSE(*model->pinned);
  model->collapse();
  // The timer is still complete during these ticks, but a panel closed by hand must not be opened
  // again for the same end.
  for (int i = 0; i < 10; ++i) host.clock.advance(0.5);
  EXPECT_FALSE(*model->open);
  EXPECT_EQ(reveals, 1);
}

TEST_F(Display, ABreakEndPlaysTheLowerToneAndRevealsOnlyWithItsNotice) {
  edit([](NimbarPreferences& p) { p.nBreak = false; });
  // Zero seconds left means that the push itself finds the break over. The tone does not depend on
  // nBreak, but the reveal does.
  push({{"timer", timer(0, "running", "short-break")}});
  EXPECT_EQ(host.controller.count("playTone 660"), 1);
  EXPECT_EQ(reveals, 0);
}

TEST_F(Display, AnEndWhileLockedIsAnnouncedOnceAfterTheUnlock) {
  host.controller.screenObscured = true;
  push({{"timer", timer(1)}});
  for (int i = 0; i < 6; ++i) host.clock.advance(0.5);
  EXPECT_EQ(host.controller.count("playTone 880"), 0);
  EXPECT_EQ(reveals, 0);
  // The end is held back here until a tick finds the screen visible again.
  ASSERT_TRUE(model->deferredCompletion);
  host.controller.screenObscured = false;
  model->tick();
  EXPECT_EQ(host.controller.count("playTone 880"), 1);
  EXPECT_EQ(reveals, 1);
  // Further ticks must not repeat the announcement that was held back.
  for (int i = 0; i < 4; ++i) host.clock.advance(0.5);
  EXPECT_EQ(host.controller.count("playTone 880"), 1);
}

TEST_F(Display, ATimerGoneAfterItsDeadlineIsAnnouncedByTheIntake) {
  push({{"timer", timer(5)}});
  host.clock.advance(5.0);  // the tick announces at 0
  EXPECT_EQ(host.controller.count("playTone 880"), 1);
  json t2 = timer(5);
  // A new id makes this a different round from the one already announced.
  t2["id"] = "t2";
  push({{"timer", t2}});
  // Without the display timer only the next snapshot can notice that the round has ended: it
  // carries no timer, and the deadline of t2 passed a second earlier.
  model->tickTimer.reset();  // no tick sees it end
  host.clock.advance(6.0);
  push({{"lastResult", {{"id", "r2"}, {"mode", "focus"}}}});
  EXPECT_EQ(host.controller.count("playTone 880"), 2);
  EXPECT_EQ(*model->phase, "end");
}

TEST_F(Display, ATimerThatCannotBeProjectedLeavesTheDisplay) {
  // Deadlines this far out in either direction cannot be projected, so the clock must keep the
  // text from the last good timer, even after another second of ticks.
  for (double deadline : {1e300, -1e300}) {
    push({{"timer", timer(300)}});
    host.clock.advance(2.0);
    const std::string clock = *model->clock;
    json t = timer(300);
    t["deadline"] = deadline;
    push({{"timer", t}});
    host.clock.advance(1.0);
    EXPECT_EQ(*model->clock, clock) << deadline;
    EXPECT_EQ(*model->phase, "focus");
  }
}

// The status is text from the companion: written into the projection
// request as one JSON string, it cannot add members to it. Any status but
// the three the projection knows is refused, and the display stays.
TEST_F(Display, AStatusTextCannotChangeTheProjectionRequest) {
  // The samples hold a quote that would end the JSON string early, a backslash that would escape
  // its closing quote, a control character and non-ASCII text.
  for (const std::string status : {"running\",\"x\":\"", "running\\", "tab\there", "暂停中"}) {
    push({{"timer", timer(600)}});
    host.clock.advance(2.0);
    push({{"timer", timer(300, status)}});
    // 600 s less the 2 s advanced is 09:58. Had the refused timer been taken, the clock would read
    // 05:00.
    EXPECT_EQ(*model->clock, "09:58") << status;
    EXPECT_EQ(*model->phase, "focus") << status;
  }
}

TEST_F(Display, WithoutATimerTheClockShowsTheNextRoundAndResultsShowUntilDismissed) {
  push({{"timer", timer(600)}});
  const double remaining = *model->remainingMs;
  model->duration = 5;
  push(json::object());
  EXPECT_EQ(*model->clock, "05:00");
  EXPECT_DOUBLE_EQ(*model->progress, 0);
  // Only the text and the progress return to the idle state, while remainingMs keeps its last
  // value.
  EXPECT_DOUBLE_EQ(*model->remainingMs, remaining);
  model->chooseDuration(120);
  // Minutes are not carried into hours.
  EXPECT_EQ(*model->clock, "120:00");

  struct Case {
    json result;
    std::optional<std::string> dismissed;
    bool ready;
    std::string phase;
  };
  // A result shows until its id equals the dismissed one. A result without an id still shows when
  // "r1" was dismissed, but counts as dismissed when nothing was, since both are then empty. Once
  // it is out of the way, `ready` chooses between "ready" and "pick".
  const Case cases[] = {
      {{{"id", "r1"}, {"mode", "focus"}}, std::nullopt, false, "end"},
      {{{"id", "r1"}, {"mode", "short-break"}}, std::nullopt, false, "breakEnd"},
      {{{"id", "r1"}, {"mode", "focus"}}, "r1", false, "pick"},
      {{{"id", "r1"}, {"mode", "focus"}}, "r1", true, "ready"},
      {{{"mode", "focus"}}, "r1", false, "end"},
      {{{"mode", "focus"}}, std::nullopt, false, "pick"},
  };
  for (const auto& c : cases) {
    // Both fields are set before the push, because receiving the snapshot is what recomputes the
    // phase.
    model->dismissedResult = c.dismissed;
    model->ready = c.ready;
    push({{"lastResult", c.result}});
    EXPECT_EQ(*model->phase, c.phase) << c.result.dump();
  }
}

// Every phase change picks a line of the persona's bank, never the last one
// twice in a row, and fills in the task and step.
TEST_F(Display, CompanionLinesComeFromTheBankAndNameTheTaskAndStep) {
  // A fixed seed makes the sequence of lines the same in every run.
  model->quoteRandom.seed(7);
  push({{"tasks", json::array()}});
  for (int i = 0; i < 30; ++i) {
    const std::string before = model->lastQuote;
    model->newQuote();
    // lastQuote holds the line with its placeholders and `quote` the text filled in, so repeats
    // are judged on the former. With no tasks, the fillers are "the task at hand" and "pick one".
    EXPECT_NE(model->lastQuote, before);
    EXPECT_EQ(model->quote->find("{t}"), std::string::npos);
    EXPECT_EQ(model->quote->find("{s}"), std::string::npos);
    if (model->lastQuote.find("{t}") != std::string::npos) {
      EXPECT_NE(model->quote->find("the task at hand"), std::string::npos);
    }
    if (model->lastQuote.find("{s}") != std::string::npos) {
      EXPECT_NE(model->quote->find("pick one"), std::string::npos);
    }
  }
  push({{"tasks", {ModelHost::task("a", {{"title", "Draft"}, {"steps", {"one", "two", "three"}}})}}});
  model->select("a", false);
  // Step 7 lies beyond the three steps, so the last one, "three", has to be named.
  model->step = 7;
  model->ready = true;
  // The tick brings the phase to "ready" first, so that the lines below are drawn from that part
  // of the bank.
  model->tick();
  bool sawStep = false;
  for (int i = 0; i < 40; ++i) {
    model->newQuote();
    if (model->lastQuote.find("{s}") != std::string::npos) {
      EXPECT_NE(model->quote->find("three"), std::string::npos) << *model->quote;
      sawStep = true;
    }
    if (model->lastQuote.find("{t}") != std::string::npos) {
      EXPECT_NE(model->quote->find("Draft"), std::string::npos);
    }
  }
  const auto& lines = sentenceBankEn().at("thalen").at("ready");
  EXPECT_NE(std::find(lines.begin(), lines.end(), model->lastQuote), lines.end());
  // A missing step line is accepted only if the bank has none with {s} for this phase.
  EXPECT_TRUE(sawStep || std::none_of(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.find("{s}") != std::string::npos; }));
}

TEST_F(Display, TheFallbackLineRepeatsWhenThePersonaIsUnknown) {
  model->pref.set([&] {
    NimbarPreferences p = model->pref;
    p.persona = "nobody";
    return p;
  }());
  model->newQuote();
  EXPECT_EQ(*model->quote, "Take your time. I'm here with you.");
  // The rule against repeating a line cannot hold here, since an unknown persona has only this one
  // line. It does not borrow the lines of thalen, unlike the persona name and description.
  model->newQuote();
  EXPECT_EQ(*model->quote, "Take your time. I'm here with you.");
}

TEST_F(Display, TheLineShowsWholeWithReducedMotionAndStartsAtZeroOtherwise) {
  model->open = true;
  model->showQuote("Привет 👋🏽 там");
  // The count stays at 0 because no typing timer runs to advance it.
  EXPECT_EQ(*model->quoteCount, 0);
  EXPECT_FALSE(model->typingTimer);  // the cat tab is never showing
  edit([](NimbarPreferences& p) { p.reduceMotion = true; });
  model->showQuote("Привет 👋🏽 там");
  // Counted in graphemes, the text has 12: six letters, a space, the waving hand together with its
  // skin tone as one, another space and three letters. Bytes or code points would give more.
  EXPECT_EQ(*model->quoteCount, graphemeCount("Привет 👋🏽 там"));
  EXPECT_FALSE(model->typingTimer);
}

}  // namespace
}  // namespace nimbar
