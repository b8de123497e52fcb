/*
 * Feeds makeCoreCall made-up call statuses and checks which exception comes out, then tests the
 * buffer reader and the start-up comparison directly. Error bytes are laid out by be32 and
 * errorBytes, turned into a core buffer by coreBuffer and placed in the status by a fake call.
 * Each case's check receives the caught exception, or null when the call succeeded.
 */
#include "core/corecall/core_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using nimbar::CoreError;
using nimbar::CoreInternalError;
using Case = nimbar::CoreInternalError::Case;

namespace {

// A core-owned buffer holding `bytes`, as the fake core hands it out.
CoreBuffer coreBuffer(const std::string& bytes) {
  CoreCallStatus status{0, {0, 0, nullptr}};
  return zarn_core_buffer_from_bytes(
      CoreBytes{static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())}, &status);
}

// Most significant byte first: 50 becomes 00 00 00 32 in hex. The unsigned cast keeps sign bits
// out of the shifts.
std::string be32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// The layout is case index, detail length, detail. The tail is not counted in the length, so
// errorBytes(1, "x", "!") leaves one byte unread after the detail.
std::string errorBytes(int32_t caseIndex, const std::string& detail, const std::string& tail = "") {
  return be32(caseIndex) + be32(static_cast<int32_t>(detail.size())) + detail + tail;
}

struct StatusCase {
  const char* name;
  int8_t code;
  std::string errorBuf;  // bytes the fake core leaves in the status
  bool declaresError;
  std::function<void(std::exception_ptr)> check;
};

// The pointer must not be null, since rethrow_exception requires an exception. An empty message
// means the text is not compared.
void expectInternal(std::exception_ptr e, Case kind, const std::string& message = "") {
  try {
    std::rethrow_exception(e);
  } catch (const CoreInternalError& error) {
    EXPECT_EQ(error.kind(), kind);
    if (!message.empty()) {
      EXPECT_EQ(error.message(), message);
    }
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
}

}  // namespace

TEST(CoreCall, StatusCodesBecomeErrors) {
  // Code 0 is success, 1 a declared error with bytes to decode, 2 a panic with plain text; 3 and 9
  // both end in the status-code error. The overlong detail claims 50 bytes where 5 follow.
  const StatusCase cases[] = {
      {"success", 0, "", true, [](std::exception_ptr e) { EXPECT_FALSE(e); }},
      {"declared error", 1, errorBytes(1, "Invalid zstd data"), true,
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const CoreError& error) {
           EXPECT_EQ(error, CoreError("Invalid zstd data"));
           EXPECT_EQ(error.description(), "CoreError.InvalidInput(detail: \"Invalid zstd data\")");
         }
       }},
      {"unknown case index", 1, errorBytes(2, "x"), true,
       [](std::exception_ptr e) { expectInternal(e, Case::unexpectedEnumCase); }},
      {"bytes after the detail", 1, errorBytes(1, "x", "!"), true,
       [](std::exception_ptr e) { expectInternal(e, Case::incompleteData); }},
      {"detail longer than the buffer", 1, be32(1) + be32(50) + "short", true,
       [](std::exception_ptr e) { expectInternal(e, Case::bufferOverflow); }},
      {"declared error from an operation without one", 1, errorBytes(1, "x"), false,
       [](std::exception_ptr e) { expectInternal(e, Case::unexpectedCallError); }},
      {"panic without text", 2, "", true,
       [](std::exception_ptr e) { expectInternal(e, Case::corePanic, "The core component failed unexpectedly."); }},
      {"panic with text", 2, "index out of range", true,
       [](std::exception_ptr e) { expectInternal(e, Case::corePanic, "index out of range"); }},
      {"cancelled", 3, "", true, [](std::exception_ptr e) { expectInternal(e, Case::unexpectedCallStatusCode); }},
      {"unknown code", 9, "", true, [](std::exception_ptr e) { expectInternal(e, Case::unexpectedCallStatusCode); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::exception_ptr error;
    try {
      const int value = nimbar::makeCoreCall(
          [&](CoreCallStatus* status) {
            EXPECT_EQ(status->code, 0);
            EXPECT_EQ(status->errorBuf.data, nullptr);
            status->code = c.code;
            // The data pointer stays null when there are no bytes, and the panic without text then
            // has to get the default message.
            if (!c.errorBuf.empty()) status->errorBuf = coreBuffer(c.errorBuf);
            return 42;
          },
          c.declaresError ? nimbar::CoreErrorReader(nimbar::coreErrorReader) : nimbar::CoreErrorReader());
      // Reached only when nothing was thrown, so 42 shows that the callback's own result is passed
      // through.
      EXPECT_EQ(value, 42);
    } catch (...) {
      error = std::current_exception();
    }
    c.check(error);
  }
}

TEST(CoreCall, BufferReaderBounds) {
  CoreBuffer buffer = coreBuffer(be32(10) + "abc");
  nimbar::CoreBufferReader reader(buffer);
  EXPECT_EQ(reader.readInt(), 10);
  try {
    // Only 3 of the 7 bytes are left after the integer. The failed read must not move the
    // position, or the read of abc below would fail.
    reader.readBytes(10);  // a feed result whose count exceeds its length
    FAIL();
  } catch (const CoreInternalError& e) {
    EXPECT_EQ(e.kind(), Case::bufferOverflow);
  }
  EXPECT_EQ(reader.readBytes(3), "abc");
  EXPECT_NO_THROW(reader.expectEnd());
  EXPECT_THROW(reader.readInt(), CoreInternalError);
  CoreCallStatus status{0, {0, 0, nullptr}};
  // This test owns the buffer, so it frees it, and only after the last read.
  zarn_core_buffer_free(buffer, &status);
}

TEST(CoreCall, InitializationComparesVersionThenChecksums) {
  const uint32_t version = zarn_core_contract_version();
  const uint16_t p = zarn_core_checksum_project_nimbar_json();
  const uint16_t f = zarn_core_checksum_zstd_stream_feed();
  const uint16_t n = zarn_core_checksum_zstd_stream_new();
  EXPECT_EQ(version, 30u);
  EXPECT_EQ(nimbar::coreInitializationResult(version, p, f, n), 0);
  EXPECT_EQ(nimbar::coreInitializationResult(31, p, f, n), 1);
  // Version and checksum are both wrong here, and the result 1 shows that the version is judged
  // first.
  EXPECT_EQ(nimbar::coreInitializationResult(31, p + 1, f, n), 1);
  EXPECT_EQ(nimbar::coreInitializationResult(version, p + 1, f, n), 2);
  EXPECT_EQ(nimbar::coreInitializationResult(version, p, f + 1, n), 2);
  EXPECT_EQ(nimbar::coreInitializationResult(version, p, f, n + 1), 2);
}
