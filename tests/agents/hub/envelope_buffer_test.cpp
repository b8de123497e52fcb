#include "agents/hub/envelope_buffer.h"

#include <gtest/gtest.h>

#include <variant>

using namespace nimbar;
using json = nlohmann::json;

namespace {

TEST(EnvelopeMode, ReadsTheTopLevelModeOrAdmitsDoubt) {
  const std::optional<std::string> unsure;
  struct Case {
    const char* bytes;
    std::optional<std::string> mode;
  } cases[] = {
      {R"({"mode":"send","payload":{"a":1}})", "send"},
      {" \n{ \"v\" : 2 ,\t\"mode\" : \"guard\" }\r\n", "guard"},
      {"{}", ""},
      {R"({"payload":{"mode":"guard"},"list":["mode","wait"]})", ""},  // only the top level counts
      {R"({"note":"\"mode\":\"wait\"","mode":"send"})", "send"},      // nor a key inside a string
      {R"({"n":-1.5e3,"t":true,"z":null,"mode":"gate"})", "gate"},
      {R"({"mode":7})", ""},
      {R"({"mode":{"is":"wait"}})", ""},
      {R"({"p":"a\\\"}{","mode":"wait"})", "wait"},  // escaped quotes in a value
      {R"({"mo\u0064e":"guard"})", unsure},
      {R"({"mode":"gu\u0061rd"})", unsure},
      {R"({"mode":"send","mode":"guard"})", unsure},
      {R"({"mode":"send"}{"mode":"guard"})", unsure},
      {R"({"mode":"send"} x)", unsure},
      {R"([{"mode":"send"}])", unsure},
      {R"({"mode" "send"})", unsure},
      {R"({"mode":"send",})", unsure},
      {R"({"mode":"send")", unsure},
      {R"({mode:"send"})", unsure},
      {"", unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(agentEnvelopeMode(c.bytes), c.mode);
  }
}

// With bytes kept for "send", a buffer hands a send envelope on as exactly
// the bytes it was given and parses every other one, however it is split.
TEST(EnvelopeBuffer, KeepsTheBytesOnlyOfTheModesItIsToldOf) {
  const auto keepsSend = [](std::string_view mode) { return mode == "send"; };
  const std::string send = R"({"mode":"send","payload":{"p":"}{"}})";
  const std::string guard = R"({"mode":"guard","payload":{"p":"}{"}})";
  struct Case {
    std::string bytes;
    size_t split;  // where the second piece starts
    bool keptAsBytes;
  } cases[] = {
      {send, send.size(), true},
      {send, 9, true},
      {guard, guard.size(), false},
      {guard, 9, false},
      {R"({"mode":"send","mode":"guard"})", 30, false},  // in doubt: parsed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes + " split at " + std::to_string(c.split));
    AgentEnvelopeBuffer buffer(keepsSend);
    auto read = buffer.append(std::string_view(c.bytes).substr(0, c.split));
    if (c.split < c.bytes.size()) {
      EXPECT_FALSE(read);
      read = buffer.append(std::string_view(c.bytes).substr(c.split));
    }
    ASSERT_TRUE(read);
    if (c.keptAsBytes) {
      ASSERT_TRUE(std::holds_alternative<std::string>(*read));
      EXPECT_EQ(std::get<std::string>(*read), c.bytes);
    } else {
      ASSERT_TRUE(std::holds_alternative<json>(*read));
      EXPECT_EQ(std::get<json>(*read), json::parse(c.bytes));
    }
  }
  // A whole object that does not parse is kept for the end, which refuses it.
  AgentEnvelopeBuffer broken(keepsSend);
  EXPECT_FALSE(broken.append(R"({"mode":"wait","a":tru})"));
  EXPECT_EQ(broken.size(), 23u);
  EXPECT_FALSE(broken.finish());
}

}  // namespace
