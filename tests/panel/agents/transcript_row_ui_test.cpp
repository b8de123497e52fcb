// The transcript rows on a real model: the two layout caches, the bubble
// and the reply as the row sizes them, the tool line, tool groups, the
// thinking row's clock, the task list card and the hidden-sessions note.
#include "agents/session/tool_summary.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/desktop_access_notice.h"
#include "panel/agents/hidden_sessions_note.h"
#include "panel/agents/rendered_reply.h"
#include "panel/agents/task_list_card.h"
#include "panel/agents/thinking_row.h"
#include "panel/agents/tool_group_row.h"
#include "panel/agents/transcript_row.h"
#include "panel/agents/user_bubble.h"
#include "panel/controls/panel_font.h"
#include "session_rows_fixture.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using Role = AgentTranscriptItem::Role;
using test::RowsFrame;
using test::RowsModel;

// The tool name can be left out for user, assistant and plan items; it is kept apart from the
// text, which repeats it at the start of a tool line.
AgentTranscriptItem item(Role role, const std::string& text, const std::string& tool = {}) {
  AgentTranscriptItem i;
  i.role = role;
  i.text = text;
  i.tool = tool;
  return i;
}

AgentSession session() {
  AgentSession s;
  s.id = "s1";
  s.source = "claude";
  s.terminal = "tmux";
  return s;
}

