// The exported C functions. Nothing thrown inside the component crosses
// this boundary: declared errors become status 1, everything else status 2.
#define ZARN_CORE_BUILDING 1
#include "zarn_core.h"

#include "core_error.h"
#include "projection.h"
#include "zstd_stream.h"

#include <cstdlib>
#include <cstring>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using zarn_core::CoreFailure;
using zarn_core::ZstdStream;

constexpr uint32_t kContractVersion = 30;
constexpr uint16_t kChecksumProject = 0x4E31;
constexpr uint16_t kChecksumStreamNew = 0x7A0C;
constexpr uint16_t kChecksumStreamFeed = 0x2D95;

// Copies the bytes into storage the receiver owns. Empty input gives a null pointer and no
// allocation.
CoreBuffer makeBuffer(std::string_view bytes) {
  CoreBuffer buffer{0, 0, nullptr};
  if (bytes.empty()) return buffer;
  // malloc, because freeBuffer releases with std::free.
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!data) throw std::bad_alloc();
  std::memcpy(data, bytes.data(), bytes.size());
  buffer.capacity = bytes.size();
  buffer.len = bytes.size();
  buffer.data = data;
  return buffer;
}

void freeBuffer(CoreBuffer& buffer) {
  std::free(buffer.data);
  buffer = CoreBuffer{0, 0, nullptr};
}

// A null pointer reads as empty whatever the length says. The view borrows the buffer's bytes and
// must not outlive them.
std::string_view view(const CoreBuffer& buffer) {
  if (!buffer.data) return {};
  return {reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(buffer.len)};
}

// Writes the highest byte first: 258 becomes 00 00 01 02.
void putInt(std::string& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  out.push_back(static_cast<char>(u >> 24));
  out.push_back(static_cast<char>(u >> 16));
  out.push_back(static_cast<char>(u >> 8));
  out.push_back(static_cast<char>(u));
}

// Puts the length before the bytes: "abc" becomes 00 00 00 03 61 62 63.
std::string counted(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 4);
  putInt(out, static_cast<int32_t>(bytes.size()));
  out.append(bytes);
  return out;
}

// An argument the component cannot read: status 2, naming the argument.
struct BadArgument {
  const char* name;
};

// The lead byte tells how many continuation bytes follow, and each of those adds six bits to the
// code point. Empty text is valid.
bool validUtf8(std::string_view text) {
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned char c = s[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text is refused: E2 82 alone needs index 2 in a text of size 2.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point each length may encode, indexed by the continuation bytes. C0 80
    // decodes to 0, below 0x80, and is refused as overlong; surrogates and values above 0x10FFFF
    // are refused as well.
    static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Strips the four-byte count and returns a view into the same buffer, so the buffer may be freed
// only after the view's last use.
std::string_view countedArgument(const CoreBuffer& buffer, const char* name) {
  const std::string_view bytes = view(buffer);
  if (bytes.size() < 4) throw BadArgument{name};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const int32_t count = static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                             (uint32_t(p[2]) << 8) | uint32_t(p[3]));
  // The count must match exactly: a buffer of 7 bytes has to announce 3.
  if (count < 0 || static_cast<size_t>(count) != bytes.size() - 4) throw BadArgument{name};
  return bytes.substr(4);
}

// Runs the body and turns its outcome into a status code. After a caught failure the result is
// T{}, a zero handle or an empty buffer, so the caller must look at the status to tell that from
// an empty success. A null status is allowed and drops the error details.
template <typename T, typename F>
T guarded(CoreCallStatus* status, F&& body) {
  try {
    T value = body();
    if (status) status->code = 0;
    return value;
  } catch (const CoreFailure& failure) {
    if (status) {
      std::string encoded;
      // A declared error is encoded as the number 1 followed by the counted detail text.
      putInt(encoded, 1);
      encoded += counted(failure.detail());
      status->code = 1;
      status->errorBuf = makeBuffer(encoded);
    }
  } catch (const BadArgument& bad) {
    if (status) {
      status->code = 2;
      status->errorBuf = makeBuffer(std::string("cannot read argument: ") + bad.name);
    }
  } catch (const std::exception& e) {
    if (status) {
      status->code = 2;
      // Copying the message can itself run out of memory; code 2 is set already and then stands
      // without a text.
      try {
        status->errorBuf = makeBuffer(e.what());
      } catch (...) {
      }
    }
  } catch (...) {
    if (status) {
      status->code = 2;
      try {
        status->errorBuf = makeBuffer("core component failed");
      } catch (...) {
      }
    }
  }
  return T{};
}

// Decodes a chunk into a buffer that starts with the 32-bit count of the
// decoded bytes, handed over without another copy.
CoreBuffer decodeCounted(ZstdStream& stream, std::string_view chunk) {
  zarn_core::OutBuffer out;
  // Holds the place of the count, which is known only after decoding. Five decoded bytes make nine
  // in all, starting 00 00 00 05.
  out.append("\0\0\0\0", 4);
  stream.feed(chunk, out);
  const size_t count = out.size() - 4;
  if (count > static_cast<size_t>(INT32_MAX)) throw std::length_error("decoded chunk exceeds the 32-bit count");
  // Fetched after feed, since growing the output may move its storage.
  uint8_t* p = out.data();
  p[0] = static_cast<uint8_t>(count >> 24);
  p[1] = static_cast<uint8_t>(count >> 16);
  p[2] = static_cast<uint8_t>(count >> 8);
  p[3] = static_cast<uint8_t>(count);
  // Size and capacity are read before release gives the storage away. The receiver's buffer ends
  // in freeBuffer, so that storage must come from malloc or its kin.
  CoreBuffer buffer{out.capacity(), out.size(), nullptr};
  buffer.data = out.release();
  return buffer;
}

// A handle is the stream's address as a number, with 0 for no stream.
ZstdStream* streamOf(uint64_t handle) { return reinterpret_cast<ZstdStream*>(static_cast<uintptr_t>(handle)); }

}  // namespace

