// The opened session over real transcript files: loading, the cache, the
// shared poll, dropped results, the facts line, sub-agents, request cards,
// the Codex card in place of the composer, hosting in the agents tab (the
// composer keeps the keyboard across its rebuilds) and the panel resize.
#include "agents/requests/pending_request.h"
#include "agents/session/transcript_blocks.h"
#include "agents/session/transcript_load.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/codex_question_card.h"
#include "panel/agents/composer_field.h"
#include "panel/agents/session_composer.h"
#include "panel/agents/session_expanded.h"
#include "panel/agents/transcript_list.h"
#include "session_rows_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <semaphore>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Runs the opened session view on a transcript file that the tests write and extend, and checks
// what it loads, shows, caches and drops. The fixture empties the process-wide transcript caches
// and writes one question and one reply; put() stores a session in the model, and open() builds
// the view and shows it, which starts the reading. Reads run on another thread, so results are
// awaited with waitUntil(). Two tests swap the loader's reader for one that blocks, to fix the
// order in which reads end.
AgentTranscriptItem userItem(const std::string& text) {
  AgentTranscriptItem item;
  item.text = text;
  return item;
}

// The text goes into the JSON unescaped, so it must not hold quotes or backslashes. The closing
// line break ends the record.
std::string userLine(const std::string& text) {
  return R"({"type":"user","message":{"role":"user","content":")" + text + R"("}})" "\n";
}
// Carries a usage block too: 10 tokens in and, by default, 5 out, which the facts line adds up to
// 15.
std::string replyLine(const std::string& id, const std::string& text, int out = 5) {
  return R"({"type":"assistant","message":{"id":")" + id + R"(","role":"assistant","content":[{"type":"text","text":")" +
         text + R"("}],"usage":{"input_tokens":10,"output_tokens":)" + std::to_string(out) +
         R"(,"cache_read_input_tokens":0,"cache_creation_input_tokens":0}}})" "\n";
}
// Creates the file if needed, but not its folder. The stream closes on return, so the text is in
// the file before the test goes on.
void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

struct ExpandedTest : ::testing::Test {
  test::RowsModel rows;
  NimbarModel& model = *rows.model;
  AgentRequestCards cards{model};  // the agents tab's, which the view shows its requests' cards from
  // Lies below the home folder of rows, so it must be declared after rows.
  fs::path transcript = rows.home / "project" / "s1.jsonl";

  void SetUp() override {
    agentTranscriptCache().clear();
    agentTranscriptHeights().clear();
    fs::create_directories(transcript.parent_path());
    append(transcript, userLine("Fix the build") + replyLine("m1", "Fixed it."));
  }
  AgentSession session(const std::string& id = "s1") {
    auto s = agentNewSession(id, "claude", "/work/app", AgentStatus::idle, 1000, 1000);
    s.transcript = transcript.string();
    return s;
  }
  // Works on a copy of the table and sets it whole, so the model learns of the change through
  // setAgents().
  void put(const AgentSession& s) {
    auto table = model.agents();
    table[s.id] = s;
    model.setAgents(table);
  }
  // The view has no parent and belongs to the caller, so a test can close it at a chosen moment.
  std::unique_ptr<AgentSessionExpanded> open(const AgentSession& s) {
    auto view = std::make_unique<AgentSessionExpanded>(model, s, cards);
    view->resize(602, 500);
    view->show();
    return view;
  }
};

TEST_F(ExpandedTest, ReadsOnAppearingAndAgainWhenTheFileGrows) {
  const auto s = session();
  put(s);
  auto view = open(s);
  ASSERT_TRUE(test::waitUntil([&] { return view->items().size() == 2; }));
  EXPECT_TRUE(view->loaded());
  EXPECT_FALSE(view->stamp().empty());
  // The token counts are awaited on their own; they need not arrive together with the rows.
  ASSERT_TRUE(test::waitUntil([&] { return view->tokens().has_value(); }));
  EXPECT_EQ(view->tokens()->output, 5);
  EXPECT_NE(view->factsText().indexOf("15 tokens (5 out, 0 cache reads)"), -1) << view->factsText().toStdString();
  EXPECT_EQ(agentTranscriptCache().at("s1").size(), 2u);

  // A line appended to the file shows on the shared poll.
  append(transcript, userLine("And the docs"));
  // Nothing tells the view about the new line, so the wait has to be long enough for a poll to
  // come round.
  ASSERT_TRUE(test::waitUntil([&] { return view->items().size() == 3; }, 5000));
  EXPECT_EQ(view->items().back().text, "And the docs");
}

