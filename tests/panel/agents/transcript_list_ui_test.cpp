// The transcript list through its real scroll bar: rows mounted only in
// view, heights kept per entry, the start position, following new content,
// "New messages", the pending row and the tool groups' open state.
#include "panel/agents/thinking_row.h"
#include "panel/agents/tool_group_row.h"
#include "panel/agents/transcript_list.h"
#include "panel/agents/transcript_row.h"
#include "session_rows_fixture.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using Role = AgentTranscriptItem::Role;

AgentTranscriptItem item(int id, Role role, const std::string& text) {
  AgentTranscriptItem i;
  i.id = id;
  i.role = role;
  i.text = text;
  return i;
}

// Users and replies of several lines each, a run of tools in between.
std::vector<AgentTranscriptItem> conversation(int count) {
  std::vector<AgentTranscriptItem> items;
  for (int i = 0; i < count; ++i) {
    const Role role = i % 5 == 3 || i % 5 == 4 ? Role::tool : i % 5 == 0 ? Role::user : Role::assistant;
    std::string text = role == Role::tool ? "Bash  make test " + std::to_string(i) : "Message " + std::to_string(i);
    if (role == Role::assistant) text += "\n\nA second paragraph that wraps across the row at this width, " + text;
    items.push_back(item(i, role, text));
  }
  return items;
}

struct ListTest : ::testing::Test {
  test::RowsModel rows;
  AgentSession session = agentNewSession("s1", "claude", "/work/app", AgentStatus::idle, 1000, 1000);
  std::unique_ptr<AgentTranscriptList> list;

  void SetUp() override {
    list = std::make_unique<AgentTranscriptList>(*rows.model, session);
    list->setRowWidth(320);
    list->resize(340, 200);
    list->show();
  }
  QScrollBar* bar() { return list->verticalScrollBar(); }
  void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  bool atBottom() { return bar()->value() == bar()->maximum(); }
  // The user drags the bar (content unchanged).
  void userScrollsTo(int value) {
    bar()->setValue(value);
    settle();
  }
};

TEST_F(ListTest, MountsOnlyRowsInViewAndKeepsHeightsPerEntry) {
  const auto items = conversation(120);
  list->setItems(items, true);
  settle();
  const double height = list->contentHeight();
  EXPECT_GT(height, 2000);
  EXPECT_GT(list->mountedCount(), 0);
  EXPECT_LT(list->mountedCount(), 15);
  EXPECT_TRUE(atBottom());
  EXPECT_NE(list->mountedRow(118), nullptr);  // the newest block (a tool group) is in view
  EXPECT_EQ(list->mountedRow(0), nullptr);

  userScrollsTo(0);
  EXPECT_NE(list->mountedRow(0), nullptr);
  EXPECT_EQ(list->mountedRow(118), nullptr);
  // A mounted row sits where its entry starts, and is as tall as kept.
  QWidget* first = list->mountedRow(0);
  EXPECT_EQ(first->y(), 0);
  EXPECT_EQ(first->height(), first->heightForWidth(320));

  // The same items again change nothing; one more item only adds its own.
  const auto top = list->entryTop(60);
  auto more = items;
  more.push_back(item(120, Role::user, "One more"));
  list->setItems(more, true);
  settle();
  EXPECT_EQ(list->entryTop(60), top);
  EXPECT_GT(list->contentHeight(), height);
}

TEST_F(ListTest, StartsAtTheLastReplyWhenIdleAndAtTheBottomWhileWorking) {
  auto items = conversation(30);
  items.push_back(item(30, Role::user, "Thanks"));
  list->setItems(items, true);
  settle();
  const int replyTop = static_cast<int>(*list->entryTop(27));  // the newest assistant item
  EXPECT_EQ(bar()->value(), std::min(replyTop, bar()->maximum()));

  AgentTranscriptList working(*rows.model, session);
  working.setRowWidth(320);
  working.resize(340, 200);
  working.show();
  working.setWorking(AgentThinkingLine{"Thinking", "", 1000.0});
  working.setItems(items, true);
  settle();
  EXPECT_EQ(working.verticalScrollBar()->value(), working.verticalScrollBar()->maximum());
  EXPECT_NE(qobject_cast<AgentThinkingRow*>(working.mountedRow(agentTranscriptBottomID + 1)), nullptr);
}

TEST_F(ListTest, AFocusInsideAToolGroupScrollsNowhere) {
  list->setItems({item(0, Role::user, "Go"), item(1, Role::tool, "Bash  ls"), item(2, Role::tool, "Bash  pwd")}, true);
  settle();
  EXPECT_EQ(bar()->value(), 0);
}

