// A serial queue owned by an object parented to the application object is
// destroyed while the application object itself goes (the application's
// quit). The child run does exactly that; the parent run checks it ends.
#include "core/serial_queue.h"
#include "spawn_process.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbar {
namespace {

constexpr const char* kChildFlag = "NIMBAR_SERIAL_QUEUE_SHUTDOWN_CHILD";

struct QueueOwner : QObject {
  using QObject::QObject;
  std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>("test.shutdown");
};

TEST(SerialQueueShutdown, ChildDestroysTheApplicationWithAQueueParentedToIt) {
  if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs as the child of the test below";
  auto* owner = new QueueOwner(QCoreApplication::instance());
  owner->queue->async([] {});
  // The test main's application object goes now, as it would on quit; the
  // process ends right after, so it is never destroyed twice.
  QCoreApplication::instance()->~QCoreApplication();
  ::_exit(0);
}

TEST(SerialQueueShutdown, QuittingTheApplicationDoesNotWaitForever) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const pid_t child = test::spawnProcess(
      {self, "--gtest_filter=SerialQueueShutdown.ChildDestroysTheApplicationWithAQueueParentedToIt"},
      {{kChildFlag, "1"}, {"QT_QPA_PLATFORM", "offscreen"}}, {});
  ASSERT_GT(child, 0);
  int status = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the application's destruction waited for the queue's thread forever";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nimbar
