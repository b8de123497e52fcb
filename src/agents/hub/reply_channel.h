#pragma once

#include "core/fd/unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace nimbar {

class SerialQueue;
class AgentWatch;

// A serial queue shared by a hub and the channels it makes. The last owner
// may let go of it on the queue's own thread; it is then taken down from the
// main thread instead.
std::shared_ptr<SerialQueue> agentSharedQueue(std::string name);

// A held hook connection that takes exactly one answer, or none when the
// agent goes away first. A detached channel has no connection: its answer
// goes to a callback instead.
class AgentReplyChannel : public std::enable_shared_from_this<AgentReplyChannel> {
 public:
  using Deliver = std::function<void(std::optional<std::string>)>;

  // Holds an accepted connection (the channel closes it). Watches run on
  // `queue`: a peer that closes its end completely, a connection error, or
  // the exit of one of `pids` (ids above 1 other than this process) hangs
  // up. A peer that only shuts down its writing side keeps the channel open.
  // `descriptors`, when given, counts what the channel holds open (the
  // connection, the watch on its peer and one per process) from now until
  // its connection closes.
  static std::shared_ptr<AgentReplyChannel> onConnection(
      int fd, std::shared_ptr<SerialQueue> queue, std::vector<pid_t> pids,
      std::shared_ptr<std::atomic<std::size_t>> descriptors = nullptr);
  // A detached channel: the one answer (bytes unchanged, or none) is handed
  // to `deliver` on `queue`. It never hangs up.
  static std::shared_ptr<AgentReplyChannel> detached(std::shared_ptr<SerialQueue> queue,
                                                     Deliver deliver);
  ~AgentReplyChannel();

  AgentReplyChannel(const AgentReplyChannel&) = delete;
  AgentReplyChannel& operator=(const AgentReplyChannel&) = delete;

  // Answers once, from any thread: with bytes, they and a newline are
  // written on the queue; either way the connection is then closed. True
  // when this call took the answer; false once answered or hung up.
  bool reply(std::optional<std::string> data);

  // True while the connection is held (or a detached channel still waits).
  bool isOpen() const;

  // Set by the request's owner on the main thread; runs there once when the
  // channel hangs up (never after an answer).
  std::function<void()> onHangup;
  // On the main thread: runs onHangup now when the channel hung up before
  // it was set, unless it ran already.
  void announceHangUp();

 private:
  AgentReplyChannel(int fd, std::shared_ptr<SerialQueue> queue);
  void startWatches(const std::vector<pid_t>& pids);
  void hangUp();
  void dropWatches();

  // Takes its share off a descriptor count when it goes.
  class Counted {
   public:
    Counted(std::shared_ptr<std::atomic<std::size_t>> total, std::size_t share)
        : total_(std::move(total)), share_(share) {}
    ~Counted() { *total_ -= share_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

   private:
    std::shared_ptr<std::atomic<std::size_t>> total_;
    std::size_t share_;
  };

  mutable std::mutex lock_;
  UniqueFd fd_;
  std::shared_ptr<Counted> counted_;  // goes with fd_
  bool detachedOpen_ = false;
  std::atomic<bool> hungUp_{false};
  bool hangUpAnnounced_ = false;  // on the main thread
  std::shared_ptr<SerialQueue> queue_;
  Deliver deliver_;
  // Touched on the queue only.
  std::unique_ptr<AgentWatch> watch_;
  std::vector<std::unique_ptr<AgentWatch>> exitWatches_;
};

// Writes all of `data` to a descriptor, waiting up to 1 s at a time while a
// non-blocking socket is full; stops at the first failure. Never raises
// SIGPIPE.
void agentWriteAll(int fd, std::string_view data);

}  // namespace nimbar
