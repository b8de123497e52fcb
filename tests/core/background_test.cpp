// The background helper: a bounded pool, named serial queues that hold up
// only themselves, a bounded queue that refuses instead of piling up, child
// processes reaped without a thread each, and a quit that never waits for
// work still blocked.
#include "core/background.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace nimbar {
namespace {

using test::waitUntil;

// Work that stays blocked until the gate opens.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  // Counts blockers that have started. It goes up before the lock is taken, so 1 means the job is
  // running, not yet that it is in wait.
  std::atomic<int> waiting{0};

  // The job holds a pointer to this gate, so the gate must outlive it. The wait tests open, so a
  // release that comes before the wait is not lost, and since open stays true later blockers pass
  // straight through.
  std::function<void()> blocker() {
    return [this] {
      ++waiting;
      std::unique_lock guard(lock);
      opened.wait(guard, [this] { return open; });
    };
  }
  void release() {
    {
      std::lock_guard guard(lock);
      open = true;
    }
    opened.notify_all();
  }
};

TEST(Background, ThePoolRunsNoMoreThanItsSizeAtOnce) {
  std::atomic<int> running{0}, most{0}, done{0};
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i)
    background::run([&] {
      const int now = ++running;
      int seen = most.load();
      // Raises most to now unless it is already as high. A failed exchange reloads seen: with now
      // 3 and seen 2, another thread storing 4 makes seen 4 and ends the loop.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      ::usleep(2000);
      --running;
      ++done;
    });
  // The jobs refer to locals of this test, so it waits for all 40 before reading the results.
  ASSERT_TRUE(waitUntil([&] { return done == kJobs; }));
  EXPECT_GE(background::poolSize(), 2);
  EXPECT_LE(most.load(), background::poolSize());
}

TEST(Background, ABlockedQueueHoldsUpOnlyItselfAndKeepsItsOrder) {
  Gate gate;
  std::mutex lock;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    return [&, what] {
      std::lock_guard guard(lock);
      order.push_back(what);
    };
  };
  background::enqueue("test.blocked", gate.blocker());
  background::enqueue("test.blocked", note("after the block"));
  background::enqueue("test.free", note("free 1"));
  background::enqueue("test.free", note("free 2"));
  // The gate is still shut here, so the two entries have to come from the free queue.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard guard(lock);
    return order.size() == 2;
  }));
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<std::string>{"free 1", "free 2"}));
  }
  gate.release();
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard guard(lock);
    return order.size() == 3;
  }));
  std::lock_guard guard(lock);
  EXPECT_EQ(order.back(), "after the block");
}

TEST(Background, ABoundedQueueRefusesPastItsLimitAndTakesWorkAgainOnceItDrains) {
  Gate gate;
  constexpr std::size_t kLimit = 3;
  std::atomic<int> ran{0};
  // The blocker counts towards the limit even while it runs: it and the two counting jobs make 3,
  // so the next 50 are refused.
  EXPECT_TRUE(background::enqueueBounded("test.bounded", kLimit, gate.blocker()));
  for (std::size_t i = 1; i < kLimit; ++i)
    EXPECT_TRUE(background::enqueueBounded("test.bounded", kLimit, [&] { ++ran; }));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(background::enqueueBounded("test.bounded", kLimit, [&] { ++ran; }));
  gate.release();
  ASSERT_TRUE(waitUntil([&] { return ran == static_cast<int>(kLimit) - 1; }));
  // The count reaches 2 inside the last job, before that job has returned. Polling finish with no
  // wait holds on until nothing is left, and the next line shows that work is still taken
  // afterwards.
  ASSERT_TRUE(waitUntil([] { return background::finish(std::chrono::milliseconds(0)); }));
  EXPECT_TRUE(background::enqueueBounded("test.bounded", kLimit, [&] { ++ran; }));
  ASSERT_TRUE(waitUntil([&] { return ran == static_cast<int>(kLimit); }));
}

TEST(Background, QuitLeavesBlockedWorkBehindAndWaitsForWorkThatEnds) {
  Gate gate;
  background::enqueue("test.hanging-ssh", gate.blocker());
  ASSERT_TRUE(waitUntil([&] { return gate.waiting == 1; }));
  EXPECT_FALSE(background::finish(std::chrono::milliseconds(50)));
  gate.release();
  std::atomic<bool> ended{false};
  background::enqueue("test.hanging-ssh", [&] { ended = true; });
  background::run([] { ::usleep(1000); });
  EXPECT_TRUE(background::finish(std::chrono::seconds(30)));
  EXPECT_TRUE(ended);
}

TEST(Background, AChildThatEndsIsReapedWithoutAThreadOfItsOwn) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips the exit handlers and unflushed buffers it copied
  // from the test process.
  if (child == 0) {
    ::usleep(50'000);
    ::_exit(0);
  }
  background::reapChild(child);
  // Reaped, the process id is gone (a zombie would still answer kill 0).
  EXPECT_TRUE(waitUntil([child] { return ::kill(child, 0) != 0 && errno == ESRCH; }, 10'000));
}

}  // namespace
}  // namespace nimbar
