// Renders the opened session from the recorded transcripts and from a
// hand-made one (pending message, "New messages"), light and dark, into
// <build>/renders/session-frame/ for a person to look at, and checks the
// pixel facts that show a fault.
#include "agents/session/transcript_blocks.h"
#include "agents/session/transcript_load.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/session_composer.h"
#include "panel/agents/session_expanded.h"
#include "panel/agents/transcript_list.h"
#include "panel/agents/transcript_row.h"
#include "session_rows_fixture.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using Role = AgentTranscriptItem::Role;

// Opens a session view in a test frame, fills its transcript from recorded files or by hand, saves
// the picture and checks sizes and colours in it. Render joins the steps: open() stores the
// session in the model before building the view on it, settle() lets the layout finish, and save()
// settles again before it takes the image. The transcript caches are process-wide, so each Render
// empties them first. The suite runs once per theme, and the theme becomes part of the file name.
const fs::path kFixtures = fs::path(NIMBAR_SOURCE_DIR) / "tests/agents/sources/fixtures";
constexpr int kPanelWidth = 670;
// The panel less 24 pixels on each side: 670 - 48 = 622.
const int kViewWidth = static_cast<int>(kPanelWidth - 2 * 24);

QString folder() {
  const QString path = QStringLiteral(NIMBAR_BINARY_DIR) + "/renders/session-frame";
  QDir().mkpath(path);
  return path;
}

// Adds up the differences of the three channels, so it runs from 0 to 3; alpha is ignored. Being
// off by 0.04 in every channel gives 0.12.
double distance(QColor a, QColor b) {
  return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) + std::abs(a.blueF() - b.blueF());
}

AgentTranscriptItem item(int id, Role role, const std::string& text) {
  AgentTranscriptItem i;
  i.id = id;
  i.role = role;
  i.text = text;
  return i;
}

// Members are destroyed in reverse order, so the frame goes before the cards and the model that
// the views in it refer to.
struct Render {
  test::RowsModel rows;
  NimbarModel& model = *rows.model;
  AgentRequestCards cards{model};
  std::unique_ptr<test::RowsFrame> frame;

  explicit Render(bool light) {
    rows.setLight(light);
    // Rows or heights kept from an earlier render under the same session id would otherwise show
    // up in this one.
    agentTranscriptCache().clear();
    agentTranscriptHeights().clear();
    frame = std::make_unique<test::RowsFrame>(rows, kViewWidth);
  }
  AgentSessionExpanded* open(const AgentSession& s) {
    auto table = model.agents();
    table[s.id] = s;
    model.setAgents(table);
    auto* view = frame->add(new AgentSessionExpanded(model, s, cards));
    frame->show();
    return view;
  }
  void settle() {
    // Handling one event can post further ones, hence several passes. The frame then takes its new
    // size, and the last pass lays that out.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    frame->frame.adjustSize();
    QApplication::processEvents();
  }
  QImage save(const QString& name) {
    settle();
    QImage image = frame->image();
    image.save(folder() + "/" + name + (model.pref->light ? "-light" : "-dark") + ".png");
    return image;
  }
};

class SessionRenders : public ::testing::TestWithParam<bool> {};

TEST_P(SessionRenders, RecordedTranscripts) {
  for (const char* name : {"claude", "codex"}) {
    Render r(GetParam());
    // The name serves as the session's source and also picks the recording: "claude" reads
    // claude.jsonl.
    auto s = agentNewSession(std::string("rec-") + name, name, "/home/user/project", AgentStatus::idle, 1000, 1000);
    s.transcript = (kFixtures / (std::string(name) + ".jsonl")).string();
    s.contextPercent = 42.7;
    s.turnDurations = std::vector<double>{12, 18};
    if (std::string(name) == "claude") {  // two running sub-agents above the transcript
      s.subagents.emplace();
      for (const char* type : {"Explore", "code-reviewer"}) {
        AgentSubagent a;
        a.id = type;
        a.type = type;
        a.tool = "Read";
        a.detail = "src/parser.cpp";
        // Counted back from the model's own clock, so the agent is 75 seconds old whatever that
        // clock reads.
        a.started = r.model.scheduler().nowMs() / 1000.0 - 75;
        s.subagents->push_back(a);
      }
    }
    auto* view = r.open(s);
    // Waits for rows as well, since a view can be loaded and still be empty.
    ASSERT_TRUE(test::waitUntil([&] { return view->loaded() && !view->items().empty(); })) << name;
    const QImage image = r.save(QString("recorded-") + name);
    EXPECT_GT(image.height(), 100) << name;
    EXPECT_GT(view->transcript()->mountedCount(), 0) << name;
  }
}

