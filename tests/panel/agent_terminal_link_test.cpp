// The card a terminal prompt makes: which tool call it names, and what a
// bypassed session still shows.
#include "agents/hub/reply_channel.h"
#include "agents/terminal/terminal_prompt.h"
#include "model/nimbar_model.h"
#include "panel/agent_terminal_link.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using nlohmann::json;

// Offers terminal prompts to a bare model and checks the request card, or the typed answer, that
// comes of them. Each Host starts with approvals on and one working session, s1, whose own tool is
// "Shell". A card is in model.agentRequests as soon as offer() returns, while an automatic answer
// reaches typed through a queue, so a test has to wait for it.
struct Host {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  std::vector<std::optional<std::string>> typed;

  Host() {
    NimbarPreferences p = *model.pref;
    p.enabled = true;
    p.agentApprovals = true;
    model.pref = p;
    auto s = agentNewSession("s1", "cursor", "/home/me/app", AgentStatus::working, 1, 1);
    s.tool = "Shell";
    model.setAgents({{"s1", s}});
  }
  // Holds a value when a card was made. The callback captures this, so the Host must outlive an
  // answer still in the queue.
  std::optional<std::string> offer(const json& input) {
    return offerTerminalApproval(model, "s1", "cursor", input,
                                 [this](std::optional<std::string> bytes) { typed.push_back(bytes); },
                                 agentSharedQueue("test.prompt"));
  }
  // Needs a pending request: call it only after offer() made a card.
  const AgentPendingRequest& request() const { return *model.agentRequests->back(); }
};

TEST(TerminalApprovalCard, NamesTheRecordedCallOnlyWhenItIsTheSameCall) {
  struct Case {
    const char* name;
    json given;
    std::string tool;
    std::optional<std::string> toolUseId;
    json shown;
  };
  const json old = {{"command", "ls"}};
  // The third case differs from the recorded "ls", so the card falls back to the session's own
  // "Shell" and carries no tool use id.
  const std::vector<Case> cases{
      {"no input: the recorded call", json::object(), "Bash", std::string("toolu_1"), old},
      {"same input: the recorded call", old, "Bash", std::string("toolu_1"), old},
      {"another input: a stale record is not used", {{"command", "rm -rf /"}}, "Shell", std::nullopt,
       {{"command", "rm -rf /"}}},
  };
  for (const auto& c : cases) {
    Host h;
    h.model.agentServices.recentToolUses["s1"] = {AgentTranscriptToolCall{"toolu_1", "Bash", old, true}};
    ASSERT_TRUE(h.offer(c.given)) << c.name;
    EXPECT_EQ(h.request().tool, c.tool) << c.name;
    EXPECT_EQ(h.request().toolUseId, c.toolUseId) << c.name;
    EXPECT_EQ(h.request().input, c.shown) << c.name;
    EXPECT_TRUE(h.request().terminal);
    EXPECT_EQ(h.model.agents().at("s1").status, AgentStatus::waiting) << c.name;
    // The first card is still pending, so a second offer makes none.
    EXPECT_FALSE(h.offer(c.given)) << "one card a session";
  }
}

TEST(TerminalApprovalCard, BypassAllowsButADangerousCommandStillShowsACard) {
  Host h;
  h.model.agentBypassed = std::set<std::string>{"s1"};
  EXPECT_FALSE(h.offer({{"command", "ls"}}));
  // The answer comes through the queue; front() on an empty vector would be undefined.
  EXPECT_TRUE(test::waitUntil([&] { return !h.typed.empty(); }));
  EXPECT_EQ(agentTerminalAnswerAllows(h.typed.front()), true);
  EXPECT_TRUE(h.model.agentRequests->empty());
  EXPECT_TRUE(h.offer({{"command", "rm -rf ~"}}));
  EXPECT_EQ(h.model.agentRequests->size(), 1u);

  NimbarPreferences p = *h.model.pref;
  p.agentApprovals = false;
  h.model.pref = p;
  // The card for "rm -rf ~" still waits, and would by itself keep s1 from getting another.
  h.model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{};
  EXPECT_FALSE(h.offer({{"command", "ls"}}));
}

}  // namespace
}  // namespace nimbar
