#pragma once

#include "core/fd/unique_fd.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace nimbar {

// Native messaging frames: a 4-byte length in native byte order, then that
// many bytes of UTF-8 JSON.
inline constexpr uint32_t browserFrameLimit = 1'048'575;

// Reads exactly `count` bytes from `fd`; none at end of input or on error.
std::optional<std::string> readExactly(int fd, size_t count);

// Writes frames to the extension. Each frame (length and body) is written
// whole under one lock, so frames from several threads never interleave.
class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}
  // A message that cannot be serialised is not written; write errors are
  // ignored.
  void writeMessage(const nlohmann::json& message);

 private:
  int fd_;
  std::mutex lock_;
};

// A connected stream socket to the Unix socket at `path`, whose sends (and
// its connect, on a full backlog) give up after `sendTimeout`; an empty
// holder when the path is too long (over 107 bytes) or the connect fails.
UniqueFd connectUnix(const std::string& path, std::chrono::milliseconds sendTimeout);

// Sets a receive or send time-out on a socket.
void setSocketTimeout(int fd, int option, std::chrono::milliseconds timeout);

// Serialises as compact JSON; none when the value holds text that is not
// valid UTF-8.
std::optional<std::string> compactJson(const nlohmann::json& value);

}  // namespace nimbar
