// The follow rule and what a content change does to the list.
#include "agents/session/transcript_scroll.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(ScrollFollow, DecidesOnlyWhenTheContentHeightIsUnchanged) {
  struct Case {
    double distance, height, last;
    std::optional<bool> want;
  };
  const Case cases[] = {
      {0, 500, 500, true},    {24, 500, 500, true},           {24.1, 500, 500, false},
      {100, 500, 500.4, false}, {100, 500, 500.5, std::nullopt}, {0, 500, -1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agentScrollFollow(c.distance, c.height, c.last), c.want) << c.distance;
}

TEST(ScrollFollow, GrowingContentNeverSwitchesFollowingOff) {
  AgentScrollState state;
  EXPECT_EQ(agentScrollMoved(state, 400, 0), std::nullopt);  // first event records the height
  EXPECT_EQ(state.height, 400);
  EXPECT_EQ(agentScrollMoved(state, 600, 200), std::nullopt);  // content grew under the view
  EXPECT_TRUE(state.follow);
  EXPECT_EQ(agentScrollMoved(state, 600, 100), std::optional(false));  // the user scrolled up
  EXPECT_EQ(agentScrollMoved(state, 600, 50), std::nullopt);          // still up: no change reported
  EXPECT_EQ(agentScrollMoved(state, 600, 10), std::optional(true));   // back near the end
}

TEST(TranscriptMove, Table) {
  using M = AgentTranscriptMove;
  struct Case {
    bool shows, placed, follow, notify, working, focus;
    M want;
  };
  const Case cases[] = {
      {false, true, true, true, false, true, M::none},      // nothing to show
      {true, true, true, true, false, true, M::bottom},      // following: new items
      {true, true, true, false, false, true, M::bottom},     // following: the working line came
      {true, true, false, true, false, true, M::markUnseen}, // scrolled up: new items
      {true, true, false, false, true, true, M::none},       // scrolled up: working line only
      {true, false, true, true, true, true, M::bottom},      // first placement while working
      {true, false, true, true, false, true, M::focus},      // first placement, idle
      {true, false, false, true, false, false, M::bottom},   // first placement, no start item
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(agentTranscriptMove(c.shows, c.placed, c.follow, c.notify, c.working, c.focus), c.want) << i;
  }
}

}  // namespace
}  // namespace nimbar
