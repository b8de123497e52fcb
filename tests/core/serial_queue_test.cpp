#include "core/background.h"
#include "core/serial_queue.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pthread.h>
#include <sys/resource.h>

namespace nimbar {
namespace {

// The address space the process maps now, in bytes.
std::size_t mappedBytes() {
  const auto status = test::readText("/proc/self/status");
  const auto at = status.find("VmSize:");
  if (at == std::string::npos) return 0;
  return std::stoull(status.substr(at + 7)) * 1024;
}

std::size_t defaultStackBytes() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (::pthread_getattr_default_np(&attr) != 0) return 0;
  ::pthread_attr_getstacksize(&attr, &size);
  ::pthread_attr_destroy(&attr);
  return size;
}

// Runs `block` while the address space has no room for another thread's
// stack, so no thread can be made. False when the limit cannot be set.
bool withoutRoomForAThread(const std::function<void()>& block) {
  rlimit before{};
  ::getrlimit(RLIMIT_AS, &before);
  rlimit tight = before;
  tight.rlim_cur = mappedBytes() + defaultStackBytes() / 2;
  if (::setrlimit(RLIMIT_AS, &tight) != 0) return false;
  block();
  ::setrlimit(RLIMIT_AS, &before);
  return true;
}

TEST(SerialQueue, AQueueWhoseThreadCannotBeMadeSaysSoAndRefusesItsWork) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  ASSERT_GE(defaultStackBytes(), std::size_t{1} << 20);
  test::TempHome home;
  std::unique_ptr<SerialQueue> queue;
  bool boundedTaken = true;
  const auto log = test::stderrOf(home, [&] {
    ASSERT_TRUE(withoutRoomForAThread([&] {
      queue = std::make_unique<SerialQueue>("test.no-thread");
      boundedTaken = background::enqueueBounded("test.no-thread.background", 4, [] {});
    }));
  });
  ASSERT_TRUE(queue);
  EXPECT_FALSE(boundedTaken) << "the helper's bounded queue took work its queue refused";
  EXPECT_FALSE(queue->running());
  EXPECT_NE(log.find("serial queue test.no-thread: its thread could not be made"), std::string::npos) << log;

  // Work given to it is dropped unrun at once, never kept for a thread
  // that does not come; sync() does not wait for it.
  bool ran = false;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  EXPECT_FALSE(queue->async([&ran, token] { ran = true; }));
  token.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(queue->sync([&ran] { ran = true; }));
  EXPECT_FALSE(ran);
  queue.reset();

  // With room again a queue runs its work.
  SerialQueue working("test.with-thread");
  EXPECT_TRUE(working.running());
  EXPECT_TRUE(working.sync([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace nimbar
