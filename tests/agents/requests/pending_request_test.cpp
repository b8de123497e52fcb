/*
 * Checks how a pending request is read: its kind from the tool name, its questions and plan from
 * the raw input, and its right to rewrite from the source. The readers take whatever JSON the
 * input holds and fall back to empty values for wrong types instead of throwing.
 */
#include "agents/requests/pending_request.h"

#include <gtest/gtest.h>

#include <regex>

using namespace nimbar;
using json = nlohmann::json;

namespace {

AgentPendingRequest request(const std::string& tool, json input = json::object()) {
  AgentPendingRequest r;
  r.id = agentNewRequestId();
  r.tool = tool;
  r.input = std::move(input);
  return r;
}

TEST(PendingRequest, KindFollowsTheExactToolName) {
  // The match is case-sensitive, and a name that is not special, such as Bash, falls back to
  // permission.
  const std::pair<const char*, AgentRequestKind> cases[] = {
      {"AskUserQuestion", AgentRequestKind::question},
      {"askuserquestion", AgentRequestKind::permission},
      {"ExitPlanMode", AgentRequestKind::plan},
      {"Bash", AgentRequestKind::permission},
  };
  for (const auto& [tool, kind] : cases) EXPECT_EQ(request(tool).kind(), kind) << tool;
}

TEST(PendingRequest, ReadsQuestionsAndPlanLeniently) {
  json input = json::parse(R"({"questions":[
      {"question":"Which?","header":"Pick","multiSelect":true,
       "options":[{"label":"A","description":"first"},{"label":3},{}]},
      {"question":5,"options":"none"}],
    "plan":"Step 1"})");
  auto r = request("AskUserQuestion", input);
  using Option = AgentQuestion::Option;
  // The number label and the empty object both stay as blank options, so later options would keep
  // their positions. In the second question the wrong types become empty and the absent
  // multiSelect becomes false.
  std::vector<AgentQuestion> expected{
      {"Which?", "Pick", {Option{"A", "first"}, Option{"", ""}, Option{"", ""}}, true},
      {"", "", {}, false},
  };
  EXPECT_EQ(r.questions(), expected);
  EXPECT_EQ(r.plan(), "Step 1");
  // One element that is not an object gives no questions at all.
  EXPECT_TRUE(request("AskUserQuestion", json::parse(R"({"questions":[{"question":"a"},1]})")).questions().empty());
  EXPECT_EQ(request("ExitPlanMode", {{"plan", 1}}).plan(), "");
}

TEST(PendingRequest, IdsAreUpperCaseUuidsAndOnlyClaudeMayRewrite) {
  auto a = request("Bash"), b = request("Bash");
  EXPECT_NE(a.id, b.id);
  // regex_match has to cover the whole id, so lower-case digits or extra characters fail.
  EXPECT_TRUE(std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  a.source = "claude";
  b.source = "codex";
  EXPECT_TRUE(a.canRewrite());
  EXPECT_FALSE(b.canRewrite());
}

}  // namespace
