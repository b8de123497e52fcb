/*
 * Checks which pending requests count as answered, judged by the tool calls of a transcript, and
 * how a question item is converted into an AgentQuestion.
 */
#include "agents/hub/agent_requests_answered.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

namespace {

AgentPendingRequest request(const std::string& id, const std::string& tool, json input,
                            std::optional<std::string> toolUseId = std::nullopt) {
  AgentPendingRequest r;
  r.id = id;
  r.tool = tool;
  r.input = std::move(input);
  r.toolUseId = std::move(toolUseId);
  return r;
}

}  // namespace

TEST(AgentRequestsAnswered, ByToolUseIdElseByToolAndInput) {
  const json ls = {{"command", "ls"}};
  const std::vector<AgentTranscriptToolCall> calls = {
      {"t1", "Bash", ls, false},
      {"t2", "Bash", ls, true},
      {"t3", "Edit", {{"file_path", "/a"}}, true},
      {"t4", "Edit", {{"file_path", "/a"}}, false},
      {"t5", "Read", {{"file_path", "/b"}}, true},
  };
  const std::vector<AgentPendingRequest> requests = {
      request("open by id", "Bash", ls, "t1"),           // its call is not done, another equal one is
      request("done by id", "Bash", ls, "t2"),
      request("unknown id, same input", "Read", {{"file_path", "/b"}}, "zz"),
      request("one equal call still open", "Edit", {{"file_path", "/a"}}),
      request("no matching call", "Write", {{"file_path", "/c"}}),
  };
  // t1 is not done, so its request stays open although t2 made the same call and is done. The id
  // zz matches no call, so tool and input decide, and t5 answers that request. Of the two equal
  // Edit calls t4 is still open, which keeps the request without an id open.
  EXPECT_EQ(agentRequestsAnswered(requests, calls),
            (std::vector<std::string>{"done by id", "unknown id, same input"}));
}

TEST(AgentCodexQuestion, FlowQuestionShape) {
  const AgentCodexQuestionItem item{"Which one?", {{"A", "first"}, {"B", "second"}}, true};
  // The item has nothing to fill the second member with, so it comes out as an empty text.
  const AgentQuestion expected{"Which one?", "", {{"A", "first"}, {"B", "second"}}, true};
  EXPECT_EQ(flowQuestion(item), expected);
}
