#include "zstd_stream.h"

#include "core_error.h"

#include <zstd.h>

#include <algorithm>

namespace zarn_core {

namespace {
constexpr size_t kScratchBytes = 131072;
std::atomic<ZstdStream::StepHook> stepHook{nullptr};
}  // namespace

void ZstdStream::setStepHook(StepHook hook) { stepHook.store(hook); }

ZstdStream::ZstdStream() : context_(ZSTD_createDCtx()) {
  if (!context_) throw CoreFailure("Cannot start zstd decoder");
}

ZstdStream::~ZstdStream() { ZSTD_freeDCtx(context_); }

void ZstdStream::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void ZstdStream::feed(std::string_view chunk, OutBuffer& out) {
  std::lock_guard lock(mutex_);
  if (unusable_) throw CoreFailure("zstd decoder is unusable");
  try {
    feedLocked(chunk, out);
  } catch (const CoreFailure&) {
    throw;
  } catch (...) {
    // Aborted while holding the lock: the context's state is unknown now.
    unusable_ = true;
    throw;
  }
}

void ZstdStream::feedLocked(std::string_view chunk, OutBuffer& out) {
  // Each step writes at most one scratch-sized window, straight into the
  // result's free space, so nothing is copied twice.
  out.reserveExtra(std::max(kScratchBytes, chunk.size() * 4));
  ZSTD_inBuffer input{chunk.data(), chunk.size(), 0};
  while (true) {
    out.reserveExtra(kScratchBytes);
    ZSTD_outBuffer output{out.end(), kScratchBytes, 0};
    if (auto hook = stepHook.load()) hook();
    const size_t rc = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(rc)) throw CoreFailure("Invalid zstd data");
    out.grow(output.pos);
    const bool consumed = input.pos == input.size;
    if (consumed && output.pos < output.size) break;
  }
}

}  // namespace zarn_core
