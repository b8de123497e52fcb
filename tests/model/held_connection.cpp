/*
 * Joins two sockets, gives one to a reply channel and keeps the other as the hook's end, where a
 * test collects what the channel writes or hangs up.
 */
#include "held_connection.h"

#include "agents/hub/reply_channel.h"
#include "temp_home.h"

#include <sys/socket.h>
#include <unistd.h>

namespace nimbar::test {

HeldConnection::HeldConnection() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
  peer_ = fds[1];
  channel = AgentReplyChannel::onConnection(fds[0], agentSharedQueue("zarn.nimbar.test-held"), {});
}

HeldConnection::~HeldConnection() { hangUp(); }

std::optional<std::string> HeldConnection::answer(int timeoutMs) {
  waitUntil(
      [this] {
        char buffer[4096];
        ssize_t n;
        while (!ended_ && (n = ::recv(peer_, buffer, sizeof buffer, 0)) != 0) {
          // The socket is non-blocking, so -1 just ends this try and waitUntil polls again; 0
          // means the channel closed, which ended_ remembers.
          if (n < 0) return false;  // nothing more yet
          received_.append(buffer, static_cast<size_t>(n));
        }
        ended_ = true;
        return true;
      },
      timeoutMs);
  return ended_ ? std::optional(received_) : std::nullopt;
}

void HeldConnection::hangUp() {
  if (peer_ >= 0) ::close(peer_);
  peer_ = -1;
}

}  // namespace nimbar::test
