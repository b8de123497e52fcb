/*
 * Takes the JSON projection and the zstd stream through success, declared errors and internal
 * errors. The first test gives its streams separate scopes, so they are destroyed at different
 * stages: after a move, after bad input, unfed, and in the middle of input. The second makes a
 * step throw through a static hook and checks that the stream still refuses work once the hook is
 * gone, while a new one decodes.
 */
#include "core/corecall/core_call.h"
#include "zstd_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string fixture(const char* name) {
  std::ifstream in(std::string(NIMBAR_BINARY_DIR) + "/tests/core/component/fixtures/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// Every path through the layer, good and bad, under the leak checker: the
// process fails at exit if any buffer or stream was not given back.
TEST(CoreComponentBalance, EveryBufferAndHandleIsGivenBackOnce) {
  EXPECT_NO_THROW(nimbar::projectNimbarJson(R"({"nowMs":0,"remainingMs":5,"durationMs":5,"status":"idle"})"));
  EXPECT_THROW(nimbar::projectNimbarJson(R"({"nowMs":0})"), nimbar::CoreError);
  // The byte 0xff cannot occur in UTF-8, and the failure is an internal error, not a CoreError.
  EXPECT_THROW(nimbar::projectNimbarJson("\xff"), nimbar::CoreInternalError);
  EXPECT_THROW(nimbar::projectNimbarJson(std::string(70000, ' ')), nimbar::CoreError);

  const std::string two = fixture("two.zst");
  {
    nimbar::ZstdStream stream;
    EXPECT_FALSE(stream.feed(two).empty());
    EXPECT_EQ(stream.feed(""), "");
    // Both objects are destroyed at the end of the scope, but the handle may be released only
    // once.
    nimbar::ZstdStream moved = std::move(stream);
    EXPECT_FALSE(moved.feed(two).empty());
  }
  {
    nimbar::ZstdStream stream;
    EXPECT_THROW(stream.feed("garbage, not zstd"), nimbar::CoreError);
  }
  {
    nimbar::ZstdStream never;  // released without ever being fed
    nimbar::ZstdStream none = nimbar::ZstdStream::noHandle();
  }
  {
    nimbar::ZstdStream stream;
    EXPECT_NO_THROW(stream.feed(fixture("large.zst")));
    const std::string one = fixture("one.zst");
    EXPECT_NO_THROW(stream.feed(std::string_view(one).substr(0, one.size() / 2)));  // truncated tail
  }
}

TEST(CoreComponentBalance, AnAbortedFeedLeavesTheStreamUnusable) {
  const std::string one = fixture("one.zst");
  nimbar::ZstdStream stream;
  zarn_core::ZstdStream::setStepHook([] { throw std::runtime_error("step failed"); });
  try {
    stream.feed(one);
    FAIL() << "no error";
  } catch (const nimbar::CoreInternalError& e) {
    EXPECT_EQ(e.kind(), nimbar::CoreInternalError::Case::corePanic);
    EXPECT_EQ(e.message(), "step failed");
  }
  // With the hook cleared, the next failure has to come from the state the stream was left in.
  zarn_core::ZstdStream::setStepHook(nullptr);
  try {
    stream.feed(one);
    FAIL() << "no error";
  } catch (const nimbar::CoreError& e) {
    EXPECT_EQ(e.detail(), "zstd decoder is unusable");
  }
  nimbar::ZstdStream fresh;  // other streams are unaffected
  EXPECT_FALSE(fresh.feed(one).empty());
}
