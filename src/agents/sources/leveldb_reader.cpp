/*
 * Scans the log and table files of a LevelDB folder for the writes of one key and keeps the one
 * with the highest sequence number. Logs are reassembled into batches, while tables are walked
 * from the footer to the index block and on to the data blocks; both paths report through the same
 * offer callback. Since sequence numbers decide, files can be read in whatever order the folder
 * lists them. The number and block decoders at the bottom check lengths against the bytes left, so
 * cut data stops a scan early.
 */
#include "agents/sources/leveldb_reader.h"

#include "core/files.h"

#include <algorithm>
#include <charconv>

#include <sys/stat.h>

namespace nimbar {

namespace {

constexpr size_t kLogBlock = 32'768;
constexpr size_t kLogHeader = 7;
constexpr size_t kFooter = 48;
constexpr size_t kTrailer = 8;
constexpr double kSince1970To2001 = 978'307'200.0;

// The folder's ".log" and ".ldb" file names in listing order.
std::vector<std::string> databaseFiles(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(".log") || name.ends_with(".ldb")) names.push_back(std::move(name));
  }
  return names;
}

// A varint that must end before the end of `bytes` (more bytes follow it).
std::optional<uint64_t> innerVarint(std::string_view bytes, size_t& position) {
  // Being at the end after the varint counts as failure, because the caller still expects data
  // behind it.
  auto value = levelDBVarint(bytes, position);
  if (!value || position >= bytes.size()) return std::nullopt;
  return value;
}

}  // namespace

// Each byte carries seven bits, lowest group first, and its high bit says that another follows:
// 0xAC 0x02 gives 0x2C + (2 << 7) = 300. On failure `position` may already have moved.
std::optional<uint64_t> levelDBVarint(std::string_view bytes, size_t& position) {
  uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (position >= bytes.size()) return std::nullopt;
    const uint8_t byte = static_cast<uint8_t>(bytes[position++]);
    value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return value;
    if (i == 8) return std::nullopt;
  }
  return std::nullopt;
}

