/*
 * Grows a malloc block by doubling from 4096 bytes and hands it over on release, after which the
 * object is empty and can be filled again.
 */
#include "out_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zarn_core {

OutBuffer::~OutBuffer() { std::free(data_); }

void OutBuffer::reserveExtra(size_t extra) {
  if (cap_ - len_ >= extra) return;
  size_t wanted = cap_ ? cap_ : 4096;
  while (wanted - len_ < extra) wanted *= 2;
  // A failed realloc leaves the old block valid, so data_ changes only after the check.
  auto* grown = static_cast<uint8_t*>(std::realloc(data_, wanted));
  if (!grown) throw std::bad_alloc();
  data_ = grown;
  cap_ = wanted;
}

void OutBuffer::append(const void* bytes, size_t count) {
  if (count == 0) return;
  reserveExtra(count);
  std::memcpy(data_ + len_, bytes, count);
  len_ += count;
}

uint8_t* OutBuffer::release() {
  uint8_t* data = data_;
  data_ = nullptr;
  len_ = cap_ = 0;
  return data;
}

}  // namespace zarn_core