TEST(TranscriptRow, BubbleCacheKeepsOneEntryPerWidthColourAndText) {
  RowsModel rows;
  auto& cache = agentUserBubbleCache();
  // The cache is shared by everything in the process, so it is emptied first; entries left by
  // another test would upset the exact sizes checked below.
  cache.clear();
  const std::string text = "Say hi from the shell";
  // The theme changes the foreground colour, and the colour is part of the key, so the second pass
  // adds an entry instead of finding the first.
  for (const bool light : {true, false}) {
    rows.setLight(light);
    AgentTranscriptRow row(*rows.model, session(), item(Role::user, text), 126);
    EXPECT_GT(row.heightForWidth(126), 12);
    // The key holds the widest a bubble may be in a row of 126, not 126 itself, so a lookup by row
    // width would miss.
    EXPECT_TRUE(cache.contains(agentUserBubbleKey(agentUserBubbleMaxWidth(126),
                                                  rows.model->fg().name(QColor::HexArgb).toStdString(), text)));
  }
  EXPECT_EQ(cache.size(), 2u);  // the same text in each theme
  // The first call adds an entry and the second, with the same text, colour and width, finds it: 2
  // becomes 3, not 4.
  agentUserBubble(text, Qt::black, 80.8);
  agentUserBubble(text, Qt::black, 80.8);
  EXPECT_EQ(cache.size(), 3u);

  // A limit of 1 point or less lays the text out 1 point wide: the same
  // layout as at 1, broken into more lines than at any real width.
  const AgentUserBubble narrow = agentUserBubble("abc def", Qt::black, 0.5);
  const AgentUserBubble one = agentUserBubble("abc def", Qt::black, 1);
  const AgentUserBubble wide = agentUserBubble("abc def", Qt::black, 200);
  EXPECT_EQ(narrow.size, one.size);
  EXPECT_GE(narrow.size.height(), 2 * wide.size.height());
  EXPECT_LT(narrow.size.width(), wide.size.width());

  cache.clear();
  // The limit is checked before a new entry goes in, so the cache can hold 201: the last of these
  // arrives when there are 200.
  for (int i = 0; i < 201; ++i) agentUserBubble("bubble " + std::to_string(i), Qt::black, 200);
  EXPECT_EQ(cache.size(), 201u);
  // Asking for a bubble that is already there must not empty the cache, even though it is past
  // 200.
  agentUserBubble("bubble 0", Qt::black, 200);  // a hit
  EXPECT_EQ(cache.size(), 201u);
  // A new text at 201 entries empties the cache first and is then stored, which leaves 1.
  agentUserBubble("bubble 201", Qt::black, 200);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(TranscriptRow, ReplyCacheFollowsFontSizeAndEmptiesPast400) {
  RowsModel rows;
  auto& cache = agentReplyCache();
  cache.clear();
  const std::string text = "A reply long enough to wrap over a few lines at this width: " + std::string(30, 'w') +
                           " and then **bold** words, `code` and [a link](https://example.com).";
  rows.setFontPt(10);
  // One row is kept across both font sizes, so it has to read the preference again each time it is
  // asked for its height.
  AgentTranscriptRow row(*rows.model, session(), item(Role::assistant, text), 200);
  const int small = row.heightForWidth(200);
  rows.setFontPt(12);
  const int large = row.heightForWidth(200);
  EXPECT_GT(large, small);
  // The reply is drawn half a point larger than the preference, so 10 and 12 appear in the keys as
  // 10.5 and 12.5. The width in the key is the row's full 200.
  EXPECT_TRUE(cache.contains(agentReplyKey(10.5, rows.model->pref->light, 200, text)));
  EXPECT_TRUE(cache.contains(agentReplyKey(12.5, rows.model->pref->light, 200, text)));
  EXPECT_EQ(cache.size(), 2u);  // the old size stays until the cache empties

  cache.clear();
  // The same rule as for bubbles with a limit of 400: the cache grows to 401, and the next new
  // reply empties it and is stored alone.
  for (int i = 0; i < 401; ++i) agentRenderedReply("reply " + std::to_string(i), 11.5, true, 300);
  EXPECT_EQ(cache.size(), 401u);
  agentRenderedReply("reply 401", 11.5, true, 300);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(TranscriptRow, BubbleAndReplyTextCanBeSelectedAndCopied) {
  RowsModel rows;
  // Adding a row to the layout makes the frame its parent, so the frame deletes it. The frame is
  // declared after rows and is destroyed before the model its rows refer to.
  RowsFrame frame(rows, 400);
  auto* bubble = frame.add(new AgentTranscriptRow(*rows.model, session(), item(Role::user, "Say hi"), 400));
  auto* reply = frame.add(new AgentTranscriptRow(*rows.model, session(), item(Role::assistant, "All **done**.\n\nNext line"), 400));
  auto* tool = frame.add(new AgentTranscriptRow(*rows.model, session(), item(Role::tool, "Bash  ls", "Bash"), 400));
  frame.show();
  // A bubble doesn't fill its row, so the drag is placed from the bubble's own rectangle: from 2
  // inside its left edge to 2 inside its right edge, at half its height.
  const QRect box = bubble->bubbleRect();
  QTest::mousePress(bubble, Qt::LeftButton, {}, box.topLeft() + QPoint(2, box.height() / 2));
  QTest::mouseMove(bubble, box.topRight() + QPoint(-2, box.height() / 2));
  QTest::mouseRelease(bubble, Qt::LeftButton, {}, box.topRight() + QPoint(-2, box.height() / 2));
  EXPECT_EQ(bubble->selectedText(), "Say hi");

  // The drag runs from the top left to the bottom right corner and so covers both paragraphs.
  QTest::mousePress(reply, Qt::LeftButton, {}, QPoint(1, 3));
  QTest::mouseMove(reply, QPoint(reply->width() - 1, reply->height() - 3));
  QTest::mouseRelease(reply, Qt::LeftButton, {}, QPoint(reply->width() - 1, reply->height() - 3));
  // The selection is taken from the rendered text, so the asterisks around the bold word are gone.
  EXPECT_EQ(reply->selectedText(), "All done.\n\nNext line");  // the empty line is a paragraph of its own
  reply->setFocus();
  QTest::keyClick(reply, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "All done.\n\nNext line");
  // A press elsewhere starts afresh; a tool line has nothing to select.
  QTest::mouseClick(reply, Qt::LeftButton, {}, QPoint(1, 3));
  EXPECT_EQ(reply->selectedText(), "");
  EXPECT_EQ(tool->selectedText(), "");
}

TEST(TranscriptRow, ALongToolLineStaysOneLine) {
  RowsModel rows;
  const std::string text = "Bash  " + std::string(400, 'x');
  AgentTranscriptRow row(*rows.model, session(), item(Role::tool, text, "Bash"), 300);
  const QFont mono = nimbarFont(10.5, QFont::Normal, NimbarFontDesign::Monospaced);
  // The text is 406 characters in a row 300 wide, so wrapping would make the height several lines
  // instead of one, rounded up.
  EXPECT_EQ(row.heightForWidth(300), int(std::ceil(QFontMetricsF(mono).height())));
  // The accessible name keeps the whole text, however little of it fits in the row.
  EXPECT_EQ(row.accessibleName().toStdString(), "\u203A " + text);
}

TEST(ToolGroupRow, OpeningAddsALinePerCallAndFlipsTheTip) {
  RowsModel rows;
  const std::vector<AgentTranscriptItem> calls = {item(Role::tool, "Bash  make", "Bash"),
                                                  item(Role::tool, "Read  src/a.cpp", "Read"),
                                                  item(Role::tool, "Grep  parse", "Grep")};
  // Both callbacks hold a reference to this counter, so it is declared before the frame that owns
  // the rows.
  int toggles = 0;
  RowsFrame frame(rows, 400);
  auto* closed = frame.add(new AgentToolGroupRow(*rows.model, calls, false, [&] { ++toggles; }));
  auto* open = frame.add(new AgentToolGroupRow(*rows.model, calls, true, [&] { ++toggles; }));
  frame.show();
  // Bash counts as a command, while Read and Grep are counted together as tools.
  EXPECT_EQ(closed->header()->accessibleName(), "Ran a command, used 2 tools");
  EXPECT_EQ(closed->header()->tip(), "Show tool calls");
  EXPECT_EQ(open->header()->tip(), "Collapse");
  const double line = std::ceil(QFontMetricsF(nimbarFont(10.5, QFont::Normal, NimbarFontDesign::Monospaced)).height());
  // Each call adds one line, rounded up, and 4 more: with a line of 14, three calls add 54.
  EXPECT_EQ(open->heightForWidth(400), closed->heightForWidth(400) + int(3 * (line + 4)));
  EXPECT_EQ(closed->height(), closed->heightForWidth(400));
  // Whether a group is open is given when it is built, and a click is reported through the
  // callback, which here just counts it.
  QTest::mouseClick(closed->header(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  // The chevron turns: the two headers differ only there.
  EXPECT_NE(closed->header()->grab().toImage(), open->header()->grab().toImage());
}

TEST(ThinkingRow, CountsFromTheTurnsStartOnTheModelsClock) {
  RowsModel rows;
  // This is read once and stays put while the clock moves on, so the starts given further down are
  // relative to the beginning of the test.
  const double now = rows.clock.nowMs() / 1000;
  RowsFrame frame(rows, 400);
  // 59.5 seconds have passed, and the text drops the half second instead of rounding up to a
  // minute.
  auto* row = frame.add(new AgentThinkingRow(*rows.model, {"Thinking", "", now - 59.5}));
  frame.show();
  EXPECT_EQ(row->elapsedText(), "59 s");
  EXPECT_EQ(row->height(), 18);
  rows.clock.advance(0.5);  // the tick planned at the next whole second
  EXPECT_EQ(row->elapsedText(), "1 min");
  // The turn has now lasted 3660 seconds, which is 1 hour and 1 minute.
  rows.clock.advance(3600);
  EXPECT_EQ(row->elapsedText(), "1 h 1 min");
  // The clock is 3600.5 seconds past now, so this start is still 29.5 seconds ahead; the elapsed
  // time stops at zero and doesn't go negative.
  row->setLine({"Bash", "npm test", now + 3600 + 30});  // a start in the future
  EXPECT_EQ(row->elapsedText(), "0 s");
  // A line without a start has no elapsed time to show, which is an empty text and not "0 s".
  row->setLine({"Compacting", "", std::nullopt});
  EXPECT_EQ(row->elapsedText(), "");
  setNimbarEnglish(false);
  // The line is set after the language changes, so its text is made in Chinese: 3660.5 seconds,
  // again 1 hour and 1 minute.
  row->setLine({"Thinking", "", now - 60});
  EXPECT_EQ(row->elapsedText(), "1 小时 1 分");
  setNimbarEnglish(true);
}

TEST(TaskListCard, StaleHeadingAndWrappedStepsAddHeight) {
  RowsModel rows;
  AgentTranscriptItem plan = item(Role::plan, "");
  plan.steps = {{"Read the parser", AgentPlanStep::Status::completed},
                {"Split the tokenizer into its own file and keep the old entry point working",
                 AgentPlanStep::Status::inProgress},
                {"Run the tests", AgentPlanStep::Status::pending}};
  AgentTaskListCard fresh(*rows.model, plan, 400);
  plan.stale = true;
  // The plan is changed after the fresh card was built and before either height is read, so the
  // comparison relies on that card having its own copy.
  AgentTaskListCard stale(*rows.model, plan, 400);
  // The two cards share their steps, so the difference is the heading alone: one line at size 11,
  // rounded up, and 6 below or above it.
  EXPECT_EQ(stale.heightForWidth(400) - fresh.heightForWidth(400),
            int(std::ceil(QFontMetricsF(nimbarFont(11)).height())) + 6);
  EXPECT_GT(fresh.heightForWidth(200), fresh.heightForWidth(400));  // the long step wraps
  EXPECT_EQ(stale.accessibleName(), "Plan from before your last message");
}

TEST(HiddenSessionsNote, ShowsItsCountAndCollapsesTheOpenedSession) {
  RowsModel rows;
  rows.model->agentDetail = std::string("s1");
  RowsFrame frame(rows, 400);
  auto* note = frame.add(new AgentHiddenSessionsNote(*rows.model, 3));
  frame.show();
  EXPECT_EQ(note->accessibleName(), "3 other sessions hidden · click here, press Esc or pinch to collapse");
  EXPECT_EQ(note->height(), 26);
  QTest::mouseClick(note, Qt::LeftButton);
  // The arrow reaches the optional that agentDetail holds, so this asks whether a session is still
  // opened after the click.
  EXPECT_FALSE(rows.model->agentDetail->has_value());
}

TEST(HiddenSessionsNote, TheAgentsTabPutsItUnderTheOpenedSession) {
  RowsModel rows;
  // The panel gets its notices through shared slots, so they are filled before the panel is built
  // and set back to null at the end; otherwise they would carry over into later tests.
  fillAgentSessionNoticeSlots();
  rows.model->agentHooksInstalled = true;
  AgentSessionTable table;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "s" + std::to_string(i);
    // Each session is one second older than the one before, which gives the four distinct times.
    table[id] = agentNewSession(id, "claude", "/work/p" + std::to_string(i), AgentStatus::ready, 1'699'999'000 - i,
                                1'699'999'000 - i);
  }
  rows.model->setAgents(table);
  rows.clock.advance(1);
  // The id is taken from the model's own order instead of assuming which session comes first.
  // Opening one of four leaves the 3 that the note counts.
  const std::string first = rows.model->agentDisplayOrder().front()->id;
  rows.model->agentDetail = first;
  AgentPanel panel(*rows.model);
  panel.setFixedWidth(420);
  // Several rounds of events are run because handling one can post another, such as a layout
  // request.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* note = panel.findChild<AgentHiddenSessionsNote*>();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->accessibleName(), "3 other sessions hidden · click here, press Esc or pinch to collapse");
  agentPanelSlots().desktopAccessNotice = nullptr;
  agentPanelSlots().hiddenSessionsNote = nullptr;
}

}  // namespace
}  // namespace nimbar
