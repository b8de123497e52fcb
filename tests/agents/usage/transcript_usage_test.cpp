/*
 * Checks the token sums taken from transcripts, which hold one JSON value per line. Lines sharing
 * a message id count once, with the counters of the last one, while lines without an id add up.
 * `plainUsage` applies these rules slowly with a full parse and serves as the reference for the
 * fast reader. Hand-written cases fix the rules first, then generated lines compare the two
 * readers, and the last tests vary where lines start and how large the files are.
 */
#include "agents/usage/transcript_usage.h"

#include "core/json/json_read.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace nimbar;

namespace {

// The plain reading of one line: a full parse and the rules of the sum.
AgentTokenUsage plainUsage(std::string_view text) {
  AgentTokenUsage sum;
  std::map<std::string, AgentTokenUsage> byId;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline. Its end is then the end of the text, and `start` moves
    // past it, which ends the loop.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // These skips are part of the rules, not a shortcut: a line at the limit counts nothing even
    // if it is valid, and the key must appear literally as "usage", so an escaped spelling does
    // not count.
    if (line.empty() || line.size() >= agentTranscriptLineLimit || line.find("\"usage\"") == std::string_view::npos)
      continue;
    const auto root = parseJson(line);
    if (!root || !root->is_object()) continue;
    const auto* message = jsonMember(*root, "message");
    if (!message || !message->is_object()) continue;
    const auto* usage = jsonMember(*message, "usage");
    if (!usage || !usage->is_object()) continue;
    const auto count = [&](const char* key) {
      const auto* v = jsonMember(*usage, key);
      // A missing counter, or one that is not a whole number, counts 0 without spoiling the other
      // counters of its line.
      return v ? jsonInteger(*v).value_or(0) : 0;
    };
    const AgentTokenUsage counters{count("input_tokens"), count("output_tokens"), count("cache_read_input_tokens"),
                                   count("cache_creation_input_tokens")};
    if (const auto id = jsonMemberText(*message, "id"))
      byId[*id] = counters;
    else
      sum += counters;
  }
  // Messages with an id can be added only now, since any later line might still have replaced
  // them.
  for (const auto& [id, c] : byId) sum += c;
  return sum;
}

std::string usageLine(const std::string& id, const std::string& usage) {
  // The usage text goes in as it is, so a case can pass malformed or odd values. An empty id
  // leaves the key out altogether.
  return R"({"type":"assistant","message":{)" + (id.empty() ? "" : "\"id\":\"" + id + "\",") + R"("usage":{)" + usage +
         "}}}";
}

}  // namespace

TEST(TranscriptUsage, SmallTranscripts) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    AgentTokenUsage expected;
  };
  // In the fractional case 12.5 and the quoted "4" count 0 while 3.0 counts 3, giving {0, 12, 3,
  // 0}. In the torn case only the first line is valid JSON, so the hundreds in the others must not
  // show up.
  const Case cases[] = {
      {"one message over three lines counts its last line",
       {usageLine("m1", R"("output_tokens":10)"), usageLine("m1", R"("output_tokens":20)"),
        usageLine("m1", R"("output_tokens":35)")},
       {0, 35, 0, 0}},
      {"lines without id add up", {usageLine("", R"("input_tokens":5)"), usageLine("", R"("input_tokens":7)")}, {12, 0, 0, 0}},
      {"usage at the top level counts nothing", {R"({"usage":{"input_tokens":9},"message":{"id":"x"}})"}, {}},
      {"a fractional counter counts 0, a whole one counts",
       {usageLine("a", R"("input_tokens":12.5,"output_tokens":12,"cache_read_input_tokens":3.0,"cache_creation_input_tokens":"4")")},
       {0, 12, 3, 0}},
      {"torn and broken lines are skipped",
       {usageLine("a", R"("input_tokens":1)"), "{\"message\":{\"usage\":{\"input_tokens\":100}", "not json \"usage\"",
        "\xff\xfe{\"message\":{\"usage\":{\"input_tokens\":100}}}"},
       {1, 0, 0, 0}},
      {"all four counters", {usageLine("b", R"("input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4)")},
       {1, 2, 3, 4}},
  };
  test::TempHome home;
  for (const auto& c : cases) {
    std::string text;
    // The second newline puts an empty line after each one, which must be passed over.
    for (const auto& line : c.lines) text += line + "\n\n";
    const auto file = home / "t.jsonl";
    test::writeText(file, text);
    EXPECT_EQ(agentTranscriptUsage(file.string()), c.expected) << c.name;
  }
  // A missing file gives zero counters, not an error.
  EXPECT_EQ(agentTranscriptUsage((home / "missing.jsonl").string()), AgentTokenUsage{});
  EXPECT_EQ(AgentTokenUsage({1, 2, 3, 4}).total(), 10);
  // Counters near the top of the range saturate instead of overflowing.
  const auto huge = usageLine("", R"("input_tokens":9223372036854775807)");
  EXPECT_EQ(agentTranscriptUsageOf(huge + "\n" + huge).input, INT64_MAX);
  // The total saturates too: adding 1 to the largest value stays at the largest value.
  EXPECT_EQ(AgentTokenUsage({INT64_MAX, 1, 0, 0}).total(), INT64_MAX);
}

