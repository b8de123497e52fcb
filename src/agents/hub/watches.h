#pragma once

#include "core/fd/unique_fd.h"

#include <sys/types.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nimbar {

// A descriptor that turns readable once something has happened, watched on
// the event loop of the thread that opens it: a pidfd (its process exited)
// or an epoll set (its socket's peer closed completely). The watch owns the
// descriptor; create, use and destroy it on one thread.
class AgentWatch {
 public:
  AgentWatch(UniqueFd fd, std::function<void()> onFire);
  ~AgentWatch();
  AgentWatch(const AgentWatch&) = delete;
  AgentWatch& operator=(const AgentWatch&) = delete;

 private:
  UniqueFd fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

enum class AgentWatchStart { watching, gone, unavailable };

// Watches a process for its exit. `start` tells whether the process was
// already gone or this kernel cannot watch it (no watch in both cases).
std::unique_ptr<AgentWatch> agentWatchProcessExit(pid_t pid, std::function<void()> onExit,
                                                  AgentWatchStart* start);

// Watches a connected socket until its peer has closed completely (a hang-up
// or an error). A peer that only shuts down its writing side does not fire
// it, and bytes the peer sends are left unread. None when no watch can be
// made.
std::unique_ptr<AgentWatch> agentWatchPeerClose(int socket, std::function<void()> onClose);

}  // namespace nimbar