TEST_F(ExpandedTest, NoPathOrARemoteSessionIsLoadedAtOnceWithoutARead) {
  auto s = session();
  s.transcript.reset();
  put(s);
  auto view = open(s);
  EXPECT_TRUE(view->loaded());
  EXPECT_TRUE(view->stamp().empty());
  // Generation 0 means that no read was ever started.
  EXPECT_EQ(view->loader().generation(), 0u);

  auto remote = session("r1");
  remote.host = "buildbox";
  // With a host set, the path belongs to another machine and must not be opened here.
  remote.transcript = "/nowhere/here.jsonl";
  put(remote);
  auto far = open(remote);
  EXPECT_TRUE(far->loaded());
  EXPECT_EQ(far->loader().generation(), 0u);
  QApplication::processEvents();
  // The note is a row with an id of its own after the bottom one; it must name the host.
  QWidget* note = far->transcript()->mountedRow(agentTranscriptBottomID + 2);
  ASSERT_NE(note, nullptr);
  EXPECT_NE(note->accessibleName().indexOf("buildbox"), -1);
}

TEST_F(ExpandedTest, AReopenedSessionShowsItsCacheAtOnceAndForgettingDropsIt) {
  const auto s = session();
  put(s);
  {
    // The view closes at the end of this block, and its rows stay behind in the cache.
    auto view = open(s);
    ASSERT_TRUE(test::waitUntil([&] { return view->items().size() == 2; }));
  }
  append(transcript, userLine("Later"));
  auto again = open(s);  // before any event runs, the cached rows are there
  EXPECT_EQ(again->items().size(), 2u);
  EXPECT_TRUE(again->loaded());
  // The cached rows are only a start: the view still reads the file and finds the third line.
  ASSERT_TRUE(test::waitUntil([&] { return again->items().size() == 3; }));

  model.forgetAgent("s1");
  EXPECT_FALSE(agentTranscriptCache().count("s1"));
}

TEST_F(ExpandedTest, AReadEndingAfterTheSessionWentChangesNothing) {
  const auto s = session();
  put(s);
  // Built without open(), because the reader has to be replaced before showing the view starts a
  // read.
  auto view = std::make_unique<AgentSessionExpanded>(model, s, cards);
  std::binary_semaphore release(0);
  std::atomic<bool> done = false;
  view->loader().readItems = [&](const std::string& path, bool) {
    // Holds the read on its own thread until the session has been removed from the model.
    release.acquire();
    done = true;
    return std::vector{userItem(path)};
  };
  view->show();
  model.removeAgent("s1");
  release.release();
  // The reader refers to locals of this test, so it must be through with them before they go.
  ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
  // The condition never holds, so this just gives a late result 100 ms in which to arrive and do
  // harm.
  test::waitUntil([] { return false; }, 100);
  EXPECT_TRUE(view->items().empty());
  EXPECT_FALSE(agentTranscriptCache().count("s1"));
}

TEST_F(ExpandedTest, ASlowOlderReadLosesToANewerOne) {
  const auto s = session();
  put(s);
  auto view = std::make_unique<AgentSessionExpanded>(model, s, cards);
  std::binary_semaphore releaseFirst(0);
  std::atomic<int> reads = 0;
  // Each read takes the reader set when it starts.
  view->loader().readItems = [&](const std::string&, bool) {
    releaseFirst.acquire();
    ++reads;
    return std::vector{userItem("old")};
  };
  view->show();  // read 1 (slow)
  view->loader().readItems = [&](const std::string&, bool) {
    ++reads;
    return std::vector{userItem("new")};
  };
  auto updated = s;
  // A newer time on the record makes the view read again while the first read is still held.
  updated.updated = 2000;
  view->setSession(updated);  // read 2
  ASSERT_TRUE(test::waitUntil([&] { return !view->items().empty(); }));
  // Let go only once the new rows are showing, so the old result is the last to arrive.
  releaseFirst.release();
  ASSERT_TRUE(test::waitUntil([&] { return reads == 2; }));
  test::waitUntil([] { return false; }, 100);
  EXPECT_EQ(view->items().at(0).text, "new");
}

TEST_F(ExpandedTest, ShowsTheLastFourRunningSubagentsOldestFirst) {
  auto s = session();
  s.subagents.emplace();
  for (int i = 0; i < 6; ++i) {
    AgentSubagent a;
    a.id = "a" + std::to_string(i);
    a.type = "helper" + std::to_string(i);
    a.started = 900;
    s.subagents->push_back(a);
  }
  put(s);
  auto view = open(s);
  auto* lines = view->subagentLines();
  EXPECT_TRUE(lines->isVisible());
  // Four lines of 14 pixels with three gaps of 2 make 62; all six would take 94.
  EXPECT_EQ(lines->height(), 4 * 14 + 3 * 2);

  auto none = session();
  auto plain = open(none);
  EXPECT_FALSE(plain->subagentLines()->isVisible());
}