TEST(TranscriptUsage, LongLinesAreSkipped) {
  const std::string big(agentTranscriptLineLimit, ' ');
  std::string line = usageLine("", R"("input_tokens":5)");
  // Pads with spaces before the closing brace, so the line stays valid JSON and only its length
  // can rule it out: (size - 1) + (limit - size) + 1 is exactly the limit.
  std::string longLine = line.substr(0, line.size() - 1) + big.substr(0, agentTranscriptLineLimit - line.size()) + "}";
  ASSERT_EQ(longLine.size(), agentTranscriptLineLimit);
  EXPECT_EQ(agentTranscriptUsageOf(longLine + "\n" + line), (AgentTokenUsage{5, 0, 0, 0}));
  // Removes one padding space. At one byte under the limit the line counts again, so the sum is 5
  // + 5 = 10.
  longLine.erase(longLine.size() - 2, 1);
  EXPECT_EQ(agentTranscriptUsageOf(longLine + "\n" + line), (AgentTokenUsage{10, 0, 0, 0}));
}

// On generated lines with every shape the fast reader meets (escapes,
// duplicate keys, nesting, numbers of every form, damage), it agrees with a
// full parse of each line.
TEST(TranscriptUsage, FastReaderAgreesWithAFullParse) {
  // The fixed seed gives the same corpus on each run of a build, so a failure can be repeated.
  std::mt19937 random(20261214);
  // 9223372036854775807 is the largest value that fits in 64 signed bits and the next one is just
  // too big. 12.0 and 1e3 are whole numbers in other spellings, and the text, list and object
  // forms are no counters at all.
  const std::vector<std::string> counters = {
      "1", "0", "-3", "12.5", "12.0", "1e3", "9223372036854775807", "9223372036854775808", "18446744073709551616",
      "\"7\"", "true", "null", "[1]", "{\"a\":1}", "-0", "2E-2"};
  const std::vector<std::string> ids = {"\"msg_1\"", "\"msg_2\"", "\"m\\u0073g_1\"", "7", "null", "\"\\ud83d\\ude00\"",
                                        "\"\\ud800\"", "\"caf\xc3\xa9\""};
  // The escaped key spells `input_tokens`, so a reader that compares raw bytes would miss it.
  const std::vector<std::string> keys = {"input_tokens", "output_tokens", "cache_read_input_tokens",
                                         "cache_creation_input_tokens", "inp\\u0075t_tokens", "other"};
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::string corpus;
  for (int i = 0; i < 20000; ++i) {
    std::string usage = "{";
    const int n = static_cast<int>(random() % 5);
    for (int k = 0; k < n; ++k) usage += (k ? "," : "") + ("\"" + pick(keys) + "\":" + pick(counters));
    usage += "}";
    std::string message = "{";
    if (random() % 4) message += "\"id\":" + pick(ids) + ",";
    message += "\"content\":[{\"type\":\"text\",\"text\":\"a \\\"quoted\\\" word\"}],";
    message += "\"usage\":" + (random() % 10 ? usage : std::string("[]"));
    // Repeated keys inside one object: both readers must agree on which usage and which id win.
    if (random() % 8 == 0) message += ",\"usage\":" + usage;
    if (random() % 8 == 0) message += ",\"id\":" + pick(ids);
    message += "}";
    std::string line = "{\"type\":\"assistant\",\"message\":" + message;
    if (random() % 10 == 0) line += ",\"message\":" + (random() % 2 ? message : std::string("\"gone\""));
    // The opening and closing depths are drawn separately, so about four lines in nine are
    // unbalanced and must count nothing. The 600 levels also test deep nesting after the message
    // has already been read.
    line += ",\"deep\":" + std::string(random() % 3 ? 2 : 600, '[') + std::string(random() % 3 ? 2 : 600, ']') + "}";
    // Two thirds of the lines stay as they are. The added spaces and carriage return keep a line
    // valid, while the torn and damaged ones usually break it.
    switch (random() % 12) {
      case 0: line.resize(line.size() / 2); break;           // torn
      case 1: line[random() % line.size()] = '\x01'; break;  // damaged
      case 2: line += " \r"; break;
      case 3: line = "  " + line; break;
      default: break;
    }
    corpus += line + "\n";
  }
  const auto plain = plainUsage(corpus);
  // Two readers that both found nothing would agree as well, so the reference must have counted
  // something.
  EXPECT_NE(plain, AgentTokenUsage{});
  EXPECT_EQ(agentTranscriptUsageOf(corpus), plain);
  // Line by line too, so a disagreement is found where it happens.
  size_t start = 0;
  int checked = 0;
  while (start < corpus.size()) {
    const size_t end = corpus.find('\n', start);
    const std::string line = corpus.substr(start, end - start);
    start = end + 1;
    EXPECT_EQ(agentTranscriptUsageOf(line), plainUsage(line)) << line;
    if (++checked > 20000) break;
  }
}

