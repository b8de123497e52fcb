#include "agents/hub/envelope_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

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

// The first bytes of an envelope tell its mode as soon as they hold it
// whole; until then, or when escapes leave it in doubt, they tell nothing.
TEST(EnvelopeMode, FirstBytesTellTheModeOnceTheyHoldIt) {
  const std::optional<std::string> unsure;
  struct Case {
    const char* bytes;
    std::optional<std::string> mode;
  } cases[] = {
      {R"({"mode":"send","payload":{"prompt":"xx)", "send"},
      {R"({"v":2,"source":"claude","mode":"guard","host":")", "guard"},
      {R"({"payload":{"mode":"send"},"mode":"wait")", "wait"},  // only the top level counts
      {R"({"mode":null,"pay)", ""},
      {R"({"v":2,"source":"claude","mo)", unsure},
      {R"({"mode":"gua)", unsure},
      {R"({"payload":{"p":"xx)", unsure},
      {R"({"mo\u0064e":"send","mode":"guard")", unsure},
      {R"({"mode":"gu\u0061rd","p)", unsure},
      {"", unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(agentEnvelopeLeadingMode(c.bytes), c.mode);
    AgentEnvelopeBuffer buffer;
    EXPECT_FALSE(buffer.append(c.bytes));
    EXPECT_EQ(buffer.leadingMode(), c.mode);
  }
}

// The first bytes tell the source the same way, wherever it stands among
// the keys before the payload.
TEST(EnvelopeMode, FirstBytesTellTheSourceOnceTheyHoldIt) {
  const std::optional<std::string> unsure;
  struct Case {
    const char* bytes;
    std::optional<std::string> source;
  } cases[] = {
      {R"({"v":2,"source":"droid","mode":"gate","payload":{"p":"xx)", "droid"},
      {R"({"mode":"gate","source":"grok","payload":{"p":"xx)", "grok"},
      {R"({"source":7,"mode":"gate")", ""},
      {R"({"mode":"gate","payload":{"source":"droid","p":"xx)", unsure},  // only the top level counts
      {R"({"mode":"gate","sour)", unsure},
      {R"({"sourc\u0065":"droid","mode":"gate")", unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(agentEnvelopeLeadingSource(c.bytes), c.source);
    AgentEnvelopeBuffer buffer;
    EXPECT_FALSE(buffer.append(c.bytes));
    EXPECT_EQ(buffer.leadingSource(), c.source);
  }
}

// A buffer tells the mode its first bytes name however many bytes came
// with them at once; first bytes that name none never name one later.
TEST(EnvelopeMode, ALargeFirstPieceStillTellsItsMode) {
  const std::string tail(2 * AgentEnvelopeBuffer::kUnparsedLimit, 'x');
  AgentEnvelopeBuffer named;
  EXPECT_FALSE(named.append(R"({"mode":"guard","payload":{"p":")" + tail));
  EXPECT_EQ(named.leadingMode(), "guard");
  AgentEnvelopeBuffer unnamed;
  EXPECT_FALSE(unnamed.append(R"({"payload":{"p":")" + tail));
  EXPECT_FALSE(unnamed.append(R"("},"mode":"guard")"));
  EXPECT_EQ(unnamed.leadingMode(), std::nullopt);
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
}

// An object that closed without parsing, a stray closing brace or anything
// after the object can never become an envelope: the buffer refuses it at
// once, lets its bytes go, and takes nothing more (a sender adding "{}"
// after a broken object never has the whole buffer parsed again).
TEST(EnvelopeBuffer, RefusesWhatCanNeverParseAndHoldsNothingOfIt) {
  const auto keepsSend = [](std::string_view mode) { return mode == "send"; };
  const std::string large(AgentEnvelopeBuffer::kUnparsedLimit, 'x');
  struct Case {
    std::vector<std::string> pieces;
  } cases[] = {
      {{R"({"mode":"wait","a":tru})"}},
      {{R"({"mode":"send","a":")" + large, R"(" x})"}},  // broken only at its end
      {{R"({"mode":"send"} {})"}},                        // a second object after the first
      {{R"({"a":"b"}{)"}},
      {{R"(})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces.front().substr(0, 40));
    AgentEnvelopeBuffer buffer(keepsSend);
    for (const auto& piece : c.pieces) EXPECT_FALSE(buffer.append(piece));
    EXPECT_TRUE(buffer.refused());
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_FALSE(buffer.append("{}"));
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_FALSE(buffer.finish());
  }
}

// A "send" envelope larger than the unparsed limit comes out parsed, so
// that a large event is never parsed by whoever takes the bytes.
TEST(EnvelopeBuffer, ParsesALargeEnvelopeEvenOfAKeptMode) {
  const auto keepsSend = [](std::string_view mode) { return mode == "send"; };
  const std::string large =
      R"({"mode":"send","payload":{"p":")" + std::string(AgentEnvelopeBuffer::kUnparsedLimit, 'x') + R"("}})";
  for (size_t split : {large.size(), size_t(1000)}) {
    AgentEnvelopeBuffer buffer(keepsSend);
    auto read = buffer.append(std::string_view(large).substr(0, split));
    if (split < large.size()) read = buffer.append(std::string_view(large).substr(split));
    ASSERT_TRUE(read);
    ASSERT_TRUE(std::holds_alternative<json>(*read));
    EXPECT_EQ(std::get<json>(*read)["payload"]["p"].get_ref<const std::string&>().size(),
              AgentEnvelopeBuffer::kUnparsedLimit);
  }
}

}  // namespace
