// Renders the transcript rows from the recorded Claude Code, Codex and
// Gemini CLI transcripts and from hand-made items (plan, next steps, an
// access request), light and dark, into <build>/renders/session-rows/ for a
// person to look at, and checks the pixel facts that show a fault.
#include "agents/session/transcript_row_rules.h"
#include "agents/sources/transcript_read.h"
#include "panel/agents/desktop_access_notice.h"
#include "panel/agents/hidden_sessions_note.h"
#include "panel/agents/next_step_box.h"
#include "panel/agents/thinking_row.h"
#include "panel/agents/tool_group_row.h"
#include "panel/agents/transcript_row.h"
#include "panel/views/view_metrics.h"
#include "session_rows_fixture.h"

#include <gtest/gtest.h>

#include <iostream>

namespace nimbar {
namespace {

using Role = AgentTranscriptItem::Role;
using test::RowsFrame;
using test::RowsModel;

// The path is built from the source directory given at build time, so the recorded transcripts are
// found whatever directory the test is started from.
const std::filesystem::path kFixtures = std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/sources/fixtures";
// The frame's fixed width, the width given to each transcript row and the limits in the pixel
// checks all come from this one value. If they differed, the right-edge and height checks would
// compare unlike things.
constexpr int kWidth = 610;

AgentSession terminalSession() {
  AgentSession s;
  s.id = "s1";
  s.source = "claude";
  s.cwd = "/work/app";
  s.terminal = "tmux";
  s.status = AgentStatus::working;
  return s;
}

// Starts from the terminal session and turns it into a waiting desktop one. The tool name is a
// parameter so that a caller can show the same request under a short or a very long name.
AgentSession accessSession(const std::string& tool) {
  AgentSession s = terminalSession();
  // The copied session still says "tmux"; it is emptied so that the bundle is what tells where
  // this session runs.
  s.terminal.clear();
  s.bundle = "claude-desktop";
  s.status = AgentStatus::waiting;
  s.tool = tool;
  s.detail = "Claude wants to control Firefox and the Files app";
  s.waitParameters = std::map<std::string, std::string>{
      {"apps", "Firefox, Files"}, {"reason", "Fill in the sign-up form and save the receipt"}, {"mode", "full"}};
  return s;
}

AgentTranscriptItem item(Role role, const std::string& text) {
  AgentTranscriptItem i;
  i.role = role;
  i.text = text;
  return i;
}

// The order of the items matters, because addTranscript groups neighbouring tool items. The three
// calls here become the first group, shown open; the two exec_command calls after the plan become
// a second, closed one; and the tool item at the end stands alone and becomes a plain row.
std::vector<AgentTranscriptItem> handMade() {
  std::vector<AgentTranscriptItem> items;
  items.push_back(item(Role::user, "Tidy the parser and run the tests"));
  items.push_back(item(Role::user, "Short"));
  for (const auto& [name, detail] : std::vector<std::pair<std::string, std::string>>{
           {"Bash", "make -j4 test"}, {"Read", "src/parser.cpp"}, {"Grep", "parse_number"}}) {
    AgentTranscriptItem call = item(Role::tool, name + "  " + detail);
    call.tool = name;
    items.push_back(call);
  }
  items.push_back(item(Role::assistant,
                       "Here is the plan:\n\n1. **Split** the tokenizer\n2. Add `parse_number()`\n\n"
                       "```\nmake test\n```\n\nSee [the docs](https://example.com/docs) and [[Task link]]."));
  // A plan's content is in its steps, so the text stays empty. One step of each status is given,
  // and the middle one is long so that it has a chance to wrap.
  AgentTranscriptItem plan = item(Role::plan, "");
  plan.stale = true;
  plan.steps = {{"Read the parser", AgentPlanStep::Status::completed},
                {"Split the tokenizer into its own file and keep the old entry point working for the tests",
                 AgentPlanStep::Status::inProgress},
                {"Run the tests", AgentPlanStep::Status::pending}};
  items.push_back(plan);
  // Two calls are the shortest run that addTranscript turns into a group, and here both carry the
  // same tool name.
  for (const char* name : {"exec_command", "exec_command"}) {
    AgentTranscriptItem call = item(Role::tool, std::string(name) + "  cargo test");
    call.tool = name;
    items.push_back(call);
  }
  AgentTranscriptItem next = item(Role::nextStep, "The parser is split and every test passes.");
  next.ask = "What should I do next?";
  next.actions = {"Fix the tests", "Open a pull request", "Stop here"};
  items.push_back(next);
  // One unbroken word of 200 letters, so there is no space inside it to wrap at. It follows a
  // next-step item, which keeps it out of any group.
  items.push_back(item(Role::tool, "Bash  " + std::string(200, 'x')));
  return items;
}

// Rows the way the session view lays them out: a run of tool calls as one
// group (the first group open), everything else as its own row.
void addTranscript(RowsModel& rows, RowsFrame& frame, const AgentSession& session,
                   const std::vector<AgentTranscriptItem>& items) {
  bool firstGroup = true;
  // The loop header doesn't advance i; the body does. Each pass takes either a whole run of tool
  // items or, when the run is empty, the one item at i, so it moves on by at least one and ends.
  for (size_t i = 0; i < items.size();) {
    std::vector<AgentTranscriptItem> run;
    while (i < items.size() && items[i].role == Role::tool) run.push_back(items[i++]);
    // A run of one falls through to the plain row below, so a single tool call gets no group
    // header.
    if (run.size() > 1) {
      frame.add(new AgentToolGroupRow(*rows.model, run, firstGroup, [] {}));
      firstGroup = false;
      continue;
    }
    // The reference points into items or into run, and run lives until the end of this pass, so it
    // is still valid when the row is built.
    const AgentTranscriptItem& one = run.empty() ? items[i++] : run.front();
    frame.add(new AgentTranscriptRow(*rows.model, session, one, kWidth));
  }
}

// Compares channel by channel, with the tolerance itself still counting as near: red 30 against 42
// passes at the default 12, and 43 doesn't. Alpha is ignored.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Leftmost and rightmost columns of `area` holding anything but the background.
std::pair<int, int> inkedColumns(const QImage& image, const QRect& area, const QColor& background) {
  // Both stay at -1 when the area holds nothing but background, so a blank row fails the callers'
  // lower limits instead of passing unnoticed.
  int first = -1, last = -1;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (!near(image.pixelColor(x, y), background, 3)) {
        // The first inked pixel settles a column. Columns are walked left to right, so first is
        // set once and last is overwritten until the rightmost one.
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST(TranscriptRowRenders, RecordedTranscriptsLightAndDark) {
  RowsModel rows;
  std::cout << "Row renders: " << test::renderFolder().toStdString() << std::endl;
  for (const char* file : {"claude.jsonl", "codex.jsonl", "gemini.jsonl"}) {
    const auto items = agentTranscriptItems((kFixtures / file).string());
    ASSERT_FALSE(items.empty()) << file;
    for (const bool light : {true, false}) {
      SCOPED_TRACE(std::string(file) + (light ? " light" : " dark"));
      // The theme has to be set before the frame is built, because RowsFrame reads the background
      // colour once, in its constructor.
      rows.setLight(light);
      RowsFrame frame(rows, kWidth);
      addTranscript(rows, frame, terminalSession(), items);
      // The clock gives milliseconds and the line takes its start in seconds, so this turn began
      // 75 seconds ago.
      frame.add(new AgentThinkingRow(*rows.model, {"Thinking", "", rows.clock.nowMs() / 1000 - 75}));
      frame.add(new AgentHiddenSessionsNote(*rows.model, 2));
      frame.show();
      const QImage image = frame.image();
      ASSERT_TRUE(image.save(test::renderFolder() + "/" + QString(file).section('.', 0, 0) +
                             (light ? "-light.png" : "-dark.png")));
      // Every user line sits at the trailing side: nothing in the first
      // fifth of its row, its bubble running to the row's right edge.
      int bubbles = 0;
      for (auto* row : frame.frame.findChildren<AgentTranscriptRow*>()) {
        if (row->item().role != Role::user) continue;
        ++bubbles;
        // The row is a direct child of the frame, so its geometry is already in the coordinates of
        // the grabbed image.
        const auto [first, last] = inkedColumns(image, row->geometry(), rows.background());
        // With a width of 610 the ink must start at column 122 or later and reach column 608 or
        // 609, the last one.
        EXPECT_GE(first, int(kWidth * 0.2)) << row->item().text;
        EXPECT_GE(last, kWidth - 2) << row->item().text;
        EXPECT_EQ(row->height(), row->heightForWidth(kWidth));
      }
      // Without this the loop above would pass for a transcript that produced no user row at all.
      EXPECT_GE(bubbles, 1);
    }
  }
}

TEST(TranscriptRowRenders, HandMadeItemsLightAndDark) {
  RowsModel rows;
  for (const bool english : {true, false}) {
    setNimbarEnglish(english);
    for (const bool light : {true, false}) {
      SCOPED_TRACE(std::string(english ? "en" : "zh") + (light ? " light" : " dark"));
      rows.setLight(light);
      RowsFrame frame(rows, kWidth);
      AgentSession desktop = accessSession("mcp__computer-use__request_access");
      addTranscript(rows, frame, desktop, handMade());
      // 3725 seconds is 1 hour, 2 minutes and 5 seconds, which takes the elapsed time past the
      // hour.
      frame.add(new AgentThinkingRow(*rows.model, {"Bash", "npm test -- --watch=false", rows.clock.nowMs() / 1000 - 3725}));
      frame.add(new AgentDesktopAccessNotice(*rows.model, desktop));
      frame.add(new AgentDesktopAccessNotice(
          *rows.model, accessSession("mcp__computer-use__request_access_to_every_window_of_every_application_on_this_desktop")));
      frame.add(new AgentHiddenSessionsNote(*rows.model, 1));
      frame.show();
      const QImage image = frame.image();
      ASSERT_TRUE(image.save(test::renderFolder() + "/hand-made-" + (english ? "en" : "zh") +
                             (light ? "-light.png" : "-dark.png")));
      // The first suggested action is filled with the foreground colour,
      // the others stay close to the panel's background.
      auto* box = frame.frame.findChild<AgentNextStepBox*>();
      ASSERT_TRUE(box);
      // This has to stop the test on a mismatch, since the checks below index into the buttons.
      // The three come from the three actions in handMade.
      ASSERT_EQ(box->buttons().size(), 3u);
      // Reads one pixel, 3 in from the button's left edge at half its height, after mapping that
      // point from the button to the frame that was grabbed.
      const auto sample = [&](QWidget* button) {
        return image.pixelColor(button->mapTo(&frame.frame, QPoint(3, button->height() / 2)));
      };
      EXPECT_TRUE(near(sample(box->buttons()[0]), rows.model->fg(), 20));
      EXPECT_TRUE(near(sample(box->buttons()[1]), rows.background(), 30));
      // Being near the background isn't enough on its own: at least one channel must also be more
      // than 60 away from the foreground, so the second button can't be taken for the filled one.
      EXPECT_FALSE(near(sample(box->buttons()[1]), rows.model->fg(), 60));
    }
  }
  // The language isn't part of rows and would stay Chinese after this test ends.
  setNimbarEnglish(true);
}

}  // namespace
}  // namespace nimbar
