/*
 * Whole transcripts are built from JSON records and turned into items, whose role and text are
 * then compared as short strings. The helpers wrap content in the envelopes of the different
 * agents, so that a test shows only what varies. Many expectations depend on neighbouring records:
 * a later prompt changes an earlier plan, and one form of a Codex message hides another. Plan
 * updates are also tested directly, on a list of steps.
 */
#include "agents/sources/transcript_lines.h"
#include "agents/sources/transcript_parse.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;
using Role = AgentTranscriptItem::Role;
using Status = AgentPlanStep::Status;

namespace {

// Each record becomes one line of JSON Lines data. The null document pointer makes the parser read
// that text instead of a ready JSON array.
std::vector<AgentTranscriptItem> parse(const std::vector<json>& lines, bool thinking = false) {
  std::string data;
  for (const auto& line : lines) data += line.dump() + "\n";
  return agentTranscriptItems(data, nullptr, thinking);
}

// "role:text" per item, for compact expectations.
std::vector<std::string> shape(const std::vector<AgentTranscriptItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    std::string line = std::string(agentTranscriptRoleName(item.role)) + ":" + item.text;
    // A plan's own text is empty in these tests, so its entry reads "plan::open" or "plan::stale"
    // with two colons in a row.
    if (item.role == Role::plan) line += item.stale ? ":stale" : ":open";
    out.push_back(line);
  }
  return out;
}

// The extra keys are merged at the top level of the record, beside the message, which is where the
// sidechain and meta flags are looked for.
json claude(const std::string& type, json content, json extra = json::object()) {
  json record = {{"type", type}, {"message", {{"role", type}, {"content", std::move(content)}}}};
  record.update(extra);
  return record;
}

json toolUse(const std::string& name, json input) {
  return json::array({{{"type", "tool_use"}, {"name", name}, {"input", std::move(input)}}});
}

// The prefix before ccd_turn shows that the plan tool is recognised under a longer name.
json plan(json items) { return toolUse("mcp__x__ccd_turn__update_plan", {{"items", std::move(items)}}); }

json codexEvent(json payload) { return {{"type", "event_msg"}, {"payload", std::move(payload)}}; }
json codexItem(json payload) { return {{"type", "response_item"}, {"payload", std::move(payload)}}; }
// Both roles use the same part type here, so an assistant message labelled input_text must be read
// as well.
json codexMessage(const std::string& role, const std::string& text) {
  return codexItem({{"type", "message"}, {"role", role}, {"content", {{{"type", "input_text"}, {"text", text}}}}});
}

}  // namespace

TEST(TranscriptParse, ClaudeRecords) {
  const auto items = parse({
      claude("user", "fix the build"),
      claude("user", json::array({{{"type", "tool_result"}, {"content", "x"}}})),
      claude("assistant", json::array({{{"type", "thinking"}, {"thinking", "hmm"}},
                                       {{"type", "text"}, {"text", "On it."}}})),
      claude("assistant", toolUse("Bash", {{"command", "make -j3"}})),
      claude("assistant", toolUse("Read", json::object())),
      claude("user", "side question", {{"isSidechain", true}}),
      claude("user", "meta", {{"isMeta", true}}),
      claude("assistant", "Done."),
  });
  // Four things leave no item: a user record holding only a tool result, thinking while it is
  // switched off, and the sidechain and meta records. Read has no input to show, so its text is
  // the bare tool name.
  EXPECT_EQ(shape(items), (std::vector<std::string>{"user:fix the build", "assistant:On it.",
                                                    "tool:Bash  make -j3", "tool:Read", "assistant:Done."}));
  EXPECT_EQ(items[2].tool, "Bash");
  // Ids count the items produced, not the records read, so skipped records leave no gaps.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].id, static_cast<int>(i));
  // Thinking only with desktop thinking on, and only on assistant records.
  const auto desktop = parse({claude("assistant", json::array({{{"type", "thinking"}, {"thinking", "hmm"}}})),
                              claude("user", json::array({{{"type", "thinking"}, {"thinking", "no"}}}))},
                             true);
  EXPECT_EQ(shape(desktop), (std::vector<std::string>{"assistant:hmm"}));
}

