#include "update/net/release_catalog.h"
#include "update/release_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace nimbar {
namespace {

using Clock = NimbarReleaseCatalog::Clock;

// A catalog over a scripted fetch that waits until the test lets it go.
struct Scripted {
  std::mutex mutex;
  std::condition_variable go;
  bool open = false;
  std::atomic<int> calls{0};
  bool fail = false;
  Clock::time_point now = Clock::now();
  NimbarReleaseCatalog catalog{[this] {
                                 ++calls;
                                 std::unique_lock lock(mutex);
                                 go.wait(lock, [this] { return open; });
                                 if (fail) throw NimbarReleaseFailure(NimbarReleaseError::unavailable);
                                 NimbarRelease release;
                                 release.version = "3.0.0";
                                 return release;
                               },
                               [this] { return now; }};

  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    go.notify_all();
    while (catalog.checking()) std::this_thread::yield();
    std::lock_guard lock(mutex);
    open = false;
  }
};

TEST(ReleaseCatalog, OneCheckAtATimeAndOnlyWhenDue) {
  Scripted s;
  s.catalog.refresh();
  s.catalog.refresh();
  s.release();
  EXPECT_EQ(s.calls, 1) << "a second refresh while checking starts nothing";
  ASSERT_TRUE(s.catalog.release());
  EXPECT_EQ(s.catalog.release()->version, "3.0.0");

  s.now += std::chrono::seconds(3600);
  s.catalog.refresh();
  EXPECT_EQ(s.calls, 1) << "with a release known, not due before 3,600 s";
  s.now += std::chrono::seconds(1);
  s.fail = true;
  s.catalog.refresh();
  s.release();
  EXPECT_EQ(s.calls, 2);
  EXPECT_EQ(s.catalog.release()->version, "3.0.0") << "a failed check keeps what was known";

  NimbarRelease stored;
  stored.version = "4.0.0";
  s.now += std::chrono::hours(5);
  s.catalog.store(stored);
  s.catalog.refresh();
  EXPECT_EQ(s.calls, 2) << "a stored release counts as a check just made";
  EXPECT_EQ(s.catalog.release()->version, "4.0.0");
}

TEST(ReleaseCatalog, WithoutAReleaseTheNextCheckIsDueAfterAMinute) {
  Scripted s;
  s.fail = true;
  s.catalog.refresh();
  s.release();
  s.now += std::chrono::seconds(60);
  s.catalog.refresh();
  EXPECT_EQ(s.calls, 1);
  s.now += std::chrono::seconds(1);
  s.catalog.refresh();
  s.release();
  EXPECT_EQ(s.calls, 2);
  EXPECT_FALSE(s.catalog.release());
}

}  // namespace
}  // namespace nimbar
