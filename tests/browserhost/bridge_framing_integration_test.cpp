// The host's standard input: frame lengths, cut input and malformed frames.

#include "bridge_harness.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar::test;

namespace {

json chat(const std::string& session, const std::string& state = "started") {
  return json{{"type", "chat"}, {"state", state}, {"session", session}};
}

// A chat message of exactly `size` bytes of JSON.
std::string chatOfSize(const std::string& session, size_t size) {
  std::string body = chat(session).dump();
  body.pop_back();  // "}"
  body += ",\"pad\":\"\"}";
  body.insert(body.size() - 2, size - body.size(), 'x');
  return body;
}

struct Ending {
  const char* name;
  std::string bytes;  // what the input holds before it closes
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class FrameEnding : public testing::TestWithParam<Ending> {};

// The largest frame is read whole; then a length of 0, a length one over the
// limit or input that ends inside a frame ends the host cleanly: each live
// chat reported ended once, both files removed, exit status 0, nothing on
// standard output.
TEST_P(FrameEnding, EndsCleanlyAfterTheLargestFrame) {
  TempHome home;
  FakeAgentApp app(home.path());
  BridgeProcess host(home.path());

  const std::string largest = chatOfSize("big", 1'048'575);
  ASSERT_EQ(largest.size(), 1'048'575u);
  host.writeFrame(largest);
  ASSERT_EQ(app.waitFor(1).size(), 1u);
  EXPECT_EQ(app.received()[0]["payload"]["session_id"], "web:big");
  EXPECT_EQ(app.received()[0]["payload"]["hook_event_name"], "UserPromptSubmit");
  ASSERT_TRUE(std::filesystem::exists(host.socketPath()));

  host.writeRaw(GetParam().bytes);  // the host may stop reading part-way
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  const auto& all = app.drain();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["payload"]["session_id"], "web:big");
  EXPECT_EQ(all[1]["payload"]["hook_event_name"], "SessionEnd");
  EXPECT_FALSE(std::filesystem::exists(host.socketPath()));
  EXPECT_FALSE(std::filesystem::exists(host.infoPath()));
  EXPECT_EQ(host.restOfOutput(), "");
}

std::string lengthOnly(uint32_t length) {
  return std::string(reinterpret_cast<const char*>(&length), sizeof length);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, FrameEnding,
    // A frame follows the bad lengths: a host that read on would relay it.
    testing::Values(Ending{"ZeroLength", lengthOnly(0) + BridgeProcess::frame(chat("next").dump())},
                    Ending{"OverLimit", lengthOnly(1'048'576) + chatOfSize("next", 1'048'576)},
                    Ending{"BodyCutShort", lengthOnly(100) + "{\"type\":\"chat\""},
                    Ending{"LengthCutShort", std::string("\x10\x00", 2)},
                    Ending{"EndOfInput", ""}),
    [](const auto& test) { return std::string(test.param.name); });

// Frames that are not JSON objects with a known text "type" are skipped and
// the next frame is read.
TEST(BridgeFraming, MalformedFramesAreSkipped) {
  TempHome home;
  FakeAgentApp app(home.path());
  BridgeProcess host(home.path());

  for (const std::string body :
       {"not json", "[1,2,3]", "\"chat\"", "{\"type\":5}", "{\"state\":\"started\",\"session\":\"x\"}",
        "{\"type\":\"unknown\"}", "{\"type\":\"focus_result\"}", "{\"type\":\"focus_result\",\"id\":\"1\"}",
        "{\"type\":\"chat\",\"session\":\"x\"}", "{\"type\":\"chat\",\"state\":\"Started\",\"session\":\"x\"}"}) {
    host.writeFrame(body);
  }
  host.writeFrame(chat("after"));
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  const auto& all = app.drain();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["payload"]["session_id"], "web:after");
  EXPECT_EQ(all[0]["payload"]["hook_event_name"], "UserPromptSubmit");
  EXPECT_EQ(all[1]["payload"]["hook_event_name"], "SessionEnd");
  EXPECT_EQ(host.restOfOutput(), "");
}

// A frame nested far deeper than any message (100,000 levels, well under
// the size limit) is dropped without harm: the next frame is delivered and
// the host ends cleanly, leaving no socket or info file.
TEST(BridgeFraming, DeeplyNestedFrameIsDropped) {
  TempHome home;
  FakeAgentApp app(home.path());
  BridgeProcess host(home.path());
  const std::string deep = R"({"type":"chat","state":"started","session":"s1","x":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  ASSERT_TRUE(host.writeFrame(deep));
  host.writeFrame(chat("after"));
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  const auto& all = app.drain();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["payload"]["session_id"], "web:after");
  EXPECT_FALSE(std::filesystem::exists(host.socketPath()));
  EXPECT_FALSE(std::filesystem::exists(host.infoPath()));
}

}  // namespace
