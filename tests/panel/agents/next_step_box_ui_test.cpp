// The desktop-app cards on a real model: the next-step box's presses (one
// at a time, dimmed while in flight, a note after; a jump for a terminal
// session) and the access notice under a waiting row.
#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_row_text.h"
#include "agents/session/desktop_cards.h"
#include "core/main_queue.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/agent_row.h"
#include "panel/agents/desktop_access_notice.h"
#include "panel/agents/next_step_box.h"
#include "panel/agents/transcript_row.h"
#include "panel/agents/transcript_row_paint.h"
#include "panel/controls/spinner.h"
#include "session_rows_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace nimbar {
namespace {

using test::RowsFrame;
using test::RowsModel;

// The bundle is what sends a press of this session to the desktop app; the terminal session below
// leaves it unset and gets a jump instead.
AgentSession desktopSession() {
  AgentSession s;
  s.id = "s1";
  s.source = "claude";
  s.bundle = "claude-desktop";
  s.status = AgentStatus::working;
  return s;
}

AgentSession terminalSession() {
  AgentSession s;
  s.id = "t1";
  s.source = "claude";
  return s;
}

// The tests pick buttons by the order of these actions: buttons()[1] is "Fix the tests".
AgentTranscriptItem nextStep() {
  AgentTranscriptItem item;
  item.role = AgentTranscriptItem::Role::nextStep;
  item.text = "The parser is split.";
  item.ask = "What next?";
  item.actions = {"Open a pull request", "Fix the tests", "Stop here"};
  return item;
}

// A press that waits until the test lets it finish.
struct HeldPress {
  // The press blocks on this promise, so a test can look at the box in flight for as long as it
  // needs. It can be fulfilled only once; the shared future lets more than one press read the same
  // outcome.
  std::promise<AgentDesktopSend> release;
  std::shared_future<AgentDesktopSend> outcome = release.get_future().share();
  // Atomic because the press runs off the main thread. It is raised after action and session are
  // written, so a test that has seen the count go up can read both strings.
  std::atomic<int> calls = 0;
  std::string action, session;
  // Every copy of the press holds it: one here, one installed, one in each
  // press still at work.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  HeldPress() {
    // The installed function points back to this object, so the destructor takes it out again. Its
    // copy of the token makes two holders at rest, and a press at work with its own copy makes
    // three.
    setAgentDesktopActionPress([this, held = token](const std::string& a, const std::string& s) {
      action = a;
      session = s;
      ++calls;
      return outcome.get();
    });
  }
  ~HeldPress() { setAgentDesktopActionPress({}); }
  // No press is at work any more (each posted its result before it ended).
  bool idle() const { return token.use_count() == 2; }
};

