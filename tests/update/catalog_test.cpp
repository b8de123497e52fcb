#include "temp_home.h"
#include "update/net/release_catalog.h"
#include "update/release_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace nimbar {
namespace {

using Clock = NimbarReleaseCatalog::Clock;
using std::chrono::seconds;

// A catalog over a stand-in latest() that waits until the test lets it go,
// and a clock the test moves.
struct Scripted {
  std::mutex mutex;
  std::condition_variable go;
  bool open = false;
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
  std::atomic<Clock::rep> ticks{0};
  NimbarReleaseCatalog catalog{[this] {
                                 ++calls;
                                 std::unique_lock lock(mutex);
                                 go.wait(lock, [this] { return open; });
                                 open = false;
                                 if (fail) throw NimbarReleaseFailure(NimbarReleaseError::unavailable);
                                 NimbarRelease release;
                                 release.version = "3.0.0";
                                 return release;
                               },
                               [this] { return Clock::time_point(Clock::duration(ticks.load())); }};

  void advance(seconds by) { ticks += std::chrono::duration_cast<Clock::duration>(by).count(); }
  // Lets the running check end and waits until it has.
  void finishCheck() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    go.notify_all();
    EXPECT_TRUE(test::waitUntil([this] { return !catalog.checking(); }));
  }
  // refresh(), and whether it started a check.
  bool refreshStarts() {
    const int before = calls;
    catalog.refresh();
    if (!catalog.checking()) return false;
    EXPECT_TRUE(test::waitUntil([&] { return calls > before; }));
    finishCheck();
    return true;
  }
};

TEST(ReleaseCatalog, OneCheckAtATime) {
  Scripted s;
  s.catalog.refresh();
  EXPECT_TRUE(s.catalog.checking());
  s.catalog.refresh();
  s.catalog.refresh();
  s.finishCheck();
  EXPECT_EQ(s.calls, 1) << "a refresh while one check runs starts nothing";
  ASSERT_TRUE(s.catalog.release());
  EXPECT_EQ(s.catalog.release()->version, "3.0.0");
}

// Due more than 60 s after the last check ended with no release known, more
// than 3,600 s with one; a failed check keeps the release and moves the
// time; a stored release counts as a check made now.
TEST(ReleaseCatalog, TheNextCheckIsDueByWhatIsKnown) {
  Scripted s;
  s.fail = true;
  s.catalog.refresh();
  s.advance(seconds(500));  // the check itself takes a while
  s.finishCheck();
  s.advance(seconds(60));
  EXPECT_FALSE(s.refreshStarts()) << "counted from the end of the failed check";
  s.advance(seconds(1));
  s.fail = false;
  EXPECT_TRUE(s.refreshStarts());
  ASSERT_TRUE(s.catalog.release());

  s.advance(seconds(3600));
  EXPECT_FALSE(s.refreshStarts()) << "with a release known, not due before 3,600 s";
  s.advance(seconds(1));
  s.fail = true;
  EXPECT_TRUE(s.refreshStarts());
  EXPECT_EQ(s.catalog.release()->version, "3.0.0") << "a failed check keeps what was known";
  s.advance(seconds(61));
  EXPECT_FALSE(s.refreshStarts()) << "and moves the check time";

  NimbarRelease stored;
  stored.version = "4.0.0";
  s.advance(seconds(5 * 3600));
  s.catalog.store(stored);
  EXPECT_FALSE(s.refreshStarts()) << "a stored release counts as a check just made";
  EXPECT_EQ(s.catalog.release()->version, "4.0.0");
  EXPECT_EQ(s.calls, 3);
}

// The updater's own check stores 4.0.0 while a background check that found
// 3.0.0 still runs: the newer release stays. One that finds the same or a
// newer release than the one stored takes its place.
TEST(ReleaseCatalog, ACheckThatEndsAfterANewerReleaseWasStoredKeepsIt) {
  Scripted s;
  s.catalog.refresh();
  ASSERT_TRUE(test::waitUntil([&] { return s.calls == 1; }));
  NimbarRelease newer;
  newer.version = "4.0.0";
  s.catalog.store(newer);
  s.finishCheck();
  ASSERT_TRUE(s.catalog.release());
  EXPECT_EQ(s.catalog.release()->version, "4.0.0");

  for (const char* stored : {"3.0.0", "2.9.0"}) {
    NimbarRelease older;
    older.version = stored;
    s.catalog.store(older);
    s.advance(seconds(3601));
    EXPECT_TRUE(s.refreshStarts());
    EXPECT_EQ(s.catalog.release()->version, "3.0.0") << "after " << stored;
  }
}

}  // namespace
}  // namespace nimbar
