/*
 * Checks ZstdStream, a decoder that is fed compressed bytes piece by piece and returns the text
 * each piece yields. Decoder state carries over between feeds, so each test or block that needs a
 * clean start makes its own stream. Compressed fixtures are compared with their plain text, first
 * under different ways of cutting the input, then with damaged input and two threads. The last
 * test follows the handle through move, clone and adoption.
 */
#include "core/corecall/core_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

using nimbar::CoreError;
using nimbar::ZstdStream;
using nimbar::test::readText;

namespace {

// Read from the build tree, so the fixtures must be there before these tests run.
std::filesystem::path fixtures() {
  return std::filesystem::path(NIMBAR_BINARY_DIR) / "tests/core/component/fixtures";
}

// The chunk must be above zero or the loop never advances. The last piece may be shorter: 10 bytes
// in chunks of 7 are fed as 7 and 3.
std::string feedInChunks(const std::string& data, size_t chunk) {
  ZstdStream stream;
  std::string out;
  for (size_t i = 0; i < data.size(); i += chunk) out += stream.feed(std::string_view(data).substr(i, chunk));
  return out;
}

}  // namespace

TEST(ZstdStream, DecodesFramesFedInAnyChunks) {
  const std::string first = readText(fixtures() / "first.txt");
  const std::string second = readText(fixtures() / "second.txt");
  const std::string one = readText(fixtures() / "one.zst");
  const std::string two = readText(fixtures() / "two.zst");
  // With empty data the helper feeds nothing and returns "", which would match an empty first.txt
  // without decoding a byte.
  ASSERT_FALSE(one.empty());

  EXPECT_EQ(feedInChunks(one, one.size()), first);
  // The second frame must decode without a reset after the first one ends.
  EXPECT_EQ(feedInChunks(two, two.size()), first + second);
  for (size_t chunk : {1, 3, 7, 64}) EXPECT_EQ(feedInChunks(two, chunk), first + second) << chunk;

  // Every split point of the two-frame stream gives the same bytes.
  for (size_t split = 0; split <= two.size(); ++split) {
    // A new decoder for each split; at the first and last split one of the two feeds is empty.
    ZstdStream stream;
    std::string out = stream.feed(std::string_view(two).substr(0, split));
    out += stream.feed(std::string_view(two).substr(split));
    ASSERT_EQ(out, first + second) << "split at " << split;
  }
}

TEST(ZstdStream, OneChunkYieldsEverythingItDecodes) {
  const std::string large = readText(fixtures() / "large.txt");
  const std::string packed = readText(fixtures() / "large.zst");
  // More than 2621440 bytes must come back from a single feed, as no later call collects
  // leftovers.
  ASSERT_GT(large.size(), 20u * 131072u);
  ZstdStream stream;
  EXPECT_EQ(stream.feed(packed), large);
}

TEST(ZstdStream, EmptyTruncatedAndGarbageInput) {
  const std::string first = readText(fixtures() / "first.txt");
  const std::string one = readText(fixtures() / "one.zst");
  {
    ZstdStream stream;
    EXPECT_EQ(stream.feed(""), "");
  }
  {
    // A truncated tail stays inside the decoder without an error.
    ZstdStream stream;
    std::string out;
    EXPECT_NO_THROW(out = stream.feed(std::string_view(one).substr(0, one.size() - 3)));
    EXPECT_LE(out.size(), first.size());
    // How much comes out before the cut is left open, so any prefix of the text passes, even an
    // empty one.
    EXPECT_EQ(out, first.substr(0, out.size()));
  }
  {
    ZstdStream stream;
    try {
      stream.feed("this is not zstd data at all");
      FAIL() << "no error";
    } catch (const CoreError& e) {
      EXPECT_EQ(e.detail(), "Invalid zstd data");
    }
  }
}

TEST(ZstdStream, TwoThreadsFeedingOneStreamTakeTurns) {
  // Each chunk is one whole frame, so whatever order the lock gives the two
  // threads, every feed must return exactly that frame's text.
  const std::string one = readText(fixtures() / "one.zst");
  const std::string first = readText(fixtures() / "first.txt");
  ZstdStream stream;
  // Each thread writes only its own slot, and the slots are read after both joins, so the counters
  // need no lock.
  int good[2] = {0, 0};
  auto feeder = [&](int slot) {
    for (int i = 0; i < 200; ++i) good[slot] += stream.feed(one) == first ? 1 : 0;
  };
  std::thread a(feeder, 0), b(feeder, 1);
  a.join();
  b.join();
  EXPECT_EQ(good[0], 200);
  EXPECT_EQ(good[1], 200);
}

TEST(ZstdStream, HandlesAreGivenBack) {
  ZstdStream empty = ZstdStream::noHandle();
  EXPECT_EQ(empty.handle(), 0u);
  ZstdStream stream;
  EXPECT_NE(stream.handle(), 0u);
  ZstdStream moved = std::move(stream);
  // Reading the moved-from stream is deliberate: its handle must be 0 so that just one holder
  // gives the reference back.
  EXPECT_EQ(stream.handle(), 0u);
  EXPECT_NE(moved.handle(), 0u);
  // A reference adopted as it is, given back when the holder goes.
  const uint64_t reference = moved.cloneHandle();
  ZstdStream adopted = ZstdStream::unsafeFromHandle(reference);
  EXPECT_EQ(adopted.handle(), reference);
}
