#pragma once

// The panel's side of the core component: checks once that the loaded
// component speaks the contract this build expects, turns panel values into
// core buffers and back, and turns call statuses into C++ exceptions.

#include "core/component/zarn_core.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace nimbar {

// The component's declared error: invalid input with a detail text.
class CoreError : public std::exception {
 public:
  enum class Case { InvalidInput };
  explicit CoreError(std::string detail) : detail_(std::move(detail)), text_(describe(detail_)) {}

  Case kind() const { return Case::InvalidInput; }
  const std::string& detail() const { return detail_; }
  // A debug rendering naming the type, the case and the detail.
  const std::string& description() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  bool operator==(const CoreError& other) const { return detail_ == other.detail_; }

 private:
  static std::string describe(const std::string& detail);
  std::string detail_;
  std::string text_;
};

// Failures of the call layer itself.
class CoreInternalError : public std::exception {
 public:
  enum class Case {
    bufferOverflow,
    incompleteData,
    unexpectedEnumCase,
    unexpectedCallStatusCode,
    unexpectedCallError,
    corePanic,
  };
  explicit CoreInternalError(Case kind, std::string message = {});

  Case kind() const { return kind_; }
  const std::string& message() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Case kind_;
  std::string text_;
};

// Reads big-endian integers and byte runs from a buffer the core handed out.
class CoreBufferReader {
 public:
  explicit CoreBufferReader(const CoreBuffer& buffer);
  int32_t readInt();
  std::string readBytes(size_t count);
  // Throws incompleteData when bytes remain.
  void expectEnd() const;

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

// 0: the component matches; 1: its contract version differs; 2: an
// interface checksum differs.
int coreInitializationResult(uint32_t version, uint16_t projectChecksum, uint16_t feedChecksum,
                             uint16_t newChecksum);
// Computes the result once per process; a mismatch stops the program.
void ensureCoreInitialized();

// Reads a CoreError out of an error buffer (does not free it).
CoreError readCoreError(const CoreBuffer& buffer);

using CoreErrorReader = std::function<std::exception_ptr(const CoreBuffer&)>;
// The reader of the operations that declare CoreError.
std::exception_ptr coreErrorReader(const CoreBuffer& buffer);

// Maps a finished call's status: returns normally for 0, otherwise frees the
// error buffer and throws. `errorReader` is empty for operations without a
// declared error type.
void checkCoreCallStatus(CoreCallStatus& status, const CoreErrorReader& errorReader);

// The one path of every call: initialise, zero the status, call, map it.
template <typename Call>
auto makeCoreCall(Call&& call, const CoreErrorReader& errorReader) {
  ensureCoreInitialized();
  CoreCallStatus status{0, CoreBuffer{0, 0, nullptr}};
  auto value = call(&status);
  checkCoreCallStatus(status, errorReader);
  return value;
}

// The focus timer projection: request JSON in, display JSON out.
std::string projectNimbarJson(const std::string& request);

// A streaming zstd decoder held by the panel. Movable, not copyable; the
// handle is given back when the object goes away.
class ZstdStream {
 public:
  ZstdStream();  // throws CoreError("Cannot start zstd decoder")
  static ZstdStream unsafeFromHandle(uint64_t handle);
  static ZstdStream noHandle();
  ~ZstdStream();
  ZstdStream(ZstdStream&& other) noexcept;
  ZstdStream& operator=(ZstdStream&& other) noexcept;
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;

  uint64_t handle() const { return handle_; }
  // A new reference for one call.
  uint64_t cloneHandle() const;
  // Decodes the next chunk; may return nothing.
  std::string feed(std::string_view chunk);

 private:
  struct Adopt {};
  ZstdStream(Adopt, uint64_t handle) : handle_(handle) {}
  uint64_t handle_ = 0;
};

}  // namespace nimbar
