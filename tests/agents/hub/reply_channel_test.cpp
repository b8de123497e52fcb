/*
 * Tests that a reply channel gives at most one answer and closes its connection however it ends.
 * Most tests hand one end of a socket pair to the channel and watch the other end as the peer
 * would; one uses a detached channel that passes its answer to a callback. Work may still be
 * pending on the shared serial queue or the Qt event loop, so tests drain these or poll with
 * waitUntil before checking the outcome.
 */
#include "agents/hub/reply_channel.h"
#include "core/serial_queue.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace nimbar;
using nimbar::test::waitUntil;

namespace {

// Reads until end of file, so on an open connection it blocks: that it returns at all shows that
// the channel closed its end.
std::string readAll(int fd) {
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

struct Pair {
  Pair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
  // Closes only the peer's end. fds[0] belongs to the channel once handed over, and closing it
  // here too could hit a reused descriptor number.
  ~Pair() {
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void closePeer() {
    ::close(fds[1]);
    // Marks the end as closed so that the destructor does not close the same number again.
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(AgentReplyChannel, WritesOneLineThenCloses) {
  auto queue = agentSharedQueue("zarn.nimbar.test");
  Pair pair;
  auto channel = AgentReplyChannel::onConnection(pair.fds[0], queue, {});
  EXPECT_TRUE(channel->isOpen());
  EXPECT_TRUE(channel->reply(std::string("{\"a\":1}")));
  EXPECT_FALSE(channel->reply(std::string("{\"b\":2}")));
  EXPECT_FALSE(channel->isOpen());
  EXPECT_EQ(readAll(pair.fds[1]), "{\"a\":1}\n");
}

TEST(AgentReplyChannel, AnswerWithoutDataOnlyCloses) {
  auto queue = agentSharedQueue("zarn.nimbar.test");
  Pair pair;
  auto channel = AgentReplyChannel::onConnection(pair.fds[0], queue, {});
  EXPECT_TRUE(channel->reply(std::nullopt));
  EXPECT_EQ(readAll(pair.fds[1]), "");
}

TEST(AgentReplyChannel, HalfCloseKeepsItOpenAndFullCloseHangsUp) {
  auto queue = agentSharedQueue("zarn.nimbar.test");
  Pair pair;
  auto channel = AgentReplyChannel::onConnection(pair.fds[0], queue, {});
  int hangUps = 0;
  channel->onHangup = [&] { ++hangUps; };
  ::write(pair.fds[1], "late bytes", 10);
  ::shutdown(pair.fds[1], SHUT_WR);
  // Draining the queue and then the event loop gives a mistaken hang-up the chance to show before
  // the channel is checked; a half-close must not count as one.
  queue->sync([] {});
  QCoreApplication::processEvents();
  EXPECT_TRUE(channel->isOpen());
  pair.closePeer();
  ASSERT_TRUE(waitUntil([&] { return hangUps == 1; }));
  EXPECT_FALSE(channel->isOpen());
  EXPECT_FALSE(channel->reply(std::string("{}")));
}

TEST(AgentReplyChannel, DetachedChannelDeliversItsOneAnswer) {
  auto queue = agentSharedQueue("zarn.nimbar.test");
  std::vector<std::optional<std::string>> delivered;
  std::mutex lock;
  auto channel = AgentReplyChannel::detached(queue, [&](std::optional<std::string> data) {
    std::lock_guard guard(lock);
    delivered.push_back(std::move(data));
  });
  EXPECT_TRUE(channel->isOpen());
  EXPECT_TRUE(channel->reply(std::string("y")));
  EXPECT_FALSE(channel->reply(std::string("n")));
  EXPECT_FALSE(channel->isOpen());
  // Waits for queued delivery before the count is read. The lock is taken only afterwards, as a
  // delivery on the queue would otherwise wait for it while sync waits for the queue.
  queue->sync([] {});
  std::lock_guard guard(lock);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], "y");  // unchanged: no newline added
}

TEST(AgentReplyChannel, LettingGoOfAnOpenChannelClosesTheConnection) {
  auto queue = agentSharedQueue("zarn.nimbar.test");
  Pair pair;
  // The returned pointer is the only one the test holds, so reset lets the channel go unanswered.
  AgentReplyChannel::onConnection(pair.fds[0], queue, {}).reset();
  EXPECT_EQ(readAll(pair.fds[1]), "");  // returns: the other end was closed
}

}  // namespace

// What a channel holds open (its connection, the watch on its peer, one per
// process) is counted while it holds it, and taken off once, however it
// ends: answered, hung up or let go.
TEST(AgentReplyChannel, CountsItsDescriptorsUntilItsConnectionCloses) {
  auto queue = agentSharedQueue("zarn.nimbar.test");
  auto count = std::make_shared<std::atomic<std::size_t>>(0);
  // The parent process keeps running during the test, so its watch does not end the channel by
  // itself.
  const std::vector<pid_t> parent{::getppid()};
  const std::vector<std::pair<const char*, std::function<void(std::shared_ptr<AgentReplyChannel>&, Pair&)>>> ends{
      {"answered", [](auto& channel, Pair&) { channel->reply(std::string("{}")); }},
      {"hung up", [](auto&, Pair& pair) { pair.closePeer(); }},
      {"let go", [](auto& channel, Pair&) { channel.reset(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    Pair pair;
    auto channel = AgentReplyChannel::onConnection(pair.fds[0], queue, parent, count);
    // One connection, one watch on the peer and one watched process make 3.
    EXPECT_EQ(count->load(), 3u);
    end(channel, pair);
    EXPECT_TRUE(waitUntil([&] { return count->load() == 0; })) << count->load();
    // Lets late cleanup run: a second subtraction would wrap the unsigned count far above 0.
    queue->sync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(count->load(), 0u);
  }
}
