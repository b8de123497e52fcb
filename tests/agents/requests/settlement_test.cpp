/*
 * Decides which held requests a hook event shows to be over, and checks the returned ids. Each row
 * describes the held requests briefly, queue() turns them into shared request objects, and event()
 * builds the payload. Turn and session boundaries end everything held for that session. A finished
 * tool ends the terminal requests if there are some, and otherwise at most one request for the
 * same tool.
 */
#include "agents/requests/pending_request.h"
#include "agents/requests/settlement.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;

namespace {

// The defaults let a row name only what matters to it. Rows use designated initialisers, which
// must follow the order of these fields, so moving a field breaks them.
struct HeldRequest {
  std::string id;
  std::string session = "s1";
  std::string tool = "Bash";
  json input = json::object();
  // Unset is not the same as different: a request without an id can still match an event that has
  // one, while a request with another id cannot.
  std::optional<std::string> useId = std::nullopt;
  int createdAt = 0;  // seconds
  bool terminal = false;
};

std::vector<std::shared_ptr<AgentPendingRequest>> queue(const std::vector<HeldRequest>& held) {
  std::vector<std::shared_ptr<AgentPendingRequest>> out;
  for (const auto& s : held) {
    auto r = std::make_shared<AgentPendingRequest>();
    r->id = s.id;
    r->sessionId = s.session;
    r->tool = s.tool;
    r->input = s.input;
    r->toolUseId = s.useId;
    // A fixed base keeps the times repeatable: createdAt 1 becomes 1001 seconds after the epoch.
    // Only the differences matter to the choice of the earliest.
    r->created = std::chrono::system_clock::time_point(std::chrono::seconds(1000 + s.createdAt));
    r->terminal = s.terminal;
    out.push_back(r);
  }
  return out;
}

json event(const std::string& name, json extra = json::object()) {
  extra["hook_event_name"] = name;
  // A session id given in extra wins, even one of the wrong type. The row without a session id
  // builds its JSON directly, since this helper would add s1.
  if (!extra.contains("session_id")) extra["session_id"] = "s1";
  return extra;
}

const json ls = {{"command", "ls"}};
const json make = {{"command", "make"}};

TEST(Settlement, PicksTheRequestsAnEventShowsToBeOver) {
  using V = std::vector<std::string>;
  // With no ids here, the input decides: make picks b. An input of pwd equals neither, so the
  // earliest, a at 1 against b at 2, is taken.
  const std::vector<HeldRequest> twoBash = {{.id = "a", .input = ls, .createdAt = 1}, {.id = "b", .input = make, .createdAt = 2}};
  // Both requests carry ids, so an event with t9 rules out both and settles nothing; there is no
  // fallback to the earliest. An event without an id goes on to compare inputs.
  const std::vector<HeldRequest> withIds = {{.id = "a", .input = ls, .useId = "t1", .createdAt = 1},
                                     {.id = "b", .input = make, .useId = "t2", .createdAt = 2}};
  // An event with t9 rules out a, whose id is t1, but not b, which has none. So b is settled
  // although a is older.
  const std::vector<HeldRequest> oneWithoutId = {{.id = "a", .input = ls, .useId = "t1", .createdAt = 1},
                                          {.id = "b", .input = make, .createdAt = 2}};
  // Queue order is a, t, q while creation order is t, a, q, so the boundary rows can tell the two
  // apart. The request of s2 is a Bash request older than a, so forgetting the session check would
  // show in the PermissionDenied row. The terminal request is for Shell, yet a finished Bash ends
  // it: the tool name plays no part there, and a is left alone.
  const std::vector<HeldRequest> mixed = {{.id = "a", .createdAt = 1},
                                   {.id = "other", .session = "s2", .createdAt = 0},
                                   {.id = "t", .tool = "Shell", .terminal = true},
                                   {.id = "q", .tool = "AskUserQuestion", .createdAt = 3}};
  const struct {
    const char* name;
    std::vector<HeldRequest> pending;
    json payload;
    V settled;
  } cases[] = {
      // Turn and session boundaries end every request of the session, in queue order.
      {"Stop", mixed, event("Stop"), V{"a", "t", "q"}},
      {"StopFailure", mixed, event("StopFailure"), V{"a", "t", "q"}},
      {"UserPromptSubmit", mixed, event("UserPromptSubmit"), V{"a", "t", "q"}},
      {"SessionEnd", mixed, event("SessionEnd", {{"session_id", "s2"}}), V{"other"}},
      {"SessionStart", mixed, event("SessionStart"), V{"a", "t", "q"}},
      {"no session id", mixed, json{{"hook_event_name", "Stop"}}, V{}},
      {"session id not a text", mixed, event("Stop", {{"session_id", 1}}), V{}},
      {"nothing pending", {}, event("Stop"), V{}},
      {"an event that settles nothing", mixed, event("PreToolUse", {{"tool_name", "Bash"}}), V{}},
      // A finished tool ends the session's terminal-prompt requests first.
      {"PostToolUse ends terminal requests", mixed, event("PostToolUse", {{"tool_name", "Bash"}}), V{"t"}},
      {"ToolActivity ends terminal requests", mixed, event("ToolActivity"), V{"t"}},
      {"ToolActivity without terminal requests", twoBash, event("ToolActivity", {{"tool_name", "Bash"}}), V{}},
      {"PermissionDenied is no terminal event", mixed, event("PermissionDenied", {{"tool_name", "Bash"}}), V{"a"}},
      // One request for the tool: by tool-use id, then by input, then the earliest.
      {"tool-use id", withIds, event("PostToolUse", {{"tool_name", "Bash"}, {"tool_use_id", "t2"}}), V{"b"}},
      {"tool-use id matching neither", withIds, event("PostToolUse", {{"tool_name", "Bash"}, {"tool_use_id", "t9"}}),
       V{}},
      {"tool-use id against one without id", oneWithoutId,
       event("PostToolUseFailure", {{"tool_name", "Bash"}, {"tool_use_id", "t9"}}), V{"b"}},
      {"event without id takes any request", withIds, event("PostToolUse", {{"tool_name", "Bash"}, {"tool_input", make}}),
       V{"b"}},
      {"equal input", twoBash, event("PostToolUse", {{"tool_name", "Bash"}, {"tool_input", make}}), V{"b"}},
      {"input equal to neither", twoBash,
       event("PostToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "pwd"}}}}), V{"a"}},
      {"input that is not an object", twoBash, event("PostToolUse", {{"tool_name", "Bash"}, {"tool_input", "ls"}}),
       V{"a"}},
      {"earliest by creation, not queue order", {{.id = "late", .createdAt = 9}, {.id = "early", .createdAt = 1}},
       event("PostToolUse", {{"tool_name", "Bash"}}), V{"early"}},
      {"other tool", twoBash, event("PostToolUse", {{"tool_name", "Edit"}}), V{}},
      {"tool name missing", twoBash, event("PostToolUse"), V{}},
      {"other session", twoBash, event("PostToolUse", {{"tool_name", "Bash"}, {"session_id", "s2"}}), V{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Vectors compare in order, so the ids must come back in the expected sequence and not merely
    // as the same set.
    EXPECT_EQ(agentSettledRequests(queue(c.pending), c.payload), c.settled);
  }
}

}  // namespace
