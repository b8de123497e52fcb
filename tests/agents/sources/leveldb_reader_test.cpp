/*
 * Checks the code that finds a key's latest value in a LevelDB folder by parsing the log and table
 * files itself. The helpers build such files from bytes up: le and varint make numbers, putEntry
 * and batch form a write, record frames it for a log, and table wraps entries in blocks with an
 * index. The first test compares with files the real library wrote; the others mostly feed
 * hand-made bytes to reach torn, split and oversized input. Checksums in the built files stay
 * zero, so these tests count on a reader that accepts them.
 */
#include "agents/sources/leveldb_reader.h"

#include "temp_home.h"

#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <snappy.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace nimbar;
using nimbar::test::TempHome;
using nimbar::test::writeText;

namespace {

// The returned pointer owns the database: while it lives LevelDB holds the folder's lock, and
// destroying it closes the database. A failed open counts as a test failure and gives a null
// pointer.
std::unique_ptr<leveldb::DB> openDatabase(const std::filesystem::path& folder) {
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* db = nullptr;
  EXPECT_TRUE(leveldb::DB::Open(options, folder.string(), &db).ok());
  return std::unique_ptr<leveldb::DB>(db);
}

std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

// Seven bits a byte, lowest group first, with the top bit set on all but the last byte: 300 gives
// AC 02.
std::string varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

std::string putEntry(const std::string& key, const std::string& value, char tag = 1) {
  std::string out(1, tag);
  out += varint(key.size()) + key;
  if (tag == 1) out += varint(value.size()) + value;
  return out;
}

std::string batch(uint64_t sequence, uint32_t count, const std::string& entries) {
  return le(sequence, 8) + le(count, 4) + entries;
}

// The 7-byte header is four zero checksum bytes, a two-byte length and the type. Types 1 to 4 are
// full, first, middle and last; splitting a payload is up to the caller.
std::string record(const std::string& payload, char type = 1) {
  return std::string(4, '\0') + le(payload.size(), 2) + std::string(1, type) + payload;
}

// The callback from offer() points back at this object, so the object must stay in place while a
// reader runs. Offers pile up in list until a test clears it.
struct Offers {
  std::vector<std::pair<uint64_t, std::optional<std::string>>> list;
  LevelDBOffer offer() {
    return [this](uint64_t s, std::optional<std::string> v) { list.emplace_back(s, std::move(v)); };
  }
};

// A table file: one data block and an index, with the given compression.
std::string table(const std::vector<std::pair<std::string, std::string>>& entries, char compression = 0) {
  std::string block;
  for (const auto& [key, value] : entries) block += varint(0) + varint(key.size()) + varint(value.size()) + key + value;
  block += le(0, 4) + le(1, 4);
  std::string stored = compression == 1 ? [&] {
    std::string out;
    snappy::Compress(block.data(), block.size(), &out);
    return out;
  }() : block;
  std::string file = stored + std::string(1, compression) + le(0, 4);
  const std::string handle = varint(0) + varint(stored.size());
  // The handle counts the stored bytes without the 5-byte trailer behind them. The index key is a
  // fixed "k" whatever the entries are, so the reader has to visit the block without relying on
  // that key.
  std::string index = varint(0) + varint(1) + varint(handle.size()) + "k" + handle + le(0, 4) + le(1, 4);
  const size_t indexAt = file.size();
  file += index + std::string(1, '\0') + le(0, 4);
  std::string footer = varint(0) + varint(0) + varint(indexAt) + varint(index.size());
  // Pads to the fixed 48 bytes of a footer, which leaves its closing magic number zero.
  footer.resize(48, '\0');
  return file + footer;
}

// The type byte comes before the 7 sequence bytes because both form one little-endian number,
// sequence << 8 | type: sequence 3 with type 1 is 0x301.
std::string internalKey(const std::string& key, uint64_t sequence, char type = 1) {
  return key + std::string(1, type) + le(sequence, 7);
}

}  // namespace

TEST(LevelDBReader, DatabaseWrittenByLevelDB) {
  TempHome home;
  const auto folder = home / "leveldb";
  auto db = openDatabase(folder);
  const std::string big(20'000, 'z');
  db->Put({}, "_https://claude.ai\x00\x01unread", "\x01old" + big);
  db->Put({}, "gone", "soon deleted");
  db->CompactRange(nullptr, nullptr);  // into a Snappy-compressed table
  // Written after the compaction, so this value and the deletion below are in the log while the
  // table still holds the earlier value of "gone". The explicit length carries the key past its
  // zero byte.
  db->Put({}, std::string("_https://claude.ai\x00\x01unread", 25), "\x01new");
  db->Delete({}, "gone");
  bool table = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) table |= entry.path().extension() == ".ldb";
  EXPECT_TRUE(table);
  // Read while the database is open and holds its lock.
  EXPECT_EQ(levelDBLatest(folder, std::string("_https://claude.ai\x00\x01unread", 25)), "\x01new");
  EXPECT_EQ(levelDBLatest(folder, "gone"), std::nullopt);
  db.reset();
  const auto reopened = openDatabase(home / "other");
  reopened->Put({}, "k", big);
  reopened->CompactRange(nullptr, nullptr);
  EXPECT_EQ(levelDBLatest(home / "other", "k"), big);
  EXPECT_EQ(levelDBLatest(home / "absent", "k"), std::nullopt);
  EXPECT_FALSE(levelDBStamp(home / "other").empty());
  EXPECT_EQ(levelDBStamp(home / "absent"), "");
}

