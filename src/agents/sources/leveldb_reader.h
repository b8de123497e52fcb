#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbar {

// A small read-only reader of LevelDB folders (write-ahead logs and tables,
// Snappy blocks): it never writes, never takes the database's lock and
// never reads the manifest. Malformed or cut data ends the scan of the
// structure at hand; what was found before it still counts.

// Called for every write of the wanted key: its sequence number and value,
// or none for a deletion.
using LevelDBOffer = std::function<void(uint64_t sequence, std::optional<std::string> value)>;

// The newest value of `key` among the folder's ".log" and ".ldb" files; none
// when the key is absent or its newest write is a deletion.
std::optional<std::string> levelDBLatest(const std::filesystem::path& directory, std::string_view key);

// "name:size:mtime" per ".log"/".ldb" file, sorted by name, joined by "|";
// the time in seconds since 2001-01-01 UTC. Empty for an empty or
// unreadable folder.
std::string levelDBStamp(const std::filesystem::path& directory);

void levelDBLogEntries(std::string_view file, std::string_view key, const LevelDBOffer& offer);
void levelDBTableEntries(std::string_view file, std::string_view key, const LevelDBOffer& offer);
void levelDBBatch(std::string_view batch, std::string_view key, const LevelDBOffer& offer);

// The contents of one table block, Snappy blocks decompressed; none when
// the block or its compression byte lies outside the file or the
// compression is unknown.
std::optional<std::string> levelDBBlock(std::string_view file, uint64_t offset, uint64_t size);

// The entries of one block with their full keys, in block order.
std::vector<std::pair<std::string, std::string>> levelDBBlockEntries(std::string_view block);

// One varint at `position` (at most 9 bytes); moves `position` past it.
std::optional<uint64_t> levelDBVarint(std::string_view bytes, size_t& position);

// `count` bytes at `offset` as a little-endian number (bytes past the eighth
// add nothing); the range must lie inside `bytes`.
uint64_t levelDBLittleEndian(std::string_view bytes, size_t offset, size_t count);

// One raw Snappy block (no framing); none for damaged data or an expected
// length above 64 MiB.
std::optional<std::string> snappyDecompress(std::string_view bytes);

}  // namespace nimbar
