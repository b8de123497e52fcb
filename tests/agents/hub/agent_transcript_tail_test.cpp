/*
 * Checks what is read from the end of an agent's transcript, a file with one JSON record per line,
 * and what is decided from it. Small builders make Claude and Codex records, lines joins them into
 * text, and agentTranscriptTailOf reduces that text to a tail holding the latest prompt, reply,
 * tool calls and background tasks. The file tests write to a temporary home and go through
 * agentTranscriptTail, which takes plain and zstd files. The last tests use transcript files, or
 * tails and sessions filled in by hand, to check the notice origin, the model, the catch-up events
 * and the reply shown.
 */
#include "agents/hub/agent_transcript_tail.h"

#include "core/files.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// dump() without an indent escapes line breaks inside strings, so each record takes exactly one
// line.
std::string lines(const std::vector<json>& records) {
  std::string out;
  for (const auto& r : records) out += r.dump() + "\n";
  return out;
}

// extra carries top-level fields such as timestamp or isSidechain; type and message are set
// afterwards and win over the same keys in it.
json user(const std::string& text, json extra = json::object()) {
  extra["type"] = "user";
  extra["message"] = {{"role", "user"}, {"content", text}};
  return extra;
}

// content may be a plain string or an array of blocks; the tests use both forms.
json assistant(json content, json extra = json::object()) {
  extra["type"] = "assistant";
  extra["message"] = {{"role", "assistant"}, {"content", std::move(content)}};
  return extra;
}