TEST_F(ListTest, FollowsAtTheBottomAndOffersNewMessagesWhenScrolledUp) {
  auto items = conversation(40);
  list->setItems(items, true);
  settle();
  list->scrollToBottom(false);
  settle();
  ASSERT_TRUE(atBottom());

  // At the bottom: a new item keeps the list at the bottom.
  items.push_back(item(40, Role::assistant, "Done with the first part."));
  list->setItems(items, true);
  settle();
  EXPECT_TRUE(atBottom());
  EXPECT_FALSE(list->unseen());

  // Scrolled up 100: the position stays and "New messages" shows.
  userScrollsTo(bar()->maximum() - 100);
  EXPECT_FALSE(list->following());
  const int kept = bar()->value();
  items.push_back(item(41, Role::assistant, "And the second."));
  list->setItems(items, true);
  settle();
  EXPECT_EQ(bar()->value(), kept);
  EXPECT_TRUE(list->unseen());
  EXPECT_TRUE(list->newMessagesButton()->isVisible());
  EXPECT_EQ(list->newMessagesButton()->accessibleName(), "New messages");

  // The working line coming while scrolled up is no news.
  AgentTranscriptList quiet(*rows.model, session);
  quiet.setRowWidth(320);
  quiet.resize(340, 200);
  quiet.show();
  quiet.setItems(items, true);
  settle();
  quiet.verticalScrollBar()->setValue(quiet.verticalScrollBar()->maximum() - 100);
  settle();
  quiet.setWorking(AgentThinkingLine{"Thinking", "", 1000.0});
  settle();
  EXPECT_FALSE(quiet.unseen());
  EXPECT_FALSE(quiet.newMessagesButton()->isVisible());

  // Pressing the button scrolls down (animated) and hides it.
  QTest::mouseClick(list->newMessagesButton(), Qt::LeftButton);
  EXPECT_FALSE(list->unseen());
  EXPECT_TRUE(test::waitUntil([&] { return atBottom(); }, 2000));
  EXPECT_FALSE(list->newMessagesButton()->isVisible());
  EXPECT_TRUE(list->following());
}

TEST_F(ListTest, ScrollingBackByHandHidesNewMessages) {
  auto items = conversation(40);
  list->setItems(items, true);
  settle();
  list->scrollToBottom(false);
  settle();
  userScrollsTo(bar()->maximum() - 100);
  items.push_back(item(40, Role::user, "More"));
  list->setItems(items, true);
  settle();
  ASSERT_TRUE(list->unseen());
  // A drag is many scroll events; the first after the content grew only
  // notes the new height.
  userScrollsTo(bar()->maximum() - 50);
  EXPECT_TRUE(list->unseen());
  userScrollsTo(bar()->maximum() - 10);
  EXPECT_FALSE(list->unseen());
  EXPECT_TRUE(list->following());
}

TEST_F(ListTest, APendingMessageScrollsDownAndIsFaded) {
  const auto items = conversation(40);
  list->setItems(items, true);
  settle();
  userScrollsTo(0);
  list->setPending(std::string("Please also update the docs"));
  settle();
  EXPECT_TRUE(atBottom());
  auto* row = qobject_cast<AgentTranscriptRow*>(list->mountedRow(agentTranscriptPendingID));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->item().role, Role::user);
  EXPECT_NE(row->graphicsEffect(), nullptr);
  list->setPending(std::nullopt);
  settle();
  EXPECT_EQ(list->mountedRow(agentTranscriptPendingID), nullptr);
}

TEST_F(ListTest, AnOpenedToolGroupStaysOpenAcrossReReads) {
  std::vector<AgentTranscriptItem> items = {item(0, Role::user, "Go"), item(1, Role::tool, "Bash  ls"),
                                            item(2, Role::tool, "Bash  pwd"), item(3, Role::assistant, "Done")};
  list->setItems(items, true);
  settle();
  auto* group = qobject_cast<AgentToolGroupRow*>(list->mountedRow(1));
  ASSERT_NE(group, nullptr);
  const double closed = list->contentHeight();
  QTest::mouseClick(group->header(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(list->openGroups().count(1));
  EXPECT_GT(list->contentHeight(), closed);
  items.push_back(item(4, Role::user, "Next"));
  list->setItems(items, true);
  settle();
  group = qobject_cast<AgentToolGroupRow*>(list->mountedRow(1));
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->header()->open());
}

TEST_F(ListTest, Placeholders) {
  EXPECT_EQ(list->mountedCount(), 0);  // nothing while the first read runs
  list->setItems({}, true);
  settle();
  ASSERT_EQ(list->mountedCount(), 1);
  EXPECT_EQ(list->mountedRow(agentTranscriptBottomID + 2)->accessibleName(), "Nothing to show yet.");

  session.lastMessage = "The last words";
  list->setSession(session);
  settle();
  auto* row = qobject_cast<AgentTranscriptRow*>(list->mountedRow(agentTranscriptLastMessageID));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->item().text, "The last words");
  EXPECT_EQ(row->item().role, Role::assistant);

  session.host = "buildbox";
  list->setSession(session);
  settle();
  EXPECT_EQ(list->mountedRow(agentTranscriptBottomID + 2)->accessibleName(),
            "This remote session's transcript lives on buildbox and can't be shown here.");
}

}  // namespace
}  // namespace nimbar
