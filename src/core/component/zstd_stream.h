#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "out_buffer.h"

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace zarn_core {

// A streaming zstd decoder shared by reference count. Feeds of one stream
// are serialised by its lock; chunks may split the data anywhere and
// concatenated frames decode as one stream.
class ZstdStream {
 public:
  // Throws CoreFailure("Cannot start zstd decoder").
  ZstdStream();
  ~ZstdStream();
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;

  // Decodes what the chunk yields, however large, appending it to `out`.
  // Throws CoreFailure for bad data or an unusable stream (then `out` holds
  // what it held before); an internal failure marks the stream unusable.
  void feed(std::string_view chunk, OutBuffer& out);

  // Called before every decompression step; tests install a hook that
  // throws to prove an aborted feed leaves the stream unusable.
  using StepHook = void (*)();
  static void setStepHook(StepHook hook);

  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one destroys the stream.
  void release();

 private:
  void feedLocked(std::string_view chunk, OutBuffer& out);

  std::atomic<uint64_t> refs_{1};
  std::mutex mutex_;
  ZSTD_DCtx* context_ = nullptr;
  bool unusable_ = false;
};

}  // namespace zarn_core