TEST(LevelDBReader, NewestSequenceWins) {
  TempHome home;
  writeText(home / "db/000005.ldb", table({{internalKey("key", 10), "from table"}}));
  writeText(home / "db/000006.log", record(batch(12, 1, putEntry("key", "from log"))));
  EXPECT_EQ(levelDBLatest(home / "db", "key"), "from log");
  writeText(home / "db/000007.log", record(batch(13, 1, putEntry("key", "", 0))));
  EXPECT_EQ(levelDBLatest(home / "db", "key"), std::nullopt);
  // A manifest uses the same record framing, so its sequence 99 would win if the reader took it
  // for a log.
  writeText(home / "db/MANIFEST-000001", record(batch(99, 1, putEntry("key", "ignored"))));
  EXPECT_EQ(levelDBLatest(home / "db", "key"), std::nullopt);
}

TEST(LevelDBReader, MalformedLogs) {
  Offers offers;
  // This is 24 bytes: 7 of record header, 12 of batch header and 5 of entry. The cut 12 bytes
  // later leaves the second record its header and 5 of its 17 payload bytes.
  const std::string good = record(batch(1, 1, putEntry("k", "a")));
  // A torn tail: the record declaring more payload than is left is dropped.
  levelDBLogEntries((good + record(batch(2, 1, putEntry("k", "b")))).substr(0, good.size() + 12), "k", offers.offer());
  ASSERT_EQ(offers.list.size(), 1u);
  EXPECT_EQ(offers.list[0].second, "a");
  // A header in the last 6 bytes of a block is skipped to the next block.
  offers.list.clear();
  // The record takes 32,756 bytes, and the 12 zeros after it hold one empty 7-byte header and 5
  // bytes, too few for another. The good record then starts exactly at the next block, at 32,768.
  std::string padded = record(std::string(32'768 - 7 - 7 - 5, 'x'), 9);
  padded += std::string(32'768 - padded.size(), '\0');
  ASSERT_EQ(padded.size(), 32'768u);
  levelDBLogEntries(padded.substr(0, 32'763) + std::string(5, '\0') + good, "k", offers.offer());
  EXPECT_EQ(offers.list.size(), 1u);
  // First + middle without a last contribute nothing; a batch split in three does.
  offers.list.clear();
  // The batch is 20 bytes long, and the cuts at 5 and 10 both fall inside its 12-byte header, so
  // nothing can be parsed until the parts are joined.
  const std::string whole = batch(5, 2, putEntry("k", "x") + putEntry("k", "", 7));
  levelDBLogEntries(record(whole.substr(0, 5), 2) + record(whole.substr(5, 5), 3), "k", offers.offer());
  EXPECT_TRUE(offers.list.empty());
  levelDBLogEntries(record(whole.substr(0, 5), 2) + record(whole.substr(5, 5), 3) + record(whole.substr(10), 4), "k",
                    offers.offer());
  ASSERT_EQ(offers.list.size(), 2u);
  EXPECT_EQ(offers.list[1].first, 6u);
  EXPECT_EQ(offers.list[1].second, std::nullopt);  // tag 7 counts as a deletion
  // A count larger than the entries stops at the batch's end.
  offers.list.clear();
  levelDBBatch(batch(1, 9, putEntry("k", "1") + putEntry("j", "2")), "k", offers.offer());
  EXPECT_EQ(offers.list.size(), 1u);
}

TEST(LevelDBReader, MalformedTables) {
  Offers offers;
  levelDBTableEntries(std::string(47, '\0'), "k", offers.offer());
  // The second key has 8 bytes in all, which the trailer uses up, leaving an empty user key rather
  // than "k".
  const std::string stored = table({{internalKey("k", 3), "v"}, {"k" + std::string(7, '\0'), "short trailer"}});
  levelDBTableEntries(stored, "k", offers.offer());
  ASSERT_EQ(offers.list.size(), 1u);
  EXPECT_EQ(offers.list[0], std::make_pair(uint64_t{3}, std::optional<std::string>("v")));
  levelDBTableEntries(table({{internalKey("k", 4), "v"}}, 1), "k", offers.offer());
  EXPECT_EQ(offers.list.size(), 2u);
  levelDBTableEntries(table({{internalKey("k", 5), "v"}}, 2), "k", offers.offer());
  EXPECT_EQ(offers.list.size(), 2u);
  EXPECT_EQ(levelDBBlock("abc", 0, 3), std::nullopt);  // no compression byte
  EXPECT_EQ(levelDBBlock(std::string("abc\0", 4), 0, 3), "abc");
  size_t at = 0;
  // Ten bytes are refused, while the nine bytes below, with seven set bits each, give the 63-bit
  // value 2^63 - 1.
  EXPECT_EQ(levelDBVarint(std::string(9, '\x80') + "\x01", at), std::nullopt);
  at = 0;
  EXPECT_EQ(levelDBVarint(std::string(8, '\xff') + "\x7f", at), 0x7fffffffffffffffull >> 7 << 7 | 0x7f);
  // Shared prefixes build full keys; a shared length beyond the previous key stops.
  const std::string block = varint(0) + varint(3) + varint(1) + "abc" + "1" + varint(2) + varint(1) + varint(1) +
                            "d" + "2" + varint(9) + varint(0) + varint(0) + le(0, 4) + le(1, 4);
  // The second entry keeps "ab" of "abc" and adds "d". The third claims 9 bytes of a 3-byte key,
  // so reading stops and the first two entries are kept.
  const auto entries = levelDBBlockEntries(block);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].first, "abd");
}

TEST(LevelDBReader, SnappyAgainstTheLibrary) {
  std::mt19937 random(7);
  for (size_t size : {0u, 1u, 60u, 61u, 5000u, 100'000u}) {
    std::string input;
    for (size_t i = 0; i < size; ++i) input.push_back(static_cast<char>("abcab"[random() % 5] + (random() % 50 == 0)));
    std::string compressed;
    snappy::Compress(input.data(), input.size(), &compressed);
    EXPECT_EQ(snappyDecompress(compressed), input) << size;
  }
  // A 61-byte literal takes its length from one extra byte.
  const std::string literal61 = varint(61) + std::string(1, static_cast<char>(60 << 2)) + std::string(1, 60) +
                                std::string(61, 'q');
  EXPECT_EQ(snappyDecompress(literal61), std::string(61, 'q'));
  EXPECT_EQ(snappyDecompress(varint(4) + "\x04" "ab" "\x01\x00"), std::nullopt);          // copy offset 0
  // Tag 04 is a literal of 2 bytes; 01 02 copies 4 bytes from 2 back, and the last two of those
  // are bytes the copy itself has just written.
  EXPECT_EQ(snappyDecompress(varint(6) + "\x04" "ab" "\x01\x02"), "abab" "ab");           // overlapping copy
  EXPECT_EQ(snappyDecompress(varint(3) + "\x04" "ab"), std::nullopt);                     // one byte short
  EXPECT_EQ(snappyDecompress(varint(67'108'865) + "\x00" "a"), std::nullopt);
  EXPECT_EQ(snappyDecompress(varint(0)), "");
  EXPECT_EQ(snappyDecompress(""), std::nullopt);
}

// A bounded mutation pass: every fixture with single bytes changed and cut
// at every length reads without a fault (the sanitizer build catches any
// out-of-bounds access; here the reader must simply come back).
TEST(LevelDBReader, MutatedFixturesReadSafely) {
  std::string compressed;
  const std::string input(3000, 'm');
  snappy::Compress(input.data(), input.size(), &compressed);
  const std::string fixtures[] = {
      record(batch(1, 2, putEntry("k", "a") + putEntry("k", "", 0))),
      table({{internalKey("k", 3), "v"}, {internalKey("kk", 4), "w"}}),
      table({{internalKey("k", 4), std::string(500, 'v')}}, 1),
      compressed,
  };
  const LevelDBOffer ignore = [](uint64_t, std::optional<std::string>) {};
  std::mt19937 random(11);
  int runs = 0;
  for (const auto& fixture : fixtures) {
    for (size_t cut = 0; cut <= 10 * fixture.size() + 9; ++cut) {
      // Every length once as a plain cut, then nine times with bytes changed.
      std::string bytes = fixture.substr(0, cut / 10);
      // The first ten cuts give an empty string, where the modulo would divide by zero.
      for (int flip = 0; cut % 10 != 0 && flip < 4 && !bytes.empty(); ++flip)
        bytes[random() % bytes.size()] = static_cast<char>(random());
      levelDBLogEntries(bytes, "k", ignore);
      levelDBTableEntries(bytes, "k", ignore);
      (void)snappyDecompress(bytes);
      (void)levelDBBlockEntries(bytes);
      ++runs;
    }
  }
  // A fixture of n bytes gives 10 * (n + 1) runs, 280 for the 27-byte log record; the bound
  // catches a loop that hardly ran.
  EXPECT_GT(runs, 3000);
}
