/*
 * Unpacks one Snappy block held in memory. The block opens with a varint naming the unpacked size,
 * followed by elements whose tag byte says in its low two bits whether fresh bytes follow or
 * earlier output is repeated. Both ways of growing the output stop at the announced size, and the
 * result is given only when it matches that size exactly.
 */
#include "agents/sources/leveldb_reader.h"

namespace nimbar {

namespace {

constexpr uint64_t kLargestBlock = 67'108'864;

// Appends `length` bytes copied from `offset` back; byte by byte so an
// overlapping copy repeats its pattern.
bool copyBack(std::string& out, uint64_t offset, uint64_t length, uint64_t expected) {
  if (offset == 0 || offset > out.size() || out.size() + length > expected) return false;
  size_t from = out.size() - offset;
  // With "abc" written, offset 2 and length 4 read "bc" and then the two bytes just added, giving
  // "abcbcbc".
  for (uint64_t i = 0; i < length; ++i) out.push_back(out[from + i]);
  return true;
}

}  // namespace

std::optional<std::string> snappyDecompress(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  size_t at = 0;
  const auto expected = levelDBVarint(bytes.substr(0, std::min<size_t>(bytes.size(), 9)), at);
  if (!expected || *expected > kLargestBlock) return std::nullopt;
  std::string out;
  out.reserve(*expected);
  while (at < bytes.size()) {
    const uint8_t tag = static_cast<uint8_t>(bytes[at++]);
    const size_t left = bytes.size() - at;
    uint64_t length = 0;
    uint64_t offset = 0;
    switch (tag & 3) {
      case 0: {
        // Tag values up to 59 hold the length less one; 60 to 63 say that 1 to 4 length bytes
        // follow. Tag 0xF0 followed by the byte 99 means 100 literal bytes.
        length = (tag >> 2) + 1;
        if ((tag >> 2) >= 60) {
          const size_t extra = (tag >> 2) - 59;
          if (extra > left) return std::nullopt;
          length = levelDBLittleEndian(bytes, at, extra) + 1;
          at += extra;
        }
        if (length > bytes.size() - at || out.size() + length > *expected) return std::nullopt;
        out.append(bytes.substr(at, length));
        at += length;
        continue;
      }
      case 1:
        if (left < 1) return std::nullopt;
        length = ((tag >> 2) & 7) + 4;
        // The tag's top three bits are the offset's high bits: tag 0x21 and byte 5 copy 4 bytes
        // from 261 back.
        offset = (static_cast<uint64_t>(tag >> 5) << 8) | static_cast<uint8_t>(bytes[at]);
        at += 1;
        break;
      case 2:
        if (left < 2) return std::nullopt;
        length = (tag >> 2) + 1;
        offset = levelDBLittleEndian(bytes, at, 2);
        at += 2;
        break;
      default:
        if (left < 4) return std::nullopt;
        length = (tag >> 2) + 1;
        offset = levelDBLittleEndian(bytes, at, 4);
        at += 4;
        break;
    }
    if (!copyBack(out, offset, length, *expected)) return std::nullopt;
  }
  if (out.size() != *expected) return std::nullopt;
  return out;
}

}  // namespace nimbar