TEST(NextStepBox, ADesktopPressIsOneAtATimeDimsTheOthersAndLeavesANote) {
  for (const bool english : {true, false}) {
    setNimbarEnglish(english);
    RowsModel rows;
    setNimbarEnglish(english);
    HeldPress held;
    RowsFrame frame(rows, 400);
    auto* row = frame.add(new AgentTranscriptRow(*rows.model, desktopSession(), nextStep(), 400));
    frame.show();
    auto* box = static_cast<AgentNextStepBox*>(row->card());
    ASSERT_TRUE(box);
    const auto& buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1]->accessibleName(), "Fix the tests");
    EXPECT_EQ(buttons[1]->tip().toStdString(), agentNextStepTip(true, "Claude"));
    // The height and the picture of an idle button are taken before the press, to compare with the
    // dimmed button and with the row once it has a note.
    const int before = row->heightForWidth(400);
    const QImage idle = buttons[0]->grab().toImage();

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // The press starts on another thread, so its arguments can be checked only after the count
    // shows that it was reached.
    ASSERT_TRUE(test::waitUntil([&] { return held.calls == 1; }));
    EXPECT_EQ(held.action, "Fix the tests");
    EXPECT_EQ(held.session, "s1");
    EXPECT_EQ(box->state().pressing, "Fix the tests");
    // Disabled and dimmed are separate states: no button takes a click while a press is in flight,
    // but the chosen one keeps its full look so that it stands out from the other two.
    for (auto* b : buttons) EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(buttons[0]->dimmed());
    EXPECT_FALSE(buttons[1]->dimmed());
    EXPECT_TRUE(buttons[2]->dimmed());
    // Compares pixels, so the dimming must really be painted and not just be set as a flag.
    EXPECT_NE(buttons[0]->grab().toImage(), idle);
    EXPECT_TRUE(box->spinner()->isVisible());
    EXPECT_TRUE(box->spinner()->turning());
    const QString lang = english ? "en" : "zh";
    frame.image().save(test::renderFolder() + "/next-step-pressing-" + lang + ".png");
    EXPECT_GT(box->spinner()->x(), buttons[2]->geometry().right());
    // Called directly, because a disabled button would swallow a click and the box's own refusal
    // would go untested.
    box->press("Stop here");  // refused while the first is in flight
    QApplication::processEvents();
    EXPECT_EQ(held.calls, 1);

    // Lets the waiting press return. Its result reaches the box through the main thread, so the
    // test has to keep events running until the pressing state clears.
    held.release.set_value(AgentDesktopSend::sent);
    ASSERT_TRUE(test::waitUntil([&] { return !box->state().pressing; }));
    EXPECT_EQ(box->state().note, english ? "Chose \u201CFix the tests\u201D in Claude" : "已在 Claude 里选了「Fix the tests」");
    for (auto* b : buttons) {
      EXPECT_TRUE(b->isEnabled());
      EXPECT_FALSE(b->dimmed());
    }
    EXPECT_FALSE(box->spinner()->isVisible());
    EXPECT_FALSE(box->spinner()->turning());  // no timer while hidden
    EXPECT_GT(row->heightForWidth(400), before);  // the note shows under the buttons
    // The row has grown by its note, so the frame is fitted again before the picture is taken.
    frame.frame.adjustSize();
    frame.image().save(test::renderFolder() + "/next-step-pressed-" + lang + ".png");
  }
  // The last round leaves the language on Chinese, and later tests compare English text.
  setNimbarEnglish(true);
}

TEST(NextStepBox, ABoxGoneBeforeItsPressEndsDropsTheResult) {
  RowsModel rows;
  HeldPress held;
  auto* box = new AgentNextStepBox(*rows.model, desktopSession(), nextStep(), 400);
  box->press("Stop here");
  // The box must not go before the press has begun, or the test would not cover a result that
  // arrives after its box is gone.
  ASSERT_TRUE(test::waitUntil([&] { return held.calls == 1; }));
  delete box;
  held.release.set_value(AgentDesktopSend::failed);
  // The press ends; its result, posted to the main thread before this
  // marker, arrives for nobody.
  ASSERT_TRUE(test::waitUntil([&] { return held.idle(); }));
  bool after = false;
  onMain([&] { after = true; });
  EXPECT_TRUE(test::waitUntil([&] { return after; }));
}

// A session without a desktop bundle takes the other path: the click calls the model's terminal
// link and closes the panel, with no pressing state. The held press is installed only to show that
// it is not called.
TEST(NextStepBox, ATerminalSessionJumpsAndCollapses) {
  RowsModel rows;
  HeldPress held;
  std::vector<std::string> jumps;
  rows.model->agentListLinks.activateAgentTerminal = [&](const AgentSession& s) { jumps.push_back(s.id); };
  // Opened by hand, so that the false checked below can only come from the click.
  rows.model->open = true;
  AgentNextStepBox box(*rows.model, terminalSession(), nextStep(), 400);
  box.resize(400, box.heightForWidth(400));
  EXPECT_EQ(box.buttons()[0]->tip(), "Answer in Claude");
  QTest::mouseClick(box.buttons()[0], Qt::LeftButton);
  EXPECT_EQ(jumps, std::vector<std::string>{"t1"});
  EXPECT_FALSE(*rows.model->open);
  EXPECT_FALSE(box.state().pressing);
  EXPECT_EQ(held.calls, 0);  // nothing is pressed in an app
}

TEST(NextStepBox, ADesktopPressHereShowsTheDesktopLayersNote) {
  RowsModel rows;
  AgentNextStepBox box(*rows.model, desktopSession(), nextStep(), 400);
  box.press("Fix the tests");
  ASSERT_TRUE(test::waitUntil([&] { return !box.state().note.empty(); }));
  const AgentDesktopSend outcome = agentPressDesktopAction(AgentDesktopApp::claude, "Fix the tests", "s1");
  EXPECT_EQ(box.state().note, agentNextStepNote(outcome, "Fix the tests"));
}