// The word "usage" is looked for many bytes at a time: a usage line is found
// wherever it starts, and a line near the end of the text or cut off right
// after the word is handled like any other.
TEST(TranscriptUsage, UsageLinesAreFoundAtEveryOffset) {
  const std::string line = usageLine("", R"("input_tokens":1)");
  // Moves the start of the usage line through offsets 1 to 100, so the word falls at many
  // positions within a block read at once.
  for (size_t pad = 0; pad < 100; ++pad) {
    SCOPED_TRACE(pad);
    const std::string before(pad, 'u');
    EXPECT_EQ(agentTranscriptUsageOf(before + "\n" + line).input, 1);
    EXPECT_EQ(agentTranscriptUsageOf(before + "\n" + line + "\n" + before).input, 1);
    // Here the text ends right on the word, with no newline after it. A search in large steps must
    // neither miss the end nor count this broken line.
    EXPECT_EQ(agentTranscriptUsageOf(before + "\n" + line + "\n" + before + "\"usage\"").input, 1);
    EXPECT_EQ(agentTranscriptUsageOf(before + "\"usage\"\n" + line).input, 1);
  }
}

// Files read one after another on one thread each count only their own
// lines: a large file of nothing but usage lines first, then smaller ones.
TEST(TranscriptUsage, EachFileCountsOnlyItself) {
  test::TempHome home;
  const std::string usage = usageLine("", R"("output_tokens":1)") + "\n";
  const std::string filler = R"({"type":"user","message":{"content":")" + std::string(4000, 'x') + "\"}}\n";
  // The order matters: anything left over from the 60,000 usage lines would show up in the file
  // with one line or in the empty one. The last file is over 12 MB, with its four usage lines at
  // the very end.
  const struct {
    size_t fillers;
    int64_t lines;
  } files[] = {{0, 60000}, {10, 1}, {0, 0}, {600, 2}, {3000, 4}};
  for (const auto& f : files) {
    std::string text;
    for (size_t i = 0; i < f.fillers; ++i) text += filler;
    for (int64_t i = 0; i < f.lines; ++i) text += usage;
    test::writeText(home / "t.jsonl", text);
    // The usage lines have no id, so each adds its 1 and the sum equals the number of lines.
    EXPECT_EQ(agentTranscriptUsage((home / "t.jsonl").string()).output, f.lines) << f.fillers;
  }
}