TEST_F(ExpandedTest, RequestCardsOfThisSessionOnlyOldestFirstUnderTheTranscript) {
  auto s = session();
  put(s);
  auto request = [](const std::string& id, const std::string& session, int age) {
    auto r = std::make_shared<AgentPendingRequest>();
    r->id = id;
    r->sessionId = session;
    r->source = "claude";
    r->tool = "Bash";
    r->input = {{"command", "make " + id}};
    r->created = std::chrono::system_clock::now() - std::chrono::seconds(age);
    return r;
  };
  // Neither sorted by age nor all of one session, so the view has to do both the ordering and the
  // choosing.
  model.agentRequests = std::vector{request("newer", "s1", 1), request("other", "s2", 5), request("older", "s1", 9)};
  auto view = open(s);
  QApplication::processEvents();
  const auto shown = view->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(shown.size(), 2);
  std::vector<std::pair<int, std::string>> order;
  // Sorted by height on the screen, because the order of findChildren() says nothing about where
  // the cards are.
  for (auto* card : shown) order.push_back({card->mapTo(view.get(), QPoint()).y(), card->requestId()});
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order[0].second, "older");
  EXPECT_EQ(order[1].second, "newer");
  // Even the topmost card must start below the transcript.
  EXPECT_GT(order[0].first, view->transcript()->geometry().bottom());
}

TEST_F(ExpandedTest, TheCodexCardReplacesTheComposerOnlyWithAQuestion) {
  auto s = session();
  s.source = "codex";
  s.status = AgentStatus::question;
  put(s);
  auto view = open(s);
  // The status alone does not bring up the card; it needs the question itself.
  EXPECT_TRUE(view->composer()->isVisible());  // a question status without a question
  EXPECT_EQ(view->codexCard(), nullptr);

  AgentCodexQuestion question;
  question.id = "call_1";
  question.text = "Which database?";
  question.items = {{"Which database?", {{"SQLite", ""}, {"Postgres", ""}}, false}};
  s.codexQuestion = question;
  view->setSession(s);
  ASSERT_NE(view->codexCard(), nullptr);
  EXPECT_TRUE(view->codexCard()->isVisible());
  EXPECT_FALSE(view->composer()->isVisible());
  EXPECT_FALSE(view->codexCard()->canAnswer());  // the route is still being found
}

TEST_F(ExpandedTest, ThePanelResizesOnlyWhenTheViewportChanges) {
  const auto s = session();
  put(s);
  int resizes = 0;
  model.sizeChanged = [&] { ++resizes; };
  auto view = open(s);
  ASSERT_TRUE(test::waitUntil([&] { return view->items().size() == 2; }));
  QApplication::processEvents();
  ASSERT_TRUE(view->transcriptHeight().has_value());
  const double viewport = *view->transcriptHeight();
  // Two short rows need less than 260, the height given for a session never seen, so the view must
  // have measured its content.
  EXPECT_LT(viewport, 260);
  EXPECT_EQ(view->transcript()->height(), static_cast<int>(viewport));
  EXPECT_EQ(agentTranscriptViewportHeight("s1"), viewport);
  const int before = resizes;
  // Fitting the view to its content has asked for at least one resize; the count from here on must
  // stand still.
  EXPECT_GE(before, 1);
  // The same content read again: no resize.
  view->load();
  test::waitUntil([] { return false; }, 200);
  EXPECT_EQ(resizes, before);
}

TEST_F(ExpandedTest, TheAgentsTabKeepsOneOpenedViewAcrossRebuilds) {
  // Fills process-wide slots that the agents tab uses; the last line of the test empties them
  // again.
  fillAgentSessionSlots();
  model.agentHooksInstalled = true;
  auto s = session();
  put(s);
  model.agentDetail = std::optional<std::string>("s1");
  AgentPanel panel(model);
  panel.setFixedWidth(670);
  panel.show();
  QApplication::processEvents();
  auto views = panel.findChildren<AgentSessionExpanded*>();
  ASSERT_EQ(views.size(), 1);
  // Turns null when the view is deleted, so it shows whether a rebuild kept this very view.
  QPointer<AgentSessionExpanded> first = views[0];
  // The composer takes the keyboard once its route is known.
  auto* composer = first->findChild<AgentSessionComposer*>();
  // A ready-made route enables the field without any tmux server.
  composer->setRouteLookup([](const AgentSession&) { return AgentInputRoute::tmux("work:0.0", "/dev/pts/9"); });
  composer->appear();
  auto* field = composer->field();
  ASSERT_TRUE(test::waitUntil([&] { return field->isEnabled(); }));
  panel.activateWindow();
  // A widget gets the keyboard only in the active window, so hasFocus() would fail before this.
  ASSERT_TRUE(test::waitUntil([&] { return panel.isActiveWindow(); }, 5000));
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());

  s.updated = 3000;  // a hook event: the tab rebuilds with the new record
  put(s);
  panel.refresh();
  // Two passes, since work done in the first can post more for the second.
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->session().updated, 3000);
  EXPECT_TRUE(field->hasFocus()) << "the rebuild took the keyboard from the composer";
  EXPECT_EQ(model.agentListLinks.transcriptViewportHeight("never-seen"), 260);

  model.agentDetail = std::optional<std::string>();  // closed: the view goes
  panel.refresh();
  // processEvents() can leave deleteLater() objects alive, so their deletion is carried out
  // explicitly before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  agentPanelSlots() = {};
}

}  // namespace
}  // namespace nimbar
