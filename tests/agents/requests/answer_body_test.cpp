/*
 * Checks the exact text sent back to an agent when a request is answered. A table runs
 * agentDecision over many sources with allow or deny, rewritten input, permission updates and a
 * note, and compares whole lines, so key order and escaping count too. The other tests take the
 * writer, agentAnswerText, and the merging of question answers, agentAnswerInput, by themselves.
 */
#include "agents/requests/answer_body.h"
#include "agents/requests/answer_text.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;

namespace {

// One update in an array. Its keys are written unsorted here and come out as destination, mode,
// type in the expected line.
const json kPermissions = json::array({{{"type", "setMode"}, {"mode", "acceptEdits"}, {"destination", "session"}}});

TEST(AnswerBody, WritesTheAnswerLineOfEverySourceGroup) {
  // For the optional fields {} means not given, which differs from given but empty. An empty input
  // object is still written as "updatedInput":{}, while an empty permissions array and an empty
  // note leave their keys out. A deny without a note also varies: copilot and devin then send no
  // reason, whereas droid, antigravity and pi send the "Denied from Zarn Nimbar" text.
  struct Case {
    const char* name;
    bool allow;
    const char* source;
    std::optional<json> input;
    std::optional<json> permissions;
    std::optional<std::string> message;
    const char* line;
  } cases[] = {
      {"claude allow", true, "claude", {}, {}, {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {"claude plan with edits", true, "claude", json{{"plan", "a/b"}}, kPermissions, {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"a\/b"},)"
       R"("updatedPermissions":[{"destination":"session","mode":"acceptEdits","type":"setMode"}]},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"claude empty input and permissions", true, "claude", json::object(), json::array(), {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{}},"hookEventName":"PermissionRequest"}})"},
      {"claude deny with empty note", false, "claude", {}, {}, std::string(),
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny"},"hookEventName":"PermissionRequest"}})"},
      {"codex deny", false, "codex", {}, {}, std::string("No"),
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"No"},"hookEventName":"PermissionRequest"}})"},
      {"codex allow drops rewrites", true, "codex", json{{"x", 1}}, kPermissions, {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
      {"gemini deny in Chinese", false, "gemini", {}, {}, std::string("不行"),
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"不行"},"hookEventName":"PermissionRequest"}})"},
      {"copilot allow", true, "copilot", json{{"x", 1}}, {}, {}, R"({"behavior":"allow"})"},
      {"copilot deny", false, "copilot", {}, {}, {}, R"({"behavior":"deny"})"},
      {"copilot deny with note", false, "copilot", {}, {}, std::string("No"), R"({"behavior":"deny","message":"No"})"},
      {"devin allow", true, "devin", {}, {}, {}, R"({"decision":"approve"})"},
      {"devin deny", false, "devin", {}, {}, {}, R"({"decision":"block"})"},
      {"devin deny with note", false, "devin", {}, {}, std::string("why"), R"({"decision":"block","reason":"why"})"},
      {"droid allow", true, "droid", {}, {}, {}, "{}"},
      {"droid deny", false, "droid", {}, {}, {},
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
       R"("permissionDecisionReason":"Denied from Zarn Nimbar"}})"},
      {"trae deny with note", false, "trae", {}, {}, std::string("No"),
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"No"}})"},
      {"grok deny", false, "grok", {}, {}, std::string("No"), R"({"decision":"deny","reason":"No"})"},
      {"antigravity deny", false, "antigravity", {}, {}, {}, R"({"decision":"deny","reason":"Denied from Zarn Nimbar"})"},
      {"pi allow", true, "pi", json{{"x", 1}}, kPermissions, {}, "{}"},
      {"pi deny", false, "pi", {}, {}, {}, R"({"block":true,"reason":"Denied from Zarn Nimbar"})"},
      {"hermes deny with note", false, "hermes", {}, {}, std::string("No"), R"({"block":true,"reason":"No"})"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the expectation below is shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agentDecision(c.allow, c.source, c.input, c.permissions, c.message), c.line);
  }
}

TEST(AnswerBody, WriterSortsKeysAtEveryLevelAndEscapesSlashes) {
  json value = json::parse(R"({"z":{"b":[{"y":1,"x":"a/b"}],"a":true},"m":"é\n","a":2.5})");
  EXPECT_EQ(agentAnswerText(value), R"({"a":2.5,"m":"é\n","z":{"a":true,"b":[{"x":"a\/b","y":1}]}})");
  // The bytes 0xff and 0xfe never occur in UTF-8; the writer then gives no text instead of
  // throwing.
  EXPECT_FALSE(agentAnswerText(json(std::string("\xff\xfe"))));  // not UTF-8
}

TEST(AnswerBody, AnswerInputReplacesOnlyTheAnswers) {
  json input{{"questions", json::array({1})}, {"answers", {{"old", "x"}}}};
  // The old answers object is replaced as a whole, not merged: "old" disappears, while "questions"
  // stays untouched.
  json out = agentAnswerInput(input, {{"Which?", "A"}});
  EXPECT_EQ(out, (json{{"questions", json::array({1})}, {"answers", {{"Which?", "A"}}}}));
}

}  // namespace
