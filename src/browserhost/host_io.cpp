/*
 * Moves length-prefixed JSON frames and opens Unix socket connections for the host. An outgoing
 * message is serialised first and then written as one buffer under a lock; a read gives the full
 * count or nothing, and a connection comes back as an owned descriptor.
 */
#include "browserhost/host_io.h"

#include "core/files.h"
#include "core/log.h"
#include "core/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbar {

std::optional<std::string> readExactly(int fd, size_t count) {
  std::string bytes(count, '\0');
  size_t have = 0;
  // One read on a pipe may give fewer bytes than asked, so the rest is asked for again. A count of
  // 0 gives an empty string, not none.
  while (have < count) {
    const ssize_t n = ::read(fd, bytes.data() + have, count - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    have += static_cast<size_t>(n);
  }
  return bytes;
}

std::optional<std::string> compactJson(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void FrameWriter::writeMessage(const nlohmann::json& message) {
  const auto body = compactJson(message);
  if (!body) return;
  const auto length = static_cast<uint32_t>(body->size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  frame += *body;
  std::lock_guard guard(lock_);
  if (!writeAll(fd_, frame)) logOnce(logBridge(), "frame", "bridge: a message to the browser could not be written");
}

void setSocketTimeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder in microseconds: 1500 ms becomes 1 s and 500,000 µs.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

UniqueFd connectUnix(const std::string& path, std::chrono::milliseconds sendTimeout) {
  const auto address = unixSocketAddress(path);
  if (!address) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // Set before connecting, because this time-out bounds the connect too.
  setSocketTimeout(fd.get(), SO_SNDTIMEO, sendTimeout);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return {};
  return fd;
}

}  // namespace nimbar
