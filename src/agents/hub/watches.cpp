#include "agents/hub/watches.h"

#include "core/fd/unique_fd.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nimbar {

namespace {

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

AgentWatch::AgentWatch(UniqueFd fd, std::function<void()> onFire)
    : fd_(std::move(fd)), notifier_(std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [notifier = notifier_.get(), onFire = std::move(onFire)] {
                     notifier->setEnabled(false);
                     onFire();  // may destroy this watch
                   });
}

AgentWatch::~AgentWatch() {
  notifier_->setEnabled(false);
  // The notifier may be the sender of the signal that led here.
  notifier_.release()->deleteLater();
  fd_.reset();
}

std::unique_ptr<AgentWatch> agentWatchProcessExit(pid_t pid, std::function<void()> onExit,
                                                  AgentWatchStart* start) {
  UniqueFd fd(pidfdOpen(pid));
  if (!fd) {
    // ESRCH: the process is gone. Without pidfds a null signal at least
    // tells a process that is gone already.
    bool gone = errno == ESRCH || (::kill(pid, 0) != 0 && errno == ESRCH);
    *start = gone ? AgentWatchStart::gone : AgentWatchStart::unavailable;
    return nullptr;
  }
  *start = AgentWatchStart::watching;
  return std::make_unique<AgentWatch>(std::move(fd), std::move(onExit));
}

std::unique_ptr<AgentWatch> agentWatchPeerClose(int socket, std::function<void()> onClose) {
  UniqueFd ep(::epoll_create1(EPOLL_CLOEXEC));
  if (!ep) return nullptr;
  // No events asked for: epoll still reports EPOLLHUP (the peer closed both
  // directions) and EPOLLERR, but neither incoming bytes nor a half-close.
  epoll_event event{};
  event.events = 0;
  if (::epoll_ctl(ep.get(), EPOLL_CTL_ADD, socket, &event) != 0) return nullptr;
  return std::make_unique<AgentWatch>(std::move(ep), std::move(onClose));
}

}  // namespace nimbar