// The id doubles as the command, so a check of a call's input also shows which call it came from.
json toolUse(const std::string& id, const std::string& name = "Bash") {
  return assistant(json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", {{"command", id}}}}}));
}

// toolUseResult is present but empty: the record finishes a call without naming a background task.
json toolResult(const std::string& id) {
  return {{"type", "user"},
          {"message", {{"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}}})}}},
          {"toolUseResult", json::object()}};
}

json codex(const std::string& type, json payload) { return {{"type", type}, {"payload", std::move(payload)}}; }

// The temporary stream closes at the end of its statement, so the data is in the file before the
// path is returned.
std::string write(const TempHome& home, const std::string& name, const std::string& data) {
  const auto path = (home / name).string();
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

}  // namespace

TEST(AgentTranscriptTail, ClaudeCodePromptsRepliesAndFilters) {
  // Two records could wrongly become the latest prompt or reply: the reminder is a user line but
  // cleans to nothing, so "second" stays, and the final empty text must not wipe "new reply". The
  // meta and side-chain lines count for neither.
  const auto tail = agentTranscriptTailOf(lines({
      user("first", {{"timestamp", "2026-01-02T03:04:05.250Z"}}),
      assistant(json::array({{{"type", "text"}, {"text", "old reply"}}})),
      user("second"),
      assistant("meta reply", {{"isMeta", true}}),
      assistant("side reply", {{"isSidechain", true}, {"timestamp", "2030-01-01T00:00:00Z"}}),
      user("<system-reminder>x</system-reminder>"),  // cleans to nothing
      assistant(json::array({{{"type", "text"}, {"text", "new reply"}}})),
      assistant(json::array({{{"type", "text"}, {"text", ""}}})),  // keeps the reply
  }));
  EXPECT_EQ(tail.prompt, "second");
  EXPECT_EQ(tail.reply, "new reply");
  EXPECT_FALSE(tail.working);
  ASSERT_TRUE(tail.at);
  // 2 January 2026, 03:04:05.250 UTC: 1767312000 for the day, 11045 for the time and 0.25 for the
  // fraction. The only other timestamp, in 2030, is on the side-chain line and must not move this
  // value.
  EXPECT_DOUBLE_EQ(*tail.at, 1767323045.25);
}

TEST(AgentTranscriptTail, ToolCallsKeepTheNewestTwenty) {
  std::vector<json> records;
  // Calls t0 to t24 exceed the cap of 20, which leaves t5 to t24. The second t24 then pushes out
  // t5, so the list starts at t6.
  for (int i = 0; i < 25; ++i) records.push_back(toolUse("t" + std::to_string(i)));
  records.push_back(toolResult("t2"));   // dropped call: nothing
  records.push_back(toolResult("t24"));
  records.push_back(toolUse("t24"));     // same id twice: the older is marked
  records.push_back(toolResult("t24"));
  const auto tail = agentTranscriptTailOf(lines(records));
  ASSERT_EQ(tail.toolCalls.size(), 20u);
  EXPECT_EQ(tail.toolCalls.front().id, "t6");
  // Index 18 is the first t24 and index 19 the second. A result goes to the oldest call with its
  // id, so both t24 results land on index 18 and the newest call stays open.
  EXPECT_TRUE(tail.toolCalls[18].done);
  EXPECT_EQ(tail.toolCalls.back().id, "t24");
  EXPECT_FALSE(tail.toolCalls.back().done);
  EXPECT_EQ(tail.toolCalls.back().input, json({{"command", "t24"}}));
}

TEST(AgentTranscriptTail, BackgroundAndQueuedTasks) {
  // The same notice can arrive as queued content, as an attachment or as a user message; the test
  // uses all three routes.
  const auto notice = [](const std::string& id, const std::string& status) {
    return "<task-notification><task-id>" + id + "</task-id>\n<status>" + status + "</status></task-notification>";
  };
  // Background work announces itself in several shapes: a backgroundTaskId, an async agentId, or a
  // taskId with a timeout. A persistent task is not tracked, which is why k2 appears in neither
  // set below.
  json started = {{"type", "user"}, {"toolUseResult", {{"backgroundTaskId", "b1"}}}, {"message", {{"content", "x"}}}};
  json async = {{"type", "user"}, {"toolUseResult", {{"isAsync", true}, {"agentId", "a1"}}}};
  json timed = {{"type", "user"}, {"toolUseResult", {{"taskId", "k1"}, {"timeoutMs", 10}}}};
  json persistent = {{"type", "user"}, {"toolUseResult", {{"taskId", "k2"}, {"timeoutMs", 10}, {"persistent", true}}}};
  json queued = {{"type", "queue-operation"}, {"operation", "enqueue"}, {"content", notice("b1", "completed")}};
  json running = {{"type", "attachment"}, {"content", notice("a1", "running")}};
  auto tail = agentTranscriptTailOf(lines({started, async, timed, persistent, queued, running}));
  // b1 leaves this set because its queued notice says completed. a1 stays, since a notice with
  // status running ends nothing.
  EXPECT_EQ(tail.background, (std::set<std::string>{"a1", "k1"}));
  EXPECT_EQ(tail.queuedTasks, (std::set<std::string>{"b1"}));
  // Two background tasks, a1 and k1, plus the queued b1 make 3.
  EXPECT_EQ(agentWaitsForBackground(tail), 3);
  // A notice handed to the agent keeps the tracking; a typed prompt ends it
  // (queued tasks stay).
  tail = agentTranscriptTailOf(lines({started, async, queued, user(notice("zz", "completed")), user("go on")}));
  // b1 had already moved to the queued set and the notice names zz, so a1 was still tracked until
  // "go on" arrived; the typed prompt is what clears it.
  EXPECT_TRUE(tail.background.empty());
  EXPECT_EQ(tail.queuedTasks, (std::set<std::string>{"b1"}));
  // A notice on a side-chain line still counts.
  json side = user(notice("a1", "failed"), {{"isSidechain", true}});
  // Side-chain lines are ignored for prompts and replies, but this one has to end a1. The status
  // failed finishes a task just as completed does.
  EXPECT_TRUE(agentTranscriptTailOf(lines({async, side})).background.empty());
}

TEST(AgentTranscriptTail, CodexTurnsRepliesAndQuestions) {
  // arguments is JSON text stored inside a JSON string, hence the inner dump(); reading the
  // question takes a second parse.
  const json question = {{"type", "function_call"},
                         {"name", "request_user_input"},
                         {"call_id", "q1"},
                         {"arguments", json{{"questions", json::array({{{"question", "Which?"}}})}}.dump()}};
  auto tail = agentTranscriptTailOf(lines({
      codex("event_msg", {{"type", "user_message"}, {"message", "fix it"}}),
      codex("event_msg", {{"type", "task_started"}}),
      codex("response_item", {{"type", "message"}, {"role", "user"}, {"content", json::array({{{"text", "no"}}})}}),
      codex("response_item", {{"type", "message"}, {"role", "assistant"}, {"content", json::array({{{"text", "a"}}, {{"text", "b"}}})}}),
      codex("response_item", question),
  }));
  // The prompt comes from the user_message event. The response_item with role user also has text,
  // "no", and must not replace it.
  EXPECT_EQ(tail.prompt, "fix it");
  // task_started has no task_complete after it, so the turn is still running while the question is
  // open.
  EXPECT_EQ(tail.working, true);
  ASSERT_TRUE(tail.question);
  // An open question takes the place of the assistant text that came before it.
  EXPECT_EQ(tail.reply, "Which?");
  tail = agentTranscriptTailOf(lines({
      codex("event_msg", {{"type", "agent_message"}, {"message", "done soon"}}),
      codex("event_msg", {{"type", "task_complete"}}),
  }));
  EXPECT_EQ(tail.working, false);
  EXPECT_EQ(tail.reply, "done soon");
}

TEST(AgentTranscriptTail, ReadsTheNewestMebibyteOfRealFiles) {
  TempHome home;
  EXPECT_EQ(agentTranscriptTail((home / "missing.jsonl").string()), AgentTranscriptTail{});
  // 3 MiB: an early prompt beyond the window, a late one inside it.
  std::string data = user("early").dump() + "\n";
  // Each filler line is a little over 1000 bytes, so the last 1 MiB holds roughly a thousand of
  // them and the early prompt lies far outside.
  const std::string filler = assistant(json::array({{{"type", "text"}, {"text", std::string(1000, 'x')}}})).dump() + "\n";
  while (data.size() < 3 * 1024 * 1024) data += filler;
  data += user("late").dump() + "\n";
  const auto path = write(home, "big.jsonl", data);
  // The window starts at a byte position, so its first line may be only the end of a record; such
  // a fragment must not upset the lines after it.
  EXPECT_EQ(agentTranscriptTail(path).prompt, "late");
  // The record has no line feed after it, and the last line must count all the same.
  EXPECT_EQ(agentTranscriptTail(write(home, "small.jsonl", user("only").dump())).prompt, "only");

  // The same file compressed by the zstd program, and cut off midway.
  ASSERT_EQ(std::system(("zstd -q -f " + path + " -o " + path + ".zst").c_str()), 0);
  // A zstd stream is decoded from its start, unlike a plain file that can be read from near its
  // end. Only the newest part of the output may count, so the result must equal that of the plain
  // file.
  const auto tail = agentTranscriptTail(path + ".zst");
  EXPECT_EQ(tail.prompt, "late");
  EXPECT_EQ(tail, agentTranscriptTail(path));
  const auto whole = readFile(path + ".zst");
  ASSERT_TRUE(whole);
  const auto cut = write(home, "cut.jsonl.zst", whole->substr(0, whole->size() / 2));
  const auto partial = agentTranscriptTail(cut);
  // Neither prompt may show: "late" lies beyond the cut, and "early" has already dropped out of
  // the window. The reply still comes from the last complete filler line.
  EXPECT_TRUE(partial.prompt.empty());  // "late" was never decoded
  EXPECT_EQ(partial.reply, std::string(1000, 'x'));
  EXPECT_EQ(agentTranscriptTail(write(home, "junk.jsonl.zst", "not zstd")), AgentTranscriptTail{});
  // 32 KiB that decode to 1 GiB of zeros: no window, read in bounded steps.
  EXPECT_EQ(agentTranscriptTail(write(home, "bomb.jsonl.zst", test::zstdZeroBomb(1ull << 30))), AgentTranscriptTail{});
}

TEST(AgentTranscriptReads, NoticeOriginAndQuietCompletion) {
  TempHome home;
  // threadSource is taken from the key inside source, and the parent from the thread_spawn object
  // nested below it.
  const json meta = {{"type", "session_meta"},
                     {"payload", {{"originator", "connectonion"},
                                  {"cwd", home.path().string() + "/.co/rem/.state/tasks/t1"},
                                  {"source", {{"subagent", {{"thread_spawn", {{"parent_thread_id", "p"}}}}}}}}}};
  const auto path = write(home, "rollout.jsonl", meta.dump() + "\n{}\n");
  const auto origin = agentNoticeOrigin(path);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->threadSource, "subagent");
  EXPECT_EQ(origin->parent, "p");
  EXPECT_FALSE(agentNoticeOrigin(write(home, "long.jsonl", std::string(70'000, ' ') + "\n")));
  // The same record was accepted above with a line feed after it. Without one it is refused, so a
  // half-written first line is never taken for the whole.
  EXPECT_FALSE(agentNoticeOrigin(write(home, "nofeed.jsonl", meta.dump())));

  AgentSession s = agentNewSession("c", "codex", "/", AgentStatus::ready, 0, 0);
  const std::string tasks = home.path().string() + "/.co/rem/.state/tasks";
  // The origins are filled by position, with threadSource second, parent third and cwd last.
  // Reordering the fields of AgentNoticeOrigin would silently change what these cases test.
  struct Case {
    AgentNoticeOrigin origin;
    bool quiet;
  };
  // An explicit "user" source outweighs a parent, while a parent with no source given is enough to
  // be quiet. The folder rule needs both the right first field and a cwd at or below tasks:
  // "tasks2" shares the prefix but is a different folder, so a bare prefix comparison would fail
  // here.
  const Case cases[] = {
      {{std::nullopt, "subagent", std::nullopt, std::nullopt}, true},
      {{std::nullopt, "user", "p", std::nullopt}, false},
      {{std::nullopt, std::nullopt, "p", std::nullopt}, true},
      {{"connectonion", std::nullopt, std::nullopt, tasks}, true},
      {{"connectonion", std::nullopt, std::nullopt, tasks + "/x"}, true},
      {{"connectonion", std::nullopt, std::nullopt, tasks + "2"}, false},
      {{"other", std::nullopt, std::nullopt, tasks}, false},
  };
  for (const auto& c : cases) {
    s.noticeOrigin = c.origin;
    EXPECT_EQ(agentQuietCompletion(s, home.path().string()), c.quiet) << c.origin.cwd.value_or("-");
  }
  s.status = AgentStatus::failed;
  EXPECT_FALSE(agentQuietCompletion(s, home.path().string()));
}

TEST(AgentTranscriptReads, ModelOfTheNewestMainLine) {
  TempHome home;
  // Written as raw text to fix the key order, with message ahead of isSidechain; nlohmann's json
  // would sort the keys.
  const auto line = [](const std::string& model, bool side) {
    return std::string(R"({"message":{"model":")") + model + R"(","x":1})" + (side ? R"(,"isSidechain":true})" : "}");
  };
  // Read from the newest line back, the side-chain line and the <synthetic> model are both passed
  // over, so claude-main is the first that counts and claude-old is never reached.
  const auto path = write(home, "m.jsonl",
                          line("claude-old", false) + "\n" + line("claude-main", false) + "\n" +
                              line("<synthetic>", false) + "\n" + line("claude-side", true) + "\n");
  EXPECT_EQ(agentTranscriptModel(path), "claude-main");
  // The line is valid JSON, but its model comes after 700 characters of padding and is not found.
  // Code that parsed whole lines would change this result.
  const auto late = write(home, "late.jsonl", std::string(R"({"pad":")") + std::string(700, 'p') + "\"," +
                                                  R"("message":{"model":"far"}})" + "\n");
  EXPECT_FALSE(agentTranscriptModel(late));
}

TEST(AgentTranscriptReads, CodexCatchUpTable) {
  AgentTranscriptTail tail;
  // Later than the sessions' update time of 100, so the transcript holds news that the session has
  // not seen.
  tail.at = 200;
  tail.prompt = "go";
  tail.reply = "all done";
  // Sets working on the shared tail and leaves it that way, so code after a call must set the
  // value it needs.
  const auto names = [&](AgentStatus status, bool working, std::optional<std::string> last = std::nullopt) {
    AgentSession s = agentNewSession("c", "codex", "/", status, 0, 100);
    s.lastMessage = last;
    tail.working = working;
    std::vector<std::string> out;
    for (const auto& e : codexCatchUpEvents(tail, s)) out.push_back(e["payload"]["hook_event_name"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(AgentStatus::working, true), V{});
  // The session believes the turn is running but the transcript shows it over, so just the end is
  // missing.
  EXPECT_EQ(names(AgentStatus::working, false), V{"Stop"});
  EXPECT_EQ(names(AgentStatus::question, false), V{"Stop"});
  EXPECT_EQ(names(AgentStatus::idle, true), V{"UserPromptSubmit"});
  EXPECT_EQ(names(AgentStatus::ready, true), V{"UserPromptSubmit"});
  // A resting session missed a whole turn, so it gets the start and then the end. If its last
  // message already equals the reply, the turn is known and nothing is sent, as the next line
  // shows.
  EXPECT_EQ(names(AgentStatus::ready, false), (V{"UserPromptSubmit", "Stop"}));
  EXPECT_EQ(names(AgentStatus::ready, false, "all done"), V{});
  AgentSession s = agentNewSession("c", "codex", "/", AgentStatus::working, 0, 100);
  tail.working = false;
  const auto events = codexCatchUpEvents(tail, s);
  ASSERT_EQ(events.size(), 1u);
  // Compares the whole event, so an extra or renamed field fails as well. The reply travels in the
  // Stop event as last_assistant_message.
  EXPECT_EQ(events[0], json({{"v", 2}, {"source", "codex"}, {"mode", "send"},
                             {"payload", {{"session_id", "c"}, {"hook_event_name", "Stop"},
                                          {"last_assistant_message", "all done"}}}}));
  tail.at = 100;  // not after the session's update
  EXPECT_TRUE(codexCatchUpEvents(tail, s).empty());
  tail.at = 200;
  // From here one condition is broken at a time: the tail is newer again, and the host is cleared
  // before the source changes, so each empty result has a single cause.
  s.host = "box";
  EXPECT_TRUE(codexCatchUpEvents(tail, s).empty());
  s.host.reset();
  s.source = "claude";
  EXPECT_TRUE(codexCatchUpEvents(tail, s).empty());
}

TEST(AgentTranscriptReads, ReplyBelongsToTheCurrentPrompt) {
  AgentTranscriptTail tail;
  AgentSession s = agentNewSession("c", "claude", "/", AgentStatus::ready, 0, 0);
  EXPECT_FALSE(agentTranscriptReply(tail, s));
  tail.reply = "line one\nline two";
  // The line break becomes a space. Neither side has a prompt here, and that counts as a match.
  EXPECT_EQ(agentTranscriptReply(tail, s), "line one line two");
  tail.prompt = "new";
  // The transcript has moved on to another prompt than the session's, so its reply must not be
  // shown for the old one.
  s.prompt = "old";
  EXPECT_FALSE(agentTranscriptReply(tail, s));
  s.prompt = "new";
  EXPECT_TRUE(agentTranscriptReply(tail, s));
}
