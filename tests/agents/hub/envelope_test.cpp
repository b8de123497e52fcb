/*
 * Tests how an event envelope, a JSON object with a source beside its payload, is dropped,
 * normalized or turned into a permission request. agentPreparedEnvelope is fed whole envelopes and
 * gives back either a rewritten one or nothing, which stands for a dropped duplicate or a refused
 * session id. agentAntigravityPayload is called directly on bare payloads, and agentGateEnvelope
 * gives a value only for a call that must be held. Most tests walk a table of cases and name the
 * current one with SCOPED_TRACE.
 */
#include "agents/hub/envelope.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;

namespace {

json env(const std::string& source, json payload) { return {{"source", source}, {"payload", std::move(payload)}}; }

// The presence of a key decides, not its value: a null sessionId still drops a cursor event. The
// same key weighs differently by source, so prompt_id drops a claude event but not a cursor one,
// and a second key can save the event: prompt_id with transcript_path passes, as does
// workspace_roots with cursor_version.
TEST(EnvelopePreparation, DropsDuplicateFiringsByTheKeysTheyCarry) {
  struct Case {
    const char* source;
    json payload;
    bool dropped;
  } cases[] = {
      {"claude", {{"sessionId", "x"}}, true},
      {"claude", {{"hookEventName", "Stop"}}, true},
      {"claude", {{"prompt_id", 1}}, true},
      {"claude", {{"prompt_id", 1}, {"transcript_path", "/t"}}, false},
      {"claude", {{"llm_tool_name", "x"}}, true},
      {"claude", {{"workspace_roots", json::array()}}, true},
      {"claude", {{"workspace_roots", json::array()}, {"cursor_version", "1"}}, false},
      {"claude", {{"session_id", "x"}}, false},
      {"cursor", {{"sessionId", nullptr}}, true},
      {"cursor", {{"prompt_id", 1}}, false},
      {"codex", {{"sessionId", "x"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.payload.dump());
    EXPECT_EQ(!agentPreparedEnvelope(env(c.source, c.payload)), c.dropped);
  }
  // A missing source counts as "claude"; without an object payload nothing is tested.
  EXPECT_FALSE(agentPreparedEnvelope(json{{"payload", {{"sessionId", "x"}}}}));
  // The payload is a plain string that happens to spell a telling key; the envelope must come back
  // unchanged.
  json loose{{"source", "claude"}, {"payload", "sessionId"}};
  EXPECT_EQ(agentPreparedEnvelope(loose), loose);
}

// The two fields treat an empty value differently: an empty hook_event_name already in the payload
// stays, while an empty cwd is replaced by dir.
TEST(EnvelopePreparation, MovesEventNameAndFolderIntoThePayload) {
  struct Case {
    const char* name;
    json extra;
    json payload;
    json expected;
  } cases[] = {
      {"event fills a missing name", {{"event", "Stop"}}, json::object(), {{"hook_event_name", "Stop"}}},
      {"existing name kept, even empty", {{"event", "Stop"}}, {{"hook_event_name", ""}}, {{"hook_event_name", ""}}},
      {"empty event ignored", {{"event", ""}}, json::object(), json::object()},
      {"dir fills a missing cwd", {{"dir", "/w"}}, json::object(), {{"cwd", "/w"}}},
      {"dir fills an empty cwd", {{"dir", "/w"}}, {{"cwd", ""}}, {{"cwd", "/w"}}},
      {"dir never replaces a cwd", {{"dir", "/w"}}, {{"cwd", "/mine"}}, {{"cwd", "/mine"}}},
      {"dir / is no folder", {{"dir", "/"}}, json::object(), json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json e = env("codex", c.payload);
    // The extra keys land at the top level beside source and payload, which is where event and dir
    // are read from.
    e.update(c.extra);
    auto out = agentPreparedEnvelope(e);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["payload"], c.expected);
  }
}

TEST(EnvelopePreparation, RewritesTheGrokAndAntigravityDialects) {
  // Both spellings of the session id are present on purpose: "kept" under session_id must win over
  // "s" under sessionId. The other camelCase keys have no counterpart, so their values fill
  // hook_event_name, tool_input and cwd.
  json grok{{"hookEventName", "PreToolUse"}, {"sessionId", "s"}, {"toolName", "Bash"},
            {"toolInput", {{"command", "ls"}}}, {"session_id", "kept"}, {"workspaceRoot", "/w"}};
  auto g = agentPreparedEnvelope(env("grok", grok));
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["payload"]["hook_event_name"], "PreToolUse");
  EXPECT_EQ((*g)["payload"]["session_id"], "kept");
  EXPECT_EQ((*g)["payload"]["tool_input"]["command"], "ls");
  EXPECT_EQ((*g)["payload"]["cwd"], "/w");

  // Whole payloads are compared, so the original camelCase keys must survive next to the added
  // ones. The first of workspacePaths becomes cwd, and CommandLine is repeated as command. A
  // toolCall without name or args removes an old tool_name and leaves an empty tool_input. Error
  // text is trimmed: " boom\n" becomes "boom", while " \n" becomes empty and its key goes, yet the
  // ERROR reason alone still makes the stop a StopFailure.
  struct Case {
    const char* name;
    json payload;
    json expected;
  } cases[] = {
      {"invocation start",
       {{"hook_event_name", "PreInvocation"}, {"conversationId", "c"}, {"workspacePaths", {"/a", "/b"}},
        {"lastUserInput", "hi"}, {"modelName", "m"}, {"transcriptPath", "/t"}},
       {{"hook_event_name", "UserPromptSubmit"}, {"conversationId", "c"}, {"session_id", "c"},
        {"workspacePaths", {"/a", "/b"}}, {"cwd", "/a"}, {"lastUserInput", "hi"}, {"prompt", "hi"},
        {"modelName", "m"}, {"model", "m"}, {"transcriptPath", "/t"}, {"transcript_path", "/t"}}},
      {"tool call",
       {{"hook_event_name", "PostInvocation"}, {"toolCall", {{"name", "run"}, {"args", {{"CommandLine", "ls"}}}}}},
       {{"hook_event_name", "AgentMessage"}, {"toolCall", {{"name", "run"}, {"args", {{"CommandLine", "ls"}}}}},
        {"tool_name", "run"}, {"tool_input", {{"CommandLine", "ls"}, {"command", "ls"}}}}},
      {"tool call without args", {{"toolCall", {{"x", 1}}}, {"tool_name", "old"}},
       {{"toolCall", {{"x", 1}}}, {"tool_input", json::object()}}},
      {"stop with error reason", {{"hook_event_name", "Stop"}, {"terminationReason", "ERROR"}, {"error", " \n"}},
       {{"hook_event_name", "StopFailure"}, {"terminationReason", "ERROR"}}},
      {"stop with error text", {{"hook_event_name", "Stop"}, {"error", " boom\n"}},
       {{"hook_event_name", "StopFailure"}, {"error", "boom"}}},
      {"clean stop", {{"hook_event_name", "Stop"}, {"error", ""}, {"terminationReason", "DONE"}},
       {{"hook_event_name", "Stop"}, {"terminationReason", "DONE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agentAntigravityPayload(c.payload), c.expected);
  }
}

// A call is held only if every condition is met, so each refused case breaks one of them: the
// guard, the source, the danger of the command, the tool name or the tool input. An envelope
// without a source is not held either.
TEST(GateDecision, HoldsOnlyDangerousCallsOfGateSourcesWhileTheGuardIsOn) {
  const json rm{{"hook_event_name", "PreToolUse"}, {"tool_name", "Bash"}, {"tool_input", {{"command", "rm -rf src"}}}};
  json noInput = rm;
  noInput.erase("tool_input");
  struct Case {
    const char* name;
    json envelope;
    bool enabled;
    bool held;
  } cases[] = {
      {"kimi dangerous", env("kimi", rm), true, true},
      {"pi dangerous", env("pi", rm), true, true},
      {"guard off", env("kimi", rm), false, false},
      {"not a gate source", env("claude", rm), true, false},
      {"missing source", json{{"payload", rm}}, true, false},
      {"harmless", env("kimi", {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}}), true, false},
      {"no tool name", env("kimi", {{"tool_input", {{"command", "rm -rf src"}}}}), true, false},
      {"no tool input", env("kimi", noInput), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gated = agentGateEnvelope(c.envelope, c.enabled);
    ASSERT_EQ(gated.has_value(), c.held);
    if (gated) {
      // Only the event name may differ from what went in; source, tool and input must pass through
      // untouched.
      json expected = c.envelope;
      expected["payload"]["hook_event_name"] = "PermissionRequest";
      EXPECT_EQ(*gated, expected);
    }
  }
}

}  // namespace

namespace {

TEST(EnvelopeBounds, SessionIdsAndTextsAreBounded) {
  struct IdCase {
    std::string id;
    bool refused;
  };
  // 256 bytes is the longest id accepted. Control characters and DEL refuse an id, while
  // multi-byte UTF-8 passes. The length 3 is given for "a\0b" because the string would otherwise
  // end at the NUL and become a harmless "a".
  const std::vector<IdCase> ids = {{std::string(256, 'a'), false},
                                   {std::string(257, 'a'), true},
                                   {"abc\x01", true},
                                   {std::string("a\0b", 3), true},
                                   {"tab\there", true},
                                   {"del\x7F", true},
                                   {"2f0c-ünïcode-ok", false}};
  for (const auto& c : ids) {
    auto out = agentPreparedEnvelope(env("claude", {{"session_id", c.id}, {"hook_event_name", "Stop"}}));
    EXPECT_EQ(!out, c.refused) << c.id.size();
  }
  // Texts are cut at a character boundary: a two-byte character straddling
  // the limit goes whole.
  const std::string twoByte = "\xC3\xA9";
  // 1023 + 2 = 1025 bytes is one over the limit. A cut at 1024 would keep the lone lead byte \xC3,
  // so the result falls back to 1023.
  EXPECT_EQ(agentCutBytes(std::string(1023, 'x') + twoByte, 1024), std::string(1023, 'x'));
  EXPECT_EQ(agentCutBytes("short", 1024), "short");
  json big = env("claude", {{"session_id", "s1"}});
  // Unlike a bad session id, oversized texts do not refuse the envelope: 5 MiB of bundle is cut to
  // 1024 bytes, as is term, and dir to 4096. All are ASCII, so the cuts land exactly on the
  // limits.
  big["bundle"] = std::string(5 << 20, 'b');
  big["dir"] = "/" + std::string(10000, 'd');
  big["term"] = std::string(2000, 't');
  auto out = agentPreparedEnvelope(big);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["bundle"].get<std::string>().size(), 1024u);
  EXPECT_EQ((*out)["term"].get<std::string>().size(), 1024u);
  EXPECT_EQ((*out)["dir"].get<std::string>().size(), 4096u);
}

}  // namespace