TEST(TranscriptParse, PlansAndNextSteps) {
  const json twoSteps = json::array({{{"content", "one"}, {"status", "completed"}},
                                     {{"content", "two"}, {"status", "pending"}}});
  // Stale: a user message closes a plan with an unfinished step.
  auto items = parse({claude("assistant", plan(twoSteps)), claude("user", "next please")});
  EXPECT_EQ(shape(items), (std::vector<std::string>{"plan::stale", "user:next please"}));
  // A user message that cleans to nothing neither closes the plan nor clears steps.
  items = parse({claude("assistant", plan(twoSteps)), claude("user", "   ")});
  EXPECT_EQ(shape(items), (std::vector<std::string>{"plan::open"}));
  // A next step places the plan (running steps completed) and is cleared by a later prompt.
  const json running = json::array({{{"content", "a"}, {"status", "in_progress"}},
                                    {{"content", "b"}, {"status", "pending"}}});
  // The wrap-up closes the running step "a" as completed but leaves "b" pending, since that step
  // was never started.
  items = parse({claude("assistant", plan(running)),
                 claude("assistant", toolUse("ccd_turn__wrap_up", {{"recap", " did a "},
                                                                    {"ask", "go on?"},
                                                                    {"actions", R"([{"label":"Yes"},{"label":"  "}])"}})),
                 claude("user", "yes")});
  // The plan stays open although "b" is unfinished and a prompt follows, because the next step has
  // already placed it; compare the stale case above. ASSERT also guards the indexing below.
  ASSERT_EQ(shape(items), (std::vector<std::string>{"plan::open", "nextStep:did a", "user:yes"}));
  EXPECT_EQ(items[0].steps, (std::vector<AgentPlanStep>{{"a", Status::completed}, {"b", Status::pending}}));
  // The later prompt clears the question and its actions, while the recap stays as the item's
  // text.
  EXPECT_EQ(items[1].ask, "");
  EXPECT_TRUE(items[1].actions.empty());
  // Empty recap and question: no next-step item, the plan still placed.
  items = parse({claude("assistant", plan(running)), claude("assistant", toolUse("x_ccd_turn__wrap_up", json::object()))});
  EXPECT_EQ(shape(items), (std::vector<std::string>{"plan::open"}));
}

TEST(TranscriptParse, CodexUserForms) {
  const json event = codexEvent({{"type", "user_message"}, {"message", "from event"}});
  const json completed = codexEvent(
      {{"type", "item_completed"}, {"item", {{"type", "UserMessage"}, {"content", {{{"text", "from item"}}}}}}});
  // Events win over response items; completed items win over events.
  EXPECT_EQ(shape(parse({codexMessage("user", "from item message"), event})),
            (std::vector<std::string>{"user:from event"}));
  EXPECT_EQ(shape(parse({event, completed})), (std::vector<std::string>{"user:from item"}));
  // With no user event in the data, the response item is the only source and is used.
  EXPECT_EQ(shape(parse({codexMessage("user", "plain"), codexMessage("assistant", "reply")})),
            (std::vector<std::string>{"user:plain", "assistant:reply"}));
}

TEST(TranscriptParse, CodexExecWrapperAndQuestions) {
  // The input is script text, not JSON, so the inner tool's name has to be found within it.
  const json execCall = codexItem(
      {{"type", "custom_tool_call"}, {"name", "exec"}, {"input", "text(await tools.exec_command({cmd:'ls'}));"}});
  // The extra blanks check that the wrapper is recognised whatever its spacing.
  const json stdinCall = codexItem(
      {{"type", "custom_tool_call"}, {"name", "exec"}, {"input", " text( await tools.write_stdin({})); "}});
  const json done = codexEvent({{"type", "item_completed"},
                                {"item", {{"type", "CommandExecution"}, {"command", {"bash", "-lc", "ls -la"}}}}});
  // The two records make one item: the name comes from the wrapper's script and the command from
  // the finished execution, with the leading bash and -lc removed.
  EXPECT_EQ(shape(parse({execCall, done})), (std::vector<std::string>{"tool:exec_command  ls -la"}));
  // A finished command with no wrapper call before it adds nothing.
  EXPECT_EQ(shape(parse({done})), (std::vector<std::string>{}));
  // Writing to a running command's input is no new call, so neither record is shown.
  EXPECT_EQ(shape(parse({stdinCall, done})), (std::vector<std::string>{}));
  // Without any CommandExecution in the data the wrapper is an ordinary call.
  EXPECT_EQ(shape(parse({execCall})).size(), 1u);
  const json question = codexItem(
      {{"type", "function_call"}, {"name", "request_user_input"}, {"call_id", "c1"},
       {"arguments", R"({"questions":[{"question":"Which db?","options":["pg","sqlite"]}]})"}});
  const json shell = codexItem({{"type", "function_call"}, {"name", "shell"}, {"arguments", R"({"command":"pwd"})"}});
  // The question appears as something the assistant said, without its options, while the ordinary
  // shell call stays a tool item.
  EXPECT_EQ(shape(parse({question, shell})), (std::vector<std::string>{"assistant:Which db?", "tool:shell  pwd"}));
}