AgentSession accessSession(const std::string& tool, const std::string& detail,
                           std::map<std::string, std::string> parameters) {
  AgentSession s = desktopSession();
  s.status = AgentStatus::waiting;
  s.tool = tool;
  s.detail = detail;
  // An empty map leaves waitParameters unset, which is how the bare notice below gets a title and
  // nothing else.
  if (!parameters.empty()) s.waitParameters = std::move(parameters);
  return s;
}

TEST(DesktopAccessNotice, NoButtonsAndALongToolNameShortensInTheMiddle) {
  RowsModel rows;
  RowsFrame frame(rows, 360);
  auto* bare = frame.add(new AgentDesktopAccessNotice(*rows.model, accessSession("mcp__computer-use__request_access", "", {})));
  const std::string tool = "mcp__computer-use__request_access_to_every_window_of_every_application_on_this_desktop";
  auto* full = frame.add(new AgentDesktopAccessNotice(
      *rows.model, accessSession(tool, "Wants Firefox", {{"b", "2"}, {"a", "1"}, {"reason", "Fill the form"}})));
  frame.show();
  EXPECT_EQ(bare->height(), 26);
  EXPECT_EQ(full->height(), 120);
  EXPECT_EQ(bare->objectName(), "agent-desktop-access-notice");
  EXPECT_TRUE(frame.frame.findChildren<QAbstractButton*>().empty());
  // The shown title keeps its start and its end around the ellipsis, so both the server's name and
  // the last words of the tool stay readable. The accessible name checked below carries the full
  // text.
  const QString title = full->shownTitle();
  EXPECT_TRUE(title.contains(QChar(0x2026))) << title.toStdString();
  EXPECT_TRUE(title.startsWith("Allow comp")) << title.toStdString();
  EXPECT_TRUE(title.endsWith("on_this_desktop")) << title.toStdString();
  // The prefix "mcp__computer-use__" is 19 characters long (5 + 12 + 2), so substr(19) leaves the
  // bare tool name. The parameters were given as b, a, reason but are listed as a, b, reason,
  // because std::map keeps its keys sorted.
  EXPECT_EQ(full->accessibleName(),
            "In Claude.app\nAllow computer-use: " + QString::fromStdString(tool.substr(19)) +
                "\nWants Firefox\na: 1\nb: 2\nreason: Fill the form");
  EXPECT_EQ(bare->shownTitle(), "Allow computer-use: request_access");
}

TEST(DesktopAccessNotice, AWaitingRowShowsItUnderEverythingElse) {
  RowsModel rows;
  // Fills the slots through which a row gets its notice; it has to run before the row is built.
  fillAgentSessionNoticeSlots();
  AgentSession s = accessSession("mcp__computer-use__request_access", "Wants Firefox", {{"apps", "Firefox"}});
  AgentRow row(*rows.model, s);
  row.resize(500, int(agentRowHeight(s)));
  row.show();
  QApplication::processEvents();
  auto* notice = row.findChild<AgentDesktopAccessNotice*>();
  ASSERT_TRUE(notice);
  // The notice adds its 84 to the row's height, and the geometry below places it right where the
  // body ends, across the full width. With one parameter it is 36 lower than the notice with three
  // in the test above.
  EXPECT_EQ(agentRowHeight(s), agentRowBodyHeight(s) + 84);
  EXPECT_EQ(notice->geometry(), QRect(0, int(agentRowBodyHeight(s)), row.width(), 84));
  s.status = AgentStatus::working;  // answered in the app
  row.setSession(s);
  QApplication::processEvents();
  EXPECT_FALSE(row.findChild<AgentDesktopAccessNotice*>());
  // The slots are shared by the whole process, so they are emptied to keep these widgets out of
  // rows built by later tests.
  agentPanelSlots().desktopAccessNotice = nullptr;
  agentPanelSlots().hiddenSessionsNote = nullptr;
}

}  // namespace
}  // namespace nimbar
