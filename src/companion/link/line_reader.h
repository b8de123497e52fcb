#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace nimbar {

// Cuts a byte stream into lines at each line feed. A carriage return stays
// part of its line; an empty line is a line. Bytes that are not UTF-8 are
// replaced by U+FFFD before a line is handed on.
class LineReader {
 public:
  explicit LineReader(size_t limit) : limit_(limit) {}
  // Feeds bytes; calls `line` once per complete line, in order. False when
  // more than `limit` bytes wait without a line feed.
  bool feed(std::string_view bytes, const std::function<void(std::string_view)>& line);

 private:
  size_t limit_;
  std::string pending_;
  size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
};

}  // namespace nimbar
