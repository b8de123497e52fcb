/*
 * Checks how sessions are ordered in a list, where a dragged row lands and how the first sentence
 * is cut out of a text. The order test sorts its sessions once and feeds the sorted list to the
 * manual and the display order, so those expectations also depend on the standard sort. The drag
 * test works on ids, row heights and spacing alone, without sessions.
 */
#include "agents/hub/agent_order.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

AgentSession make(const std::string& id, AgentStatus status, AgentDate started) {
  return agentNewSession(id, "claude", "/w", status, started, started);
}

std::vector<std::string> ids(const std::vector<AgentSession>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.id);
  return out;
}

using Ids = std::vector<std::string>;

}  // namespace

TEST(AgentOrder, StandardManualAndFrozenOrders) {
  const std::vector<AgentSession> sessions = {
      make("ended-new", AgentStatus::ended, 50), make("ready", AgentStatus::ready, 10),
      make("wait-old", AgentStatus::waiting, 1), make("ask-new", AgentStatus::question, 5),
      make("b", AgentStatus::working, 10)};
  const auto sorted = sortedAgentSessions(sessions);
  EXPECT_EQ(ids(sorted), (Ids{"ask-new", "wait-old", "b", "ready", "ended-new"}));
  // Sessions the manual list doesn't name come first, in their sorted order, and the named ones
  // follow in list order. The unknown x and the second ready add nothing.
  EXPECT_EQ(ids(agentManualOrder(sorted, {"ready", "wait-old", "x", "ready"})),
            (Ids{"ask-new", "b", "ended-new", "ready", "wait-old"}));
  EXPECT_EQ(ids(agentManualOrder(sorted, {})), ids(sorted));
  // The other way round from the manual order: named sessions lead and the rest follow. The id
  // gone matches no session and is skipped.
  EXPECT_EQ(ids(agentDisplayOrder(sorted, Ids{"ready", "gone", "ask-new"})),
            (Ids{"ready", "ask-new", "wait-old", "b", "ended-new"}));
  EXPECT_EQ(ids(agentDisplayOrder(sorted, std::nullopt)), ids(sorted));
}

TEST(AgentOrder, RowTopsAndDragging) {
  const Ids order = {"a", "b", "c"};
  const std::map<std::string, double> heights = {{"a", 40}, {"b", 60}, {"c", 40}};
  EXPECT_EQ(agentRowTop(order, heights, 4, "a"), 0);
  // Two rows and two gaps lie above c: 40 + 4 + 60 + 4 = 108. An unknown id gets the position
  // after the last row and its gap, 152.
  EXPECT_EQ(agentRowTop(order, heights, 4, "c"), 108);
  EXPECT_EQ(agentRowTop(order, heights, 4, "zz"), 152);
  EXPECT_EQ(agentDraggedOrder(order, heights, 4, "a", 0), order);
  EXPECT_EQ(agentDraggedOrder(order, heights, 4, "a", 60), (Ids{"b", "a", "c"}));
  EXPECT_EQ(agentDraggedOrder(order, heights, 4, "a", 200), (Ids{"b", "c", "a"}));
  EXPECT_EQ(agentDraggedOrder(order, heights, 4, "c", -10), (Ids{"c", "a", "b"}));
  EXPECT_EQ(agentDraggedOrder(order, heights, 4, "nobody", 0), order);
  // The agents list's spacing of 2: b's middle lies at 72.
  EXPECT_EQ(agentDraggedOrder(order, heights, 2, "a", 30), order);
  EXPECT_EQ(agentDraggedOrder(order, heights, 2, "a", 60), (Ids{"b", "a", "c"}));
}

TEST(AgentOrder, FirstSentence) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Done. Then more", "Done"},
      {"好了！还有", "好了"},
      {"**Bold** start? next", "Bold start"},
      {std::string(120, 'x'), std::string(90, 'x') + "…"},
      {"  one\n\ntwo  ", "one two"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentFirstSentence(c.in), c.out) << c.in;
}