uint64_t levelDBLittleEndian(std::string_view bytes, size_t offset, size_t count) {
  uint64_t value = 0;
  // The step through uint8_t prevents sign extension; a byte of 0x80 or more would otherwise set
  // the higher bits too.
  for (size_t i = 0; i < count && i < 8; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

// A batch starts with an 8-byte sequence number and a 4-byte count. Entries are numbered from
// there, so the third entry of a batch with sequence 100 is offered as 102.
void levelDBBatch(std::string_view batch, std::string_view key, const LevelDBOffer& offer) {
  if (batch.size() < 12) return;
  const uint64_t sequence = levelDBLittleEndian(batch, 0, 8);
  const uint64_t count = levelDBLittleEndian(batch, 8, 4);
  size_t at = 12;
  for (uint64_t index = 0; index < count && at < batch.size(); ++index) {
    if (batch.size() - at < 2) return;
    const uint8_t tag = static_cast<uint8_t>(batch[at++]);
    const auto keyLength = levelDBVarint(batch, at);
    // Comparing with the bytes left, instead of adding to `at`, cannot overflow on a huge length.
    if (!keyLength || *keyLength > batch.size() - at) return;
    const std::string_view entryKey = batch.substr(at, *keyLength);
    at += *keyLength;
    std::optional<std::string> value;
    // Only tag 1 carries a value; an entry with another tag is offered without one, as a deletion.
    if (tag == 1) {
      if (at >= batch.size()) return;
      const auto valueLength = levelDBVarint(batch, at);
      if (!valueLength || *valueLength > batch.size() - at) return;
      value = std::string(batch.substr(at, *valueLength));
      at += *valueLength;
    }
    if (entryKey == key) offer(sequence + index, std::move(value));
  }
}

void levelDBLogEntries(std::string_view file, std::string_view key, const LevelDBOffer& offer) {
  std::string pending;
  size_t at = 0;
  while (file.size() >= kLogHeader && at <= file.size() - kLogHeader) {
    // A record header never spans two blocks. With six bytes or fewer left, from position 32762 of
    // a block on, the rest is padding and the scan moves to the next block.
    if (at % kLogBlock >= kLogBlock - 6) {
      at += kLogBlock - at % kLogBlock;
      continue;
    }
    const size_t length = levelDBLittleEndian(file, at + 4, 2);
    const uint8_t type = static_cast<uint8_t>(file[at + 6]);
    if (length > file.size() - at - kLogHeader) return;  // a torn tail
    const std::string_view payload = file.substr(at + kLogHeader, length);
    switch (type) {
      case 1: levelDBBatch(payload, key, offer); break;
      // Types 2, 3 and 4 are the first, middle and last fragments of a batch too long for one
      // record; it is parsed only once the last fragment has arrived. Type 1 is a complete batch.
      case 2: pending.assign(payload); break;
      case 3: pending.append(payload); break;
      case 4:
        pending.append(payload);
        levelDBBatch(pending, key, offer);
        pending.clear();
        break;
      default: break;
    }
    at += kLogHeader + length;
  }
}

std::optional<std::string> levelDBBlock(std::string_view file, uint64_t offset, uint64_t size) {
  // The `>=` on the size reserves one byte behind the block for its compression type, which the
  // switch below reads.
  if (offset >= file.size() || size >= file.size() - offset) return std::nullopt;
  const std::string_view contents = file.substr(offset, size);
  switch (file[offset + size]) {
    case 0: return std::string(contents);
    case 1: return snappyDecompress(contents);
    default: return std::nullopt;
  }
}

std::vector<std::pair<std::string, std::string>> levelDBBlockEntries(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (block.size() <= 3) return entries;
  const uint64_t restarts = levelDBLittleEndian(block, block.size() - 4, 4);
  if ((block.size() - 4) / 4 < restarts) return entries;
  // The block ends with 4-byte restart offsets and their count, which are not entries: 20 bytes
  // with one restart leave 20 - 4 - 4 = 12 bytes of entries.
  const int64_t end = static_cast<int64_t>(block.size()) - 4 * static_cast<int64_t>(restarts) - 4;
  if (end <= 0) return entries;
  const std::string_view body = block.substr(0, static_cast<size_t>(end));
  std::string key;
  size_t at = 0;
  while (at < body.size()) {
    // The varints are read from the whole block, so they can run into the restart array; the `at >
    // body.size()` test catches that before the subtractions, which would otherwise wrap around.
    const auto shared = innerVarint(block, at);
    const auto own = shared ? innerVarint(block, at) : std::nullopt;
    const auto valueLength = own ? innerVarint(block, at) : std::nullopt;
    if (!valueLength || *shared > key.size() || at > body.size() || *own > body.size() - at ||
        *valueLength > body.size() - at - *own)
      break;
    // Keys are stored as a difference from the key before: after "apple", a shared length of 3 and
    // own bytes "ly" give "apply". Hence `key` must survive from one round to the next.
    key.resize(*shared);
    key.append(body.substr(at, *own));
    at += *own;
    entries.emplace_back(key, std::string(body.substr(at, *valueLength)));
    at += *valueLength;
  }
  return entries;
}

void levelDBTableEntries(std::string_view file, std::string_view key, const LevelDBOffer& offer) {
  if (file.size() < kFooter) return;
  size_t at = file.size() - kFooter;
  std::optional<uint64_t> handle[4];
  // The footer starts with two handles of offset and size. The first pair, for the metaindex, is
  // read only to get past it; the second locates the index block.
  for (auto& value : handle)
    if (!(value = innerVarint(file, at))) return;
  const auto index = levelDBBlock(file, *handle[2], *handle[3]);
  if (!index) return;
  for (const auto& [indexKey, blockHandle] : levelDBBlockEntries(*index)) {
    size_t position = 0;
    const auto offset = innerVarint(blockHandle, position);
    const auto size = offset ? levelDBVarint(blockHandle, position) : std::nullopt;
    // A damaged handle or block loses only its own entries; the other data blocks are still
    // searched.
    if (!size) continue;
    const auto data = levelDBBlock(file, *offset, *size);
    if (!data) continue;
    for (const auto& [internalKey, value] : levelDBBlockEntries(*data)) {
      // A stored key is the user key plus an 8-byte trailer: one type byte, then seven bytes of
      // sequence number. The length test keeps longer keys that merely begin with `key` from
      // matching.
      if (internalKey.size() != key.size() + kTrailer || std::string_view(internalKey).substr(0, key.size()) != key)
        continue;
      const std::string_view trailer = std::string_view(internalKey).substr(key.size());
      const uint64_t sequence = levelDBLittleEndian(trailer, 1, 7);
      offer(sequence, trailer[0] == 1 ? std::optional<std::string>(value) : std::nullopt);
    }
  }
}

std::optional<std::string> levelDBLatest(const std::filesystem::path& directory, std::string_view key) {
  std::optional<std::pair<uint64_t, std::optional<std::string>>> held;
  const LevelDBOffer offer = [&](uint64_t sequence, std::optional<std::string> value) {
    // A deletion is held like a value, so that it outranks older values. On equal sequence numbers
    // the first offer stays.
    if (!held || sequence > held->first) held.emplace(sequence, std::move(value));
  };
  for (const std::string& name : databaseFiles(directory)) {
    const auto bytes = readStoredFile(directory / name);
    if (bytes.state != StoredFile::State::read) continue;
    if (name.ends_with(".log")) levelDBLogEntries(bytes.text, key, offer);
    else levelDBTableEntries(bytes.text, key, offer);
  }
  return held ? held->second : std::nullopt;
}

std::string levelDBStamp(const std::filesystem::path& directory) {
  std::vector<std::string> names = databaseFiles(directory);
  // Directory order is not fixed; without sorting, an unchanged folder could give different
  // stamps.
  std::sort(names.begin(), names.end());
  std::string stamp;
  for (const std::string& name : names) {
    struct stat info {};
    // These stand in when stat fails, for instance because the file vanished after the listing;
    // its name still takes part in the stamp.
    std::string size = "0", time = "0.0";
    if (::stat((directory / name).c_str(), &info) == 0) {
      size = std::to_string(info.st_size);
      char text[64];
      const double seconds =
          static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9 - kSince1970To2001;
      time.assign(text, std::to_chars(text, text + sizeof text, seconds).ptr);
    }
    stamp += (stamp.empty() ? "" : "|") + name + ":" + size + ":" + time;
  }
  return stamp;
}

}  // namespace nimbar