// A long conversation scrolled up, new items arrived, a message pending.
TEST_P(SessionRenders, NewMessagesAndAFadedPendingRow) {
  Render r(GetParam());
  auto s = agentNewSession("hand", "claude", "/home/user/project", AgentStatus::idle, 1000, 1000);
  // No such file is written, so the rows come only from the setItems() calls below.
  s.transcript = (r.rows.home / "none.jsonl").string();
  auto* view = r.open(s);
  AgentTranscriptList* list = view->transcript();
  std::vector<AgentTranscriptItem> items;
  // Even ids are the user's and odd ones the assistant's, so 22 is the last question; it is the
  // sent bubble compared below.
  for (int i = 0; i < 24; ++i)
    items.push_back(item(i, i % 2 ? Role::assistant : Role::user,
                         i % 2 ? "Reply " + std::to_string(i) + ": the parser now splits tokens in one pass."
                               : "Question " + std::to_string(i)));
  list->setItems(items, true);
  r.settle();
  // Moves 120 pixels up from the end, so the next reply arrives out of sight and counts as unseen.
  // The scroll range is right only after the settle above.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - 120);
  r.settle();
  items.push_back(item(24, Role::assistant, "A new reply while you read above."));
  list->setItems(items, true);
  const QImage unseen = r.save("new-messages");
  ASSERT_TRUE(list->unseen());

  // The capsule: the text colour at 90 % over the panel.
  auto* button = list->newMessagesButton();
  // Three pixels in from the left at half height: inside the capsule but clear of its label.
  const QPoint inCapsule = button->mapTo(&r.frame->frame, QPoint(3, button->height() / 2));
  const QColor fg = r.model.fg(), bg = r.rows.background();
  const QColor want = QColor::fromRgbF(0.9 * fg.redF() + 0.1 * bg.redF(), 0.9 * fg.greenF() + 0.1 * bg.greenF(),
                                       0.9 * fg.blueF() + 0.1 * bg.blueF());
  EXPECT_LT(distance(unseen.pixelColor(inCapsule), want), 0.12);

  // The pending row: the same bubble as a sent one, at 60 %.
  list->setPending(std::string("Question 24"));
  r.settle();
  const QImage pending = r.save("pending");
  auto* faded = qobject_cast<AgentTranscriptRow*>(list->mountedRow(agentTranscriptPendingID));
  auto* sent = qobject_cast<AgentTranscriptRow*>(list->mountedRow(22));
  ASSERT_NE(faded, nullptr);
  ASSERT_NE(sent, nullptr);
  auto bubblePixel = [&](AgentTranscriptRow* row) {
    const QRect bubble = row->bubbleRect();
    // Four pixels in from the bubble's left edge, where its fill shows and not its text.
    return pending.pixelColor(row->mapTo(&r.frame->frame, QPoint(bubble.left() + 4, bubble.center().y())));
  };
  const double sentContrast = distance(bubblePixel(sent), bg);
  const double fadedContrast = distance(bubblePixel(faded), bg);
  // Also guards the division below: a bubble with no contrast to the panel would make the ratio
  // meaningless.
  ASSERT_GT(sentContrast, 0.02);
  // At 60 % opacity a colour lies 0.6 of the way from the panel to the full bubble. Ratios from
  // 0.45 to 0.75 pass.
  EXPECT_NEAR(fadedContrast / sentContrast, 0.6, 0.15);
  EXPECT_FALSE(list->unseen());  // sending scrolled to the bottom
}

INSTANTIATE_TEST_SUITE_P(Themes, SessionRenders, ::testing::Values(true, false),
                         [](const auto& test) { return test.param ? "Light" : "Dark"; });

}  // namespace
}  // namespace nimbar
