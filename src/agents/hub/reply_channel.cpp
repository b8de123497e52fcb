/*
 * Carries one answer back over a held connection, or tells the request's owner that the other side
 * went away first. A reply and a hang-up compete for the descriptor: whichever moves it out under
 * the lock ends the channel, and the other finds it empty and does nothing. Watches and the
 * closing of the descriptor belong to the shared serial queue, while hang-ups are announced on the
 * main thread. A detached channel has no descriptor, so a flag plays that part.
 */
#include "agents/hub/reply_channel.h"

#include "agents/hub/watches.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbar {

std::shared_ptr<SerialQueue> agentSharedQueue(std::string name) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(name)), [](SerialQueue* queue) {
    // A queue cannot join its own thread.
    if (queue->isCurrent())
      onMain([queue] { delete queue; });
    else
      delete queue;
  });
}

AgentReplyChannel::AgentReplyChannel(int fd, std::shared_ptr<SerialQueue> queue)
    : fd_(fd), queue_(std::move(queue)) {}

std::shared_ptr<AgentReplyChannel> AgentReplyChannel::onConnection(
    int fd, std::shared_ptr<SerialQueue> queue, std::vector<pid_t> pids,
    std::shared_ptr<std::atomic<std::size_t>> descriptors) {
  std::shared_ptr<AgentReplyChannel> channel(new AgentReplyChannel(fd, queue));
  if (descriptors) {
    // Fixed up front at the most the channel could open: three pids make 5, even if one is skipped
    // or cannot be watched.
    const std::size_t share = 2 + pids.size();
    *descriptors += share;
    channel->counted_ = std::make_shared<Counted>(std::move(descriptors), share);
  }
  if (queue->isCurrent()) {
    channel->startWatches(pids);
  } else {
    queue->async([weak = channel->weak_from_this(), pids = std::move(pids)] {
      if (auto self = weak.lock()) self->startWatches(pids);
    });
  }
  return channel;
}

std::shared_ptr<AgentReplyChannel> AgentReplyChannel::detached(std::shared_ptr<SerialQueue> queue,
                                                               Deliver deliver) {
  std::shared_ptr<AgentReplyChannel> channel(new AgentReplyChannel(-1, std::move(queue)));
  channel->detachedOpen_ = true;
  channel->deliver_ = std::move(deliver);
  return channel;
}

AgentReplyChannel::~AgentReplyChannel() {
  // A channel let go without an answer still closes its connection.
  auto close = [fd = std::move(fd_), counted = std::move(counted_), watch = std::move(watch_),
                exits = std::move(exitWatches_)]() mutable {
    watch.reset();
    exits.clear();
    fd.reset();
    counted.reset();
  };
  // A watch must be destroyed on the thread that made it, so the closing goes to the queue when
  // the last owner lets go elsewhere.
  if (queue_->isCurrent())
    close();
  else
    queue_->async([close = std::make_shared<decltype(close)>(std::move(close))] { (*close)(); });
}

void AgentReplyChannel::startWatches(const std::vector<pid_t>& pids) {
  int fd;
  {
    std::lock_guard guard(lock_);
    // The number stays open after the unlock: a reply that takes it meanwhile closes it only in a
    // later task on this same queue.
    fd = fd_.get();
  }
  if (fd < 0) return;
  std::weak_ptr<AgentReplyChannel> weak = weak_from_this();
  auto hangUpLater = [weak] {
    if (auto self = weak.lock()) self->hangUp();
  };
  watch_ = agentWatchPeerClose(fd, hangUpLater);
  bool gone = false;
  for (pid_t pid : pids) {
    if (pid <= 1 || pid == ::getpid()) continue;
    AgentWatchStart start;
    if (auto watch = agentWatchProcessExit(pid, hangUpLater, &start))
      exitWatches_.push_back(std::move(watch));
    gone = gone || start == AgentWatchStart::gone;
  }
  if (gone) queue_->async(hangUpLater);
}

void AgentReplyChannel::dropWatches() {
  watch_.reset();
  exitWatches_.clear();
}

void AgentReplyChannel::hangUp() {
  UniqueFd fd;
  std::shared_ptr<Counted> counted;
  {
    std::lock_guard guard(lock_);
    fd = std::move(fd_);
    counted = std::move(counted_);
  }
  if (!fd) return;
  // One of these watches may be running this very call; its destructor leaves the notifier to
  // deleteLater, so the closure outlives it.
  dropWatches();
  fd.reset();
  counted.reset();
  hungUp_ = true;
  onMain([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->announceHangUp();
  });
}

void AgentReplyChannel::announceHangUp() {
  // Without a handler the flag stays unset, so an early hang-up can still be announced once one is
  // set.
  if (!hungUp_ || hangUpAnnounced_ || !onHangup) return;
  hangUpAnnounced_ = true;
  onHangup();
}

bool AgentReplyChannel::reply(std::optional<std::string> data) {
  std::unique_lock guard(lock_);
  if (deliver_) {
    if (!detachedOpen_) return false;
    detachedOpen_ = false;
    guard.unlock();
    queue_->async([deliver = deliver_, data = std::move(data)] { deliver(data); });
    return true;
  }
  if (!fd_) return false;
  // Shared so the work stays copyable; closed once the answer is written.
  auto fd = std::make_shared<UniqueFd>(std::move(fd_));
  auto counted = std::move(counted_);
  guard.unlock();
  // Holding the channel strongly lets a caller drop it right after replying; the last reference
  // may then go on the queue's thread.
  queue_->async([self = shared_from_this(), fd, counted, data = std::move(data)]() mutable {
    self->dropWatches();
    // An empty string still sends its newline, while no data closes the connection without a byte.
    if (data) agentWriteAll(fd->get(), *data + "\n");
    fd->reset();
    counted.reset();
  });
  return true;
}

bool AgentReplyChannel::isOpen() const {
  std::lock_guard guard(lock_);
  return fd_.valid() || detachedOpen_;
}

void agentWriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // A full second without room drops the rest; progress starts a new wait, so a slow reader
      // can hold the caller far longer.
      if (::poll(&p, 1, 1000) > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
    }
    return;
  }
}

}  // namespace nimbar
