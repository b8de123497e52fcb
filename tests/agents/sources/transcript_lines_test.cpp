/*
 * Single transcript lines and the small JSON pieces inside them are checked here without any
 * files. Image data is blanked in the raw text before parsing, which lets a large line through
 * while size limits still hold. The remaining tests pin how questions, user messages and next
 * steps are read from loosely shaped records, where blank or incomplete entries are dropped and
 * the rest is kept.
 */
#include "agents/sources/transcript_lines.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

namespace {

// The size is the whole line in bytes, head and tail included. It must be at least their sum, or
// the unsigned subtraction wraps round.
std::string padded(const std::string& head, size_t size, const std::string& tail) {
  return head + std::string(size - head.size() - tail.size(), 'A') + tail;
}

}  // namespace

TEST(TranscriptLines, StripInlineImages) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"({"data":"QUJD","x":1})", R"({"data":"","x":1})"},
      {R"({"image_url":"data:image/png;base64,QUJD"})", R"({"image_url":""})"},
      {R"({"image_url":"https://a/b.png"})", R"({"image_url":"https://a/b.png"})"},
      // An escaped quote does not end the value; an even run of backslashes does.
      {R"({"data":"a\"b","y":2})", R"({"data":"","y":2})"},
      {R"({"data":"a\\","y":2})", R"({"data":"","y":2})"},
      {R"({"data":"unterminated)", R"({"data":")"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentStripInlineImages(c.in), c.out) << c.in;
}

TEST(TranscriptLines, LineSizeLimits) {
  // At 300,000 bytes the line is thinned: the data value becomes empty, while the type key after
  // it keeps the line valid JSON.
  const auto big = padded(R"({"data":")", 300'000, R"(","type":"user"})");
  const auto parsed = agentTranscriptJSON(big);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["data"], "");
  // Below the thinning threshold the data stays.
  const auto medium = padded(R"({"data":")", 200'000, R"("})");
  // The head takes 9 bytes and the tail 2, which leaves 199,989 for the value.
  EXPECT_EQ((*agentTranscriptJSON(medium))["data"].get<std::string>().size(), 200'000u - 11);
  // The key is not an image field, so thinning cannot shorten this line and the size limit alone
  // decides: 999,999 bytes pass and 1,000,000 do not.
  const auto limit = padded(R"({"t":")", 999'999, R"("})");
  EXPECT_TRUE(agentTranscriptJSON(limit));
  EXPECT_FALSE(agentTranscriptJSON(padded(R"({"t":")", 1'000'000, R"("})")));
  // Valid JSON is not enough; the line must hold an object.
  EXPECT_FALSE(agentTranscriptJSON("[1,2]"));
  EXPECT_FALSE(agentTranscriptJSON("{broken"));
}

TEST(TranscriptLines, CodexQuestion) {
  // The arguments are JSON packed in a string. The first entry's question is blanks, which drops
  // it despite its title; an empty question falls back to the title, and the third entry has only
  // a header to use.
  const json call = {
      {"type", "function_call"},
      {"name", "request_user_input"},
      {"call_id", "c1"},
      {"arguments", json{{"questions",
                          json::array({{{"question", "  "}, {"title", "skipped"}},
                                       {{"question", ""}, {"title", " Pick one "}, {"options", json::array({"a", {{"label", "b"}, {"description", "bee"}}, {{"x", 1}}})}, {"multi_select", true}},
                                       {{"header", "Next?"}}})}}
                         .dump()},
  };
  const auto q = agentCodexQuestion(call);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->id, "c1");
  EXPECT_EQ(q->text, "Pick one\nNext?");
  ASSERT_EQ(q->items.size(), 2u);
  // A bare string option gets an empty description, and the option without a label is dropped.
  EXPECT_EQ(q->items[0].options, (std::vector<AgentCodexQuestionOption>{{"a", ""}, {"b", "bee"}}));
  EXPECT_TRUE(q->items[0].multi);
  json bad = call;
  bad["arguments"] = "not json";
  EXPECT_FALSE(agentCodexQuestion(bad));
  bad = call;
  bad["name"] = "shell";
  EXPECT_FALSE(agentCodexQuestion(bad));
}

TEST(TranscriptLines, CodexUserText) {
  const json legacy = {{"type", "user_message"}, {"message", "hi"}};
  const json modern = {{"type", "item_completed"},
                       {"item", {{"type", "UserMessage"}, {"content", json::array({{{"text", "a"}}, {{"x", 1}}, {{"text", "b"}}})}}}};
  // Without a stated form both shapes are accepted; false takes only the legacy one and true
  // refuses it.
  EXPECT_EQ(agentCodexUserText(legacy, std::nullopt), "hi");
  EXPECT_EQ(agentCodexUserText(legacy, false), "hi");
  EXPECT_FALSE(agentCodexUserText(legacy, true));
  EXPECT_EQ(agentCodexUserText(modern, std::nullopt), "a\nb");
  EXPECT_FALSE(agentCodexUserText(modern, false));
  // A missing message gives an empty text, not an absent result.
  EXPECT_EQ(agentCodexUserText({{"type", "user_message"}}, std::nullopt), "");
}

TEST(TranscriptLines, NextStep) {
  EXPECT_TRUE(agentTranscriptNextStepTool("mcp__x__ccd_turn__wrap_up"));
  // The tool name may carry any prefix but must end in the known suffix.
  EXPECT_FALSE(agentTranscriptNextStepTool("ccd_turn__wrap_up_later"));
  const json input = {{"recap", "  did it \n"}, {"ask", "Go\non?"},
                      {"actions", json::array({{{"label", "  "}}, {{"label", "Ship"}}, {{"x", 1}}}).dump()}};
  // Ends are trimmed, the line feed inside the question becomes a space, and the actions, given as
  // JSON text, lose their blank and unlabelled entries.
  EXPECT_EQ(agentNextStep(&input), (AgentNextStep{"did it", "Go on?", {"Ship"}}));
  const json onlyAsk = {{"ask", "Why?"}};
  EXPECT_EQ(agentNextStep(&onlyAsk), (AgentNextStep{"", "Why?", {}}));
  EXPECT_EQ(agentNextStep(nullptr), AgentNextStep{});
}
