/*
 * Supplies both ends of a Unix-socket load test: client threads that send one envelope per
 * connection, and a minimal server to measure against. A client shuts its write side after
 * sending, which is how the peer sees the end of the envelope, and then reads until the peer
 * closes. The server takes one connection at a time on its own thread, and its destructor wakes
 * that thread by connecting to it.
 */
#include "socket_load.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace nimbar::bench {

namespace {

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

}  // namespace

int connectTo(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = addressOf(path);
  // A failed socket() ends in the abort too, since connect on -1 gives EBADF.
  while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EAGAIN && errno != EINTR) std::abort();
  }
  return fd;
}

void sendAll(int fd, const std::string& data) {
  for (size_t at = 0; at < data.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process. A send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

std::string readToEnd(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

void runClients(const std::filesystem::path& socket, int clients, int perClient,
                const std::function<std::string(int client, int index)>& envelope) {
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // `c` is copied because the loop changes it; the rest is shared by reference and outlives the
    // threads, which are joined below. `envelope` is called from several threads at once.
    threads.emplace_back([&, c] {
      for (int i = 0; i < perClient; ++i) {
        const std::string data = envelope(c, i);
        int fd = connectTo(socket);
        sendAll(fd, data);
        ::shutdown(fd, SHUT_WR);
        readToEnd(fd);  // until the server closes
        ::close(fd);
      }
    });
  }
  for (auto& t : threads) t.join();
}

BareServer::BareServer(const std::filesystem::path& path, std::function<void(int)> serve) : path_(path) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = addressOf(path);
  ::unlink(path.c_str());
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener_, 16) != 0)
    std::abort();
  thread_ = std::thread([this, serve = std::move(serve)] {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (stopping_) {
        ::close(fd);
        return;
      }
      serve(fd);
      ::close(fd);
    }
  });
}

BareServer::~BareServer() {
  // The flag must be set before the connection: the thread, woken from accept, would otherwise
  // serve it and block in accept again.
  stopping_ = true;
  ::close(connectTo(path_));
  thread_.join();
  ::close(listener_);
  ::unlink(path_.c_str());
}

}  // namespace nimbar::bench
