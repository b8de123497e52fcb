/*
 * Carries panel values to the core component and turns what comes back into C++ values or
 * exceptions. Input bytes are first copied into a core buffer, which the called operation
 * consumes. The call status is checked before a result is read; the result is then read through a
 * bounds-checked reader and given back even if reading throws. The stream class owns one handle
 * reference and clones another for each feed, because a feed consumes the one it gets.
 */
#include "core/corecall/core_call.h"

#include "core/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace nimbar {

namespace {

// These must equal what the component reports; changing one side alone makes the first call abort
// the program.
constexpr uint32_t kContractVersion = 30;
constexpr uint16_t kChecksumProject = 0x4E31;
constexpr uint16_t kChecksumStreamNew = 0x7A0C;
constexpr uint16_t kChecksumStreamFeed = 0x2D95;

const char* internalDescription(CoreInternalError::Case kind) {
  switch (kind) {
    case CoreInternalError::Case::bufferOverflow:
      return "A read went past the end of the core buffer.";
    case CoreInternalError::Case::incompleteData:
      return "The core buffer still held bytes after the whole value was read.";
    case CoreInternalError::Case::unexpectedEnumCase:
      return "The core returned an error case that matches no known case.";
    case CoreInternalError::Case::unexpectedCallStatusCode:
      return "The core returned an unexpected call status code.";
    case CoreInternalError::Case::unexpectedCallError:
      return "The core returned a declared error from an operation that declares none.";
    case CoreInternalError::Case::corePanic:
      break;
  }
  return "";
}

// Bypasses makeCoreCall and ignores the status, so a failed free does not replace the error being
// handled.
void freeCoreBuffer(CoreBuffer buffer) {
  CoreCallStatus status{0, CoreBuffer{0, 0, nullptr}};
  zarn_core_buffer_free(buffer, &status);
}

CoreBuffer bufferFromBytes(std::string_view bytes) {
  // This operation declares no error, so there is no reader and a status of 1 becomes
  // unexpectedCallError.
  return makeCoreCall(
      [&](CoreCallStatus* status) {
        return zarn_core_buffer_from_bytes(
            CoreBytes{static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())}, status);
      },
      {});
}

// Reads a result buffer with `read`, then gives the buffer back.
template <typename Read>
auto consumeBuffer(CoreBuffer buffer, Read&& read) {
  try {
    // The buffer is freed before the value is returned, so `read` must return a copy, not a view
    // into it.
    auto value = read(buffer);
    freeCoreBuffer(buffer);
    return value;
  } catch (...) {
    freeCoreBuffer(buffer);
    throw;
  }
}

}  // namespace

std::string CoreError::describe(const std::string& detail) {
  return "CoreError.InvalidInput(detail: \"" + detail + "\")";
}

CoreInternalError::CoreInternalError(Case kind, std::string message)
    : kind_(kind), text_(kind == Case::corePanic ? std::move(message) : internalDescription(kind)) {}

// A buffer without data counts as empty whatever its len says, so a read from it throws instead of
// following a null pointer.
CoreBufferReader::CoreBufferReader(const CoreBuffer& buffer)
    : data_(buffer.data), len_(buffer.data ? static_cast<size_t>(buffer.len) : 0) {}

// Most significant byte first: 00 00 01 02 gives 258. FF FF FF FF gives -1, which is why callers
// check counts for negative values.
int32_t CoreBufferReader::readInt() {
  if (len_ - pos_ < 4) throw CoreInternalError(CoreInternalError::Case::bufferOverflow);
  const uint8_t* p = data_ + pos_;
  pos_ += 4;
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                              uint32_t(p[3]));
}

std::string CoreBufferReader::readBytes(size_t count) {
  // pos_ never passes len_, so the subtraction cannot wrap, whereas pos_ + count could for a huge
  // count.
  if (len_ - pos_ < count) throw CoreInternalError(CoreInternalError::Case::bufferOverflow);
  std::string out(reinterpret_cast<const char*>(data_ + pos_), count);
  pos_ += count;
  return out;
}

void CoreBufferReader::expectEnd() const {
  if (pos_ != len_) throw CoreInternalError(CoreInternalError::Case::incompleteData);
}

// The feed checksum comes before the new one. All three have the same type, so swapped arguments
// would compile and give 2.
int coreInitializationResult(uint32_t version, uint16_t projectChecksum, uint16_t feedChecksum,
                             uint16_t newChecksum) {
  if (version != kContractVersion) return 1;
  if (projectChecksum != kChecksumProject || feedChecksum != kChecksumStreamFeed ||
      newChecksum != kChecksumStreamNew) {
    return 2;
  }
  return 0;
}

void ensureCoreInitialized() {
  static std::once_flag once;
  // Threads making their first call together wait here until the check has finished.
  std::call_once(once, [] {
    const int result = coreInitializationResult(
        zarn_core_contract_version(), zarn_core_checksum_project_nimbar_json(),
        zarn_core_checksum_zstd_stream_feed(), zarn_core_checksum_zstd_stream_new());
    if (result == 0) return;
    logLine(logCore(), result == 1 ? "core component contract version does not match; clean and rebuild the project"
                        : "core component interface checksum does not match; clean and rebuild the project");
    std::abort();
  });
}