extern "C" {

uint32_t zarn_core_contract_version(void) { return kContractVersion; }
uint16_t zarn_core_checksum_project_nimbar_json(void) { return kChecksumProject; }
uint16_t zarn_core_checksum_zstd_stream_new(void) { return kChecksumStreamNew; }
uint16_t zarn_core_checksum_zstd_stream_feed(void) { return kChecksumStreamFeed; }

// Takes ownership of `request` and frees it after success and caught failure alike, so the caller
// must not free it again. The result is a copy of its own.
CoreBuffer zarn_core_project_nimbar_json(CoreBuffer request, CoreCallStatus* status) {
  auto result = guarded<CoreBuffer>(status, [&] {
    const std::string_view text = view(request);
    if (!validUtf8(text)) throw BadArgument{"request"};
    return makeBuffer(zarn_core::projectNimbarJson(text));
  });
  freeBuffer(request);
  return result;
}

// The caller owes the returned handle one release, through free or feed; 0 means the stream could
// not be made.
uint64_t zarn_core_zstd_stream_new(CoreCallStatus* status) {
  return guarded<uint64_t>(status, [] { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(new ZstdStream())); });
}

// Returns the same handle with one more reference, not a second decoder: both users feed the same
// stream state.
uint64_t zarn_core_zstd_stream_clone(uint64_t handle, CoreCallStatus* status) {
  if (status) status->code = 0;
  if (handle) streamOf(handle)->retain();
  return handle;
}

void zarn_core_zstd_stream_free(uint64_t handle, CoreCallStatus* status) {
  if (status) status->code = 0;
  if (handle) streamOf(handle)->release();
}

// Uses up both the chunk and one reference to the stream. A caller that wants to feed again must
// clone the handle first and pass one reference to each call.
CoreBuffer zarn_core_zstd_stream_feed(uint64_t handle, CoreBuffer chunk, CoreCallStatus* status) {
  auto result = guarded<CoreBuffer>(status, [&] {
    if (!handle) throw BadArgument{"handle"};
    const std::string_view bytes = countedArgument(chunk, "chunk");
    return decodeCounted(*streamOf(handle), bytes);
  });
  // Freed only now, because the decoder reads straight from the chunk's memory.
  freeBuffer(chunk);
  if (handle) streamOf(handle)->release();
  return result;
}

CoreBuffer zarn_core_buffer_from_bytes(CoreBytes bytes, CoreCallStatus* status) {
  return guarded<CoreBuffer>(status, [&] {
    // A null pointer is accepted with length 0 only.
    if (bytes.len < 0 || (bytes.len > 0 && !bytes.data)) throw BadArgument{"bytes"};
    // The bytes are copied, so the caller keeps its own memory.
    return makeBuffer(std::string_view(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.len)));
  });
}

void zarn_core_buffer_free(CoreBuffer buffer, CoreCallStatus* status) {
  if (status) status->code = 0;
  // Resets only the local copy; the caller's struct still holds the old pointer and must not be
  // used again.
  freeBuffer(buffer);
}

}  // extern "C"
