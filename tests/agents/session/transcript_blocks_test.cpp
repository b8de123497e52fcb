// Placeholder, grouping, start position and viewport rules of the transcript.
#include "agents/session/transcript_blocks.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using Role = AgentTranscriptItem::Role;
using Kind = AgentTranscriptPlaceholder::Kind;

AgentTranscriptItem item(int id, Role role) {
  AgentTranscriptItem i;
  i.id = id;
  i.role = role;
  i.text = "t" + std::to_string(id);
  return i;
}

TEST(TranscriptPlaceholder, Table) {
  const std::optional<std::string> none;
  struct Case {
    bool empty, loaded;
    std::optional<std::string> host, last;
    AgentTranscriptPlaceholder want;
  };
  const Case cases[] = {
      {false, true, "box", "hi", {}},                       // rows win over everything
      {true, false, none, "hi", {}},                        // first read still running
      {true, false, "box", none, {Kind::remote, "box"}},    // remote whatever loaded says
      {true, true, std::string(), none, {Kind::remote, ""}},  // any host text
      {true, true, none, std::string(), {Kind::nothing, ""}},
      {true, true, none, none, {Kind::nothing, ""}},
      {true, true, none, "last words", {Kind::lastMessage, "last words"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(agentTranscriptPlaceholder(c.empty, c.loaded, c.host, c.last), c.want) << "case " << i;
  }
}

TEST(TranscriptBlocks, ToolRunsBecomeGroupsKeyedByTheirFirstItem) {
  const std::vector<AgentTranscriptItem> items = {item(0, Role::user), item(1, Role::tool), item(2, Role::tool),
                                                  item(3, Role::assistant), item(4, Role::tool)};
  const auto blocks = agentTranscriptBlocks(items);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].id, 0);
  EXPECT_TRUE(blocks[0].tools.empty());
  EXPECT_EQ(blocks[1].id, 1);
  EXPECT_EQ(blocks[1].item, items[1]);
  EXPECT_EQ(blocks[1].tools, (std::vector{items[1], items[2]}));
  EXPECT_EQ(blocks[2].id, 3);
  EXPECT_EQ(blocks[3].tools, std::vector{items[4]});
  EXPECT_TRUE(agentTranscriptBlocks({}).empty());
}

TEST(TranscriptBlocks, AnEmptyNonToolItemEndsARun) {
  auto blank = item(2, Role::assistant);
  blank.text.clear();
  const auto blocks = agentTranscriptBlocks({item(1, Role::tool), blank, item(3, Role::tool)});
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].id, 3);
}

TEST(TranscriptFocus, NewestReplyElseLastItem) {
  struct Case {
    std::vector<AgentTranscriptItem> items;
    std::optional<int> want;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{item(0, Role::user), item(1, Role::assistant), item(2, Role::tool)}, 1},
      {{item(0, Role::assistant), item(1, Role::nextStep), item(2, Role::user)}, 1},
      {{item(0, Role::user), item(1, Role::plan)}, 1},
      {{item(0, Role::user), item(1, Role::tool), item(2, Role::tool)}, 2},  // inside a group: no row has it
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(agentTranscriptFocus(cases[i].items), cases[i].want) << i;
}

TEST(TranscriptViewport, ClampedStoredHeightAndResizeOnlyWhenTheViewportMoves) {
  agentTranscriptHeights().clear();
  EXPECT_EQ(agentTranscriptViewportHeight("never"), 260);

  std::optional<double> shown;
  EXPECT_TRUE(agentMeasureTranscript("a", 30, shown));
  EXPECT_EQ(shown, 44);
  EXPECT_EQ(agentTranscriptViewportHeight("a"), 44);
  EXPECT_EQ(agentTranscriptHeights().at("a"), 30);  // stored unclamped

  EXPECT_TRUE(agentMeasureTranscript("a", 120, shown));
  EXPECT_EQ(shown, 120);
  EXPECT_FALSE(agentMeasureTranscript("a", 120.4, shown));  // within half a point: not stored
  EXPECT_EQ(agentTranscriptHeights().at("a"), 120);
  EXPECT_FALSE(agentMeasureTranscript("a", 0, shown));
  EXPECT_FALSE(agentMeasureTranscript("a", -5, shown));

  EXPECT_TRUE(agentMeasureTranscript("a", 500, shown));
  EXPECT_EQ(shown, 260);
  EXPECT_FALSE(agentMeasureTranscript("a", 800, shown));  // stored, but the viewport stays 260
  EXPECT_EQ(agentTranscriptHeights().at("a"), 800);

  std::optional<double> reopened;  // a new view of a measured session starts unset
  EXPECT_TRUE(agentMeasureTranscript("b", 100, reopened));
  std::optional<double> again = 100.0;
  EXPECT_FALSE(agentMeasureTranscript("b", 100.2, again));
}

}  // namespace
}  // namespace nimbar
