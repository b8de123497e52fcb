/*
 * Turns a path into a Unix socket address, refusing unfit paths before any byte is copied.
 */
#include "core/unix_socket.h"

#include <cstring>

namespace nimbar {

std::optional<sockaddr_un> unixSocketAddress(std::string_view path) {
  if (path.empty() || path.size() > unixSocketPathLimit) return std::nullopt;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // Zeroed first: the copy below brings no NUL, so these zeros end the path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

}  // namespace nimbar
