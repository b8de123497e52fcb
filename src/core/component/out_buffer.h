#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn_core {

// A growable malloc-backed byte buffer that can be handed over the C
// interface as it is, without another copy.
class OutBuffer {
 public:
  OutBuffer() = default;
  ~OutBuffer();
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  // Makes room for `extra` more bytes; throws std::bad_alloc.
  void reserveExtra(size_t extra);
  void append(const void* bytes, size_t count);
  // The free space after the written bytes, for in-place writers.
  uint8_t* end() { return data_ + len_; }
  void grow(size_t written) { len_ += written; }

  uint8_t* data() { return data_; }
  size_t size() const { return len_; }
  size_t capacity() const { return cap_; }
  // Gives up ownership of the memory.
  uint8_t* release();

 private:
  uint8_t* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace zarn_core
