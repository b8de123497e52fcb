/*
 * Checks the reply that agentGuardReply gives to a hook envelope: a JSON text asking for
 * confirmation when a Claude PreToolUse call is dangerous, and no value in the other tabled cases.
 * Most rows alter one base payload in a single respect, so a failing row points at one condition.
 * Replies are compared as whole strings, so key order and escaping count. The language has to be
 * set first, because the reason inside the reply is worded in it.
 */
#include "agents/requests/guard_reply.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;

namespace {

// Fills in claude as the source; a case about another source, or none, edits the envelope
// afterwards.
json guard(json payload) { return {{"mode", "guard"}, {"source", "claude"}, {"payload", std::move(payload)}}; }

json preToolUse(const std::string& tool, json input) {
  return {{"hook_event_name", "PreToolUse"}, {"tool_name", tool}, {"tool_input", std::move(input)}};
}

TEST(GuardReply, AsksOnlyForDangerousClaudePreToolUse) {
  setNimbarEnglish(true);
  const json rm = preToolUse("Bash", {{"command", "rm -rf ~"}});
  // The source sits beside the payload, so it is erased from the envelope and not from the hook
  // data.
  json noSource = guard(rm);
  noSource.erase("source");
  json codex = guard(rm);
  codex["source"] = "codex";
  json post = rm;
  post["hook_event_name"] = "PostToolUse";
  json noInput = rm;
  noInput.erase("tool_input");
  json badInput = rm;
  // The same command as a bare string: it gives no reply, as a command counts only inside an input
  // object.
  badInput["tool_input"] = "rm -rf ~";
  json noTool = rm;
  noTool.erase("tool_name");

  // These are raw strings, so a backslash is a real character of the reply. The sensitive-file row
  // below therefore expects slashes to go out escaped.
  const std::string ask =
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask",)"
      R"("permissionDecisionReason":"Zarn Nimbar: Recursive delete: rm -rf ~"}})";
  struct Case {
    const char* name;
    json envelope;
    bool enabled;
    std::optional<std::string> reply;
  } cases[] = {
      {"dangerous", guard(rm), true, ask},
      {"switched off", guard(rm), false, std::nullopt},
      {"missing source counts as claude", noSource, true, ask},
      {"other source", codex, true, std::nullopt},
      {"other event", guard(post), true, std::nullopt},
      {"harmless", guard(preToolUse("Bash", {{"command", "ls"}})), true, std::nullopt},
      {"no input", guard(noInput), true, std::nullopt},
      {"input not an object", guard(badInput), true, std::nullopt},
      {"no tool name", guard(noTool), true, std::nullopt},
      {"payload not an object", json{{"source", "claude"}, {"payload", "x"}}, true, std::nullopt},
      {"sensitive file", guard(preToolUse("Write", {{"file_path", "/home/a/.ssh/id"}})), true,
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask",)"
       R"("permissionDecisionReason":"Zarn Nimbar: Changes a sensitive file: \/home\/a\/.ssh\/id"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional equals only another empty one, so replying with an empty text would fail
    // the silent cases.
    EXPECT_EQ(agentGuardReply(c.envelope, c.enabled), c.reply);
  }
}

}  // namespace