TEST(TranscriptParse, Gemini) {
  const json messages = json::array({
      {{"type", "user"}, {"content", "hello"}},
      {{"type", "gemini"},
       {"content", {{{"text", "part one"}}, {{"text", "part two"}}}},
       {"toolCalls", {{{"name", "run_shell_command"}, {"args", {{"command", "ls"}}}}, {{"name", "bare"}}}}},
      {{"type", "info"}, {"content", "skip"}},
  });
  // The first argument is not JSON and has no effect, because the messages array is given.
  const auto items = agentTranscriptItems("ignored", &messages, false);
  // Text parts are joined by a line feed and come before the tool calls of the same message; the
  // info record is skipped.
  EXPECT_EQ(shape(items), (std::vector<std::string>{"user:hello", "assistant:part one\npart two",
                                                    "tool:run_shell_command  ls", "tool:bare"}));
  // Single Gemini lines in JSON Lines data.
  EXPECT_EQ(shape(parse({{{"type", "user"}, {"content", "typed"}}, {{"type", "gemini"}, {"content", "ok"}}})),
            (std::vector<std::string>{"user:typed", "assistant:ok"}));
}

TEST(TranscriptParse, PictureLineIsThinnedAndCutLinesSkipped) {
  // Large enough to be thinned, yet the whole line stays below the size at which lines are
  // refused.
  const std::string picture(300'000, 'Q');
  const json line = claude("user", json::array({{{"type", "image"}, {"source", {{"data", picture}}}},
                                               {{"type", "text"}, {"text", "see picture"}}}));
  // The data begins in the middle of a record, as it does when a read starts partway into a file.
  // That fragment is skipped and must not spoil the line after it.
  std::string data = R"(t":"user","message":{"content":"cut"}})" "\n" + line.dump() + "\n";
  EXPECT_EQ(shape(agentTranscriptItems(data, nullptr, false)), (std::vector<std::string>{"user:see picture"}));
}

TEST(TranscriptParse, ApplyPlan) {
  const std::vector<AgentPlanStep> three = {{"a", Status::completed}, {"b", Status::inProgress}, {"c", Status::pending}};
  struct Case {
    json input;
    std::vector<Status> expected;
  };
  // Positions count from 1. From completed, running, pending, advance completes "b" and starts
  // "c"; naming the same moves with done 2 and start 3 does not move the plan a second time.
  // Positions 0 and 99 are ignored. Unreadable items keep the old plan, and start 3 then leaves
  // "b" running beside "c". Readable items replace the plan, with an unknown status taken as
  // pending.
  const Case cases[] = {
      {{{"advance", true}}, {Status::completed, Status::completed, Status::inProgress}},
      {{{"advance", true}, {"done", {2}}, {"start", 3}}, {Status::completed, Status::completed, Status::inProgress}},
      {{{"done", {0}}, {"start", 99}}, {Status::completed, Status::inProgress, Status::pending}},
      {{{"items", "not json"}, {"start", 3}}, {Status::completed, Status::inProgress, Status::inProgress}},
      {{{"items", R"([{"content":"x","status":"weird"}])"}}, {Status::pending}},
  };
  for (const auto& c : cases) {
    // The starting plan is constant, so no case sees the result of the one before.
    const auto steps = agentApplyPlan(three, &c.input);
    std::vector<Status> got;
    for (const auto& s : steps) got.push_back(s.status);
    EXPECT_EQ(got, c.expected) << c.input.dump();
  }
  const std::vector<AgentPlanStep> done = {{"a", Status::completed}};
  const json advance = {{"advance", true}};
  // With no step left to start, advance returns the plan unchanged.
  EXPECT_EQ(agentApplyPlan(done, &advance), done);
}
