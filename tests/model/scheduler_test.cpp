#include "model/burst_release.h"
#include "model/scheduler.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nimbar;

TEST(Scheduler, ManualTimeRunsDueWorkInOrderAndSkipsCancelledWork) {
  ManualScheduler clock(1000.0, 10.0);
  std::vector<std::string> ran;
  clock.after(2, [&] { ran.push_back("b"); });
  clock.after(1, [&] { ran.push_back("a"); });
  auto cancelled = clock.after(1.5, [&] { ran.push_back("x"); });
  clock.after(2, [&] {
    ran.push_back("c");
    clock.after(0, [&] { ran.push_back("d"); });  // planned while running
  });
  cancelled->cancel();
  cancelled.reset();  // letting go of a cancelled item keeps it cancelled
  clock.advance(0.5);
  EXPECT_TRUE(ran.empty());
  clock.advance(1.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_DOUBLE_EQ(clock.uptime(), 12.0);
  EXPECT_DOUBLE_EQ(clock.nowMs(), 3000.0);
}

TEST(Scheduler, SystemSchedulerRunsOnTheMainLoop) {
  bool ran = false;
  bool skipped = true;
  auto& system = NimbarScheduler::system();
  auto item = system.after(0.01, [&] { skipped = false; });
  item->cancel();
  system.after(0.02, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(test::waitUntil([&] { return ran; }));
  EXPECT_TRUE(skipped);
  EXPECT_GT(system.nowMs(), 1.6e12);
}

// A moving due time keeps one timer planned, runs once at the last due
// time, and can be moved earlier or dropped.
TEST(Scheduler, DeadlineRunsOnceAtItsLastDueTimeWithOneTimer) {
  ManualScheduler clock(1000.0, 10.0);
  int runs = 0;
  NimbarDeadline save(clock, [&] { ++runs; });
  for (int i = 0; i < 1000; ++i) {
    save.after(1);
    clock.advance(0.01);
  }
  EXPECT_EQ(clock.planned(), 1);  // not a timer per move
  EXPECT_EQ(runs, 0);
  clock.advance(0.98);
  EXPECT_EQ(runs, 0);
  clock.advance(0.02);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(save.pending());
  clock.advance(5);
  EXPECT_EQ(runs, 1);

  save.after(3);
  save.after(0.5);  // earlier: planned anew
  clock.advance(0.5);
  EXPECT_EQ(runs, 2);
  save.after(1);
  save.cancel();
  clock.advance(2);
  EXPECT_EQ(runs, 2);
  {
    NimbarDeadline gone(clock, [&] { ++runs; });
    gone.after(1);
  }
  clock.advance(2);  // a destroyed deadline runs nothing
  EXPECT_EQ(runs, 2);
}

TEST(BurstRelease, GivesBackOnceABurstHasDrainedAndNeverForTrickles) {
  ManualScheduler clock(1000.0, 10.0);
  int giveBacks = 0;
  NimbarBurstRelease release(clock, 100, 2, [&] { ++giveBacks; });
  for (int i = 0; i < 99; ++i) release.note();
  clock.advance(10);
  EXPECT_EQ(giveBacks, 0) << "no burst yet";

  // The hundredth makes a burst; it has drained once two quiet seconds pass.
  for (int i = 0; i < 300; ++i) {
    release.note();
    clock.advance(0.5);
  }
  EXPECT_EQ(giveBacks, 0) << "still coming";
  EXPECT_LE(clock.planned(), 1) << "one timer for the whole burst";
  clock.advance(1.5);
  EXPECT_EQ(giveBacks, 1);

  // A trickle afterwards is a new count.
  for (int i = 0; i < 50; ++i) {
    release.note();
    clock.advance(3);
  }
  EXPECT_EQ(giveBacks, 1);
}

TEST(RepeatingTimer, FiresEveryIntervalUntilStoppedOrDestroyedEvenFromItsOwnWork) {
  ManualScheduler clock;
  int fired = 0;
  auto timer = std::make_unique<NimbarRepeatingTimer>(clock, 0.5, [&] { ++fired; });
  clock.advance(2.0);
  EXPECT_EQ(fired, 4);
  timer->stop();
  clock.advance(2.0);
  EXPECT_EQ(fired, 4);
  EXPECT_FALSE(timer->active());

  std::unique_ptr<NimbarRepeatingTimer> self;
  self = std::make_unique<NimbarRepeatingTimer>(clock, 1.0, [&] {
    if (++fired == 6) self.reset();
  });
  clock.advance(5.0);
  EXPECT_EQ(fired, 6);
  EXPECT_FALSE(self);
}
