#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace nimbar {

// Linux takes a Unix socket path of up to 107 bytes: the address holds 108
// with the terminating NUL.
inline constexpr size_t unixSocketPathLimit = sizeof(sockaddr_un::sun_path) - 1;

// The address of the Unix socket at `path`; none for an empty path, one
// longer than unixSocketPathLimit or one holding a NUL byte.
std::optional<sockaddr_un> unixSocketAddress(std::string_view path);

}  // namespace nimbar