// The layout is a case number, a byte count and the detail, so "bad" takes 4 + 4 + 3 = 11 bytes. A
// twelfth byte would raise incompleteData.
CoreError readCoreError(const CoreBuffer& buffer) {
  CoreBufferReader reader(buffer);
  if (reader.readInt() != 1) throw CoreInternalError(CoreInternalError::Case::unexpectedEnumCase);
  const int32_t count = reader.readInt();
  // Cast to size_t, a negative count would turn into a huge one; it is reported as an overrun
  // here.
  if (count < 0) throw CoreInternalError(CoreInternalError::Case::bufferOverflow);
  std::string detail = reader.readBytes(static_cast<size_t>(count));
  reader.expectEnd();
  return CoreError(std::move(detail));
}

std::exception_ptr coreErrorReader(const CoreBuffer& buffer) {
  return std::make_exception_ptr(readCoreError(buffer));
}

void checkCoreCallStatus(CoreCallStatus& status, const CoreErrorReader& errorReader) {
  switch (status.code) {
    case 0:
      return;
    case 1: {
      if (!errorReader) {
        freeCoreBuffer(status.errorBuf);
        throw CoreInternalError(CoreInternalError::Case::unexpectedCallError);
      }
      // The reader returns the error rather than throwing it, so the buffer is already freed at
      // the rethrow. If the buffer is malformed, the reader's own CoreInternalError leaves
      // instead.
      std::exception_ptr error = consumeBuffer(status.errorBuf, errorReader);
      std::rethrow_exception(error);
    }
    case 2: {
      std::string message;
      // An empty buffer gets a stock message. A non-zero length without data leaves the message
      // empty.
      if (status.errorBuf.len == 0) {
        message = "The core component failed unexpectedly.";
      } else if (status.errorBuf.data) {
        message.assign(reinterpret_cast<const char*>(status.errorBuf.data), static_cast<size_t>(status.errorBuf.len));
      }
      freeCoreBuffer(status.errorBuf);
      throw CoreInternalError(CoreInternalError::Case::corePanic, message);
    }
    case 3:
      // Cancellation: these operations never produce it; nothing to give back.
      freeCoreBuffer(status.errorBuf);
      throw CoreInternalError(CoreInternalError::Case::unexpectedCallStatusCode);
    default:
      throw CoreInternalError(CoreInternalError::Case::unexpectedCallStatusCode);
  }
}

// The argument is not freed here, since the operation consumes it. The response has no count in
// front, unlike a feed result, so the whole buffer is the text.
std::string projectNimbarJson(const std::string& request) {
  CoreBuffer argument = bufferFromBytes(request);
  CoreBuffer result = makeCoreCall(
      [&](CoreCallStatus* status) { return zarn_core_project_nimbar_json(argument, status); }, coreErrorReader);
  return consumeBuffer(result, [](const CoreBuffer& b) {
    CoreBufferReader reader(b);
    return reader.readBytes(b.data ? static_cast<size_t>(b.len) : 0);
  });
}

ZstdStream::ZstdStream()
    : handle_(makeCoreCall([](CoreCallStatus* status) { return zarn_core_zstd_stream_new(status); },
                           coreErrorReader)) {}

// Takes over the caller's reference without cloning it; the destructor gives it back.
ZstdStream ZstdStream::unsafeFromHandle(uint64_t handle) { return ZstdStream(Adopt{}, handle); }
ZstdStream ZstdStream::noHandle() { return ZstdStream(Adopt{}, 0); }

ZstdStream::~ZstdStream() {
  if (handle_ == 0) return;
  CoreCallStatus status{0, CoreBuffer{0, 0, nullptr}};
  zarn_core_zstd_stream_free(handle_, &status);
}

ZstdStream::ZstdStream(ZstdStream&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }

ZstdStream& ZstdStream::operator=(ZstdStream&& other) noexcept {
  // Without this test, a self-move would pass the handle to `old`, leave this object with 0 and
  // free the stream.
  if (this != &other) {
    // `old` frees the previous handle at the end of this block, after the new one is in place.
    ZstdStream old(std::move(*this));
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

uint64_t ZstdStream::cloneHandle() const {
  return makeCoreCall([&](CoreCallStatus* status) { return zarn_core_zstd_stream_clone(handle_, status); }, {});
}

std::string ZstdStream::feed(std::string_view chunk) {
  std::string argumentBytes;
  argumentBytes.reserve(chunk.size() + 4);
  const auto count = static_cast<uint32_t>(chunk.size());
  // Writes the count big-endian: a chunk of 258 bytes starts with 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) argumentBytes.push_back(static_cast<char>(count >> shift));
  argumentBytes.append(chunk);
  CoreBuffer argument = bufferFromBytes(argumentBytes);
  // Passing handle_ itself would use up the reference that the destructor later frees.
  const uint64_t borrowed = cloneHandle();
  CoreBuffer result = makeCoreCall(
      [&](CoreCallStatus* status) { return zarn_core_zstd_stream_feed(borrowed, argument, status); },
      coreErrorReader);
  return consumeBuffer(result, [](const CoreBuffer& b) {
    CoreBufferReader reader(b);
    // A count of zero is normal and gives an empty string.
    const int32_t n = reader.readInt();
    if (n < 0) throw CoreInternalError(CoreInternalError::Case::bufferOverflow);
    std::string bytes = reader.readBytes(static_cast<size_t>(n));
    reader.expectEnd();
    return bytes;
  });
}

}  // namespace nimbar
