// The agents tab keeps a shown request card through redraws: what the user
// started on it (a note, an edit) survives any model change, and the kept
// card is still on screen in every view that holds it.
#include "agents/list/agent_row_text.h"
#include "agents/record/agent_session.h"
#include "agents/requests/pending_request.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/agent_row.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/permission_card.h"
#include "panel/agents/request_header.h"
#include "panel/agents/session_expanded.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(AgentPanelCards, ACardKeepsItsStateThroughRedrawsAndStartsAfreshWhenShownAgain) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.agentHooksInstalled = true;
  AgentSessionTable table;
  table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  auto request = std::make_shared<AgentPendingRequest>();
  request->id = "R1";
  request->sessionId = "s1";
  request->source = "claude";
  request->tool = "Bash";
  request->input = {{"command", "make check"}};
  request->created = std::chrono::system_clock::now();
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  model.open = true;
  model.agentAttentionOnly = true;  // as opening the panel with a waiting request does

  auto panel = std::make_unique<AgentPanel>(model);
  panel->refresh();
  auto cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  AgentApprovalCard* shown = cards.front();
  auto* permission = qobject_cast<AgentPermissionCard*>(shown->card());
  ASSERT_NE(permission, nullptr);
  for (auto* control : panel->findChildren<QAbstractButton*>()) {
    if (control->isVisibleTo(panel.get())) {
      EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className() << " "
                                                        << control->objectName().toStdString();
    }
  }
  permission->startNote();
  const auto mode = permission->rules().mode;

  // Any model change redraws the tab; the same card, in the same mode.
  auto changed = model.agents().at("s1");
  changed.prompt = "Run the checks";
  model.setAgent(changed);
  panel->refresh();
  cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards.front(), shown);
  EXPECT_EQ(qobject_cast<AgentPermissionCard*>(shown->card())->rules().mode, mode);

  // Gone and back: a new card.
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{};
  panel->refresh();
  EXPECT_TRUE(panel->findChildren<AgentApprovalCard*>().empty());
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  panel->refresh();
  cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_NE(qobject_cast<AgentPermissionCard*>(cards.front()->card())->rules().mode, mode);
}

// Where a request's card goes: under its row in the attention view, on top
// of the tab when it is not shown inline, under the opened session.
struct CardView {
  const char* name;
  bool inlined;
  bool opened;
};

TEST(AgentPanelCards, EveryViewShowsItsCardAndKeepsShowingItThroughRedraws) {
  for (const auto& view : {CardView{"attention", true, false}, CardView{"top", false, false},
                           CardView{"opened", true, true}}) {
    SCOPED_TRACE(view.name);
    test::TempHome home;
    ManualScheduler scheduler;
    NimbarModel model{nullptr, {}, &scheduler};
    model.agentHooksInstalled = true;
    AgentSessionTable table;
    table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
    model.setAgents(table);
    // An archived session has no row: its request is a card at the top.
    if (!view.inlined) model.agentArchived = std::map<std::string, double>{{"s1", 1'699'999'000'000}};
    auto request = std::make_shared<AgentPendingRequest>();
    request->id = "R1";
    request->sessionId = "s1";
    request->source = "claude";
    request->tool = "Bash";
    request->input = {{"command", "rm -rf build"}};
    request->created = std::chrono::system_clock::now();
    model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
    model.open = true;
    model.agentAttentionOnly = view.inlined && !view.opened;
    if (view.opened) model.agentDetail = std::string("s1");

    AgentPanel panel(model);
    panel.resize(670, 600);
    panel.show();
    AgentApprovalCard* first = nullptr;
    // The first pass makes the card; the next ones move the kept card.
    for (int pass = 0; pass < 3; ++pass) {
      panel.refresh();
      panel.layout()->activate();
      QApplication::processEvents();
      // What the redraw let go of is deleted before the next one.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const auto cards = panel.findChildren<AgentApprovalCard*>();
      ASSERT_EQ(cards.size(), 1u) << "pass " << pass;
      if (!first) first = cards.front();
      EXPECT_EQ(cards.front(), first) << "pass " << pass;
      EXPECT_TRUE(first->isVisible()) << "pass " << pass;
      int buttons = 0;
      for (auto* button : first->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() != "Allow" && button->accessibleName() != "Deny") continue;
        ++buttons;
        EXPECT_TRUE(button->isVisible()) << button->accessibleName().toStdString() << " pass " << pass;
        EXPECT_FALSE(button->rect().isEmpty()) << button->accessibleName().toStdString() << " pass " << pass;
      }
      EXPECT_EQ(buttons, 2) << "pass " << pass;
    }
  }
}

// A card on top of the tab shows its session's title and last prompt as
// they change while the request waits.
TEST(AgentPanelCards, AKeptCardOnTopFollowsItsSession) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.agentHooksInstalled = true;
  AgentSessionTable table;
  table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  model.agentArchived = std::map<std::string, double>{{"s1", 1'699'999'000'000}};
  auto request = std::make_shared<AgentPendingRequest>();
  request->id = "R1";
  request->sessionId = "s1";
  request->source = "claude";
  request->tool = "Bash";
  request->input = {{"command", "make"}};
  request->created = std::chrono::system_clock::now();
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  model.open = true;
  AgentPanel panel(model);
  panel.refresh();
  auto* header = panel.findChild<AgentRequestHeader*>();
  ASSERT_NE(header, nullptr);
  auto shows = [&](const std::string& text) {
    for (auto* label : header->findChildren<QLabel*>())
      if (!label->isHidden() && label->text() == QString::fromStdString(text)) return true;
    return false;
  };
  for (const char* prompt : {"Ship the release", "Now tag it"}) {
    auto changed = model.agents().at("s1");
    changed.prompt = prompt;
    changed.title = std::string("Release ") + prompt;
    model.setAgent(changed);
    panel.refresh();
    ASSERT_EQ(panel.findChild<AgentRequestHeader*>(), header);
    EXPECT_TRUE(shows(agentPromptLine(changed))) << prompt;
    EXPECT_TRUE(shows(agentRowTitle(changed))) << prompt;
  }
}

// `count` sessions, each waiting on a request of an MCP tool with `input`,
// and a busy one, shown in the attention list of an open panel.
std::vector<std::shared_ptr<AgentPendingRequest>> showWaitingSessions(NimbarModel& model, int count,
                                                                      const nlohmann::json& input) {
  AgentSessionTable table;
  std::vector<std::shared_ptr<AgentPendingRequest>> requests;
  for (int i = 0; i < count; ++i) {
    const std::string id = "s" + std::to_string(i);
    table[id] = agentNewSession(id, "claude", "/home/me/app" + std::to_string(i), AgentStatus::waiting,
                                1'699'999'000, 1'699'999'000 + i);
    auto request = std::make_shared<AgentPendingRequest>();
    request->id = "R" + std::to_string(i);
    request->sessionId = id;
    request->source = "claude";
    request->tool = "mcp__docs__publish";
    request->input = input;
    request->created = std::chrono::system_clock::now() + std::chrono::seconds(i);
    requests.push_back(request);
  }
  table["busy"] = agentNewSession("busy", "claude", "/home/me/busy", AgentStatus::working, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  model.agentRequests = requests;
  model.open = true;
  model.agentAttentionOnly = true;
  return requests;
}

// Requests waiting while other sessions' events redraw the tab: each card is
// made once, with everything inside it, and stays until its request is
// answered; the note typed on one keeps its text and the keyboard.
TEST(AgentPanelCards, WaitingCardsAreMadeOnceAndGoWhenAnswered) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.agentHooksInstalled = true;
  const std::string longValue = "## Step\nSome **bold** words, `code` and a [link](https://example.com).\n- item\n";
  const auto requests =
      showWaitingSessions(model, 3, {{"intro_prompt", longValue}, {"body", longValue}, {"title", "Release notes"}});

  AgentPanel panel(model);
  panel.resize(670, 900);
  panel.show();
  auto settle = [&] {
    panel.layout()->activate();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  panel.refresh();
  settle();
  std::map<std::string, QPointer<AgentApprovalCard>> cards;
  for (auto* card : panel.findChildren<AgentApprovalCard*>()) cards[card->requestId()] = card;
  ASSERT_EQ(cards.size(), 3u);

  auto* permission = qobject_cast<AgentPermissionCard*>(cards["R1"]->card());
  ASSERT_NE(permission, nullptr);
  permission->startNote();
  QApplication::processEvents();
  QLineEdit* note = nullptr;
  for (auto* field : permission->findChildren<QLineEdit*>())
    if (field->isVisible()) note = field;
  ASSERT_NE(note, nullptr);
  panel.activateWindow();
  ASSERT_TRUE(test::waitUntil([&] { return panel.isActiveWindow(); }, 5000));
  note->setFocus();
  QTest::keyClicks(note, "not now");
  ASSERT_TRUE(note->hasFocus());
  settle();
  std::map<AgentApprovalCard*, std::set<QWidget*>> insides;
  for (const auto& [id, card] : cards) {
    const auto inside = card->findChildren<QWidget*>();
    insides[card] = std::set<QWidget*>(inside.begin(), inside.end());
  }
  const auto widgets = panel.findChildren<QWidget*>().size();

  // The other session's hook events: every one redraws the tab.
  for (int event = 0; event < 6; ++event) {
    SCOPED_TRACE(event);
    auto busy = model.agents().at("busy");
    busy.prompt = "Step " + std::to_string(event);
    busy.updated += 1;
    model.setAgent(busy);
    panel.refresh();
    // The panel around the tab measures itself at another width for a
    // moment, and gives the tab its width back.
    panel.resize(420, 900);
    panel.resize(670, 900);
    settle();
    const auto now = panel.findChildren<AgentApprovalCard*>();
    ASSERT_EQ(now.size(), 3u);
    for (auto* card : now) {
      ASSERT_EQ(cards[card->requestId()], card) << card->requestId();
      const auto inside = card->findChildren<QWidget*>();
      EXPECT_EQ(std::set<QWidget*>(inside.begin(), inside.end()), insides[card])
          << card->requestId() << ": parts of the card were made again";
    }
    EXPECT_EQ(panel.findChildren<QWidget*>().size(), widgets);
    EXPECT_EQ(note->text(), "not now");
    EXPECT_TRUE(note->hasFocus()) << "the redraw took the keyboard from the note";
  }

  // An answered request's card is deleted with everything in it.
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{requests[1], requests[2]};
  panel.refresh();
  settle();
  EXPECT_FALSE(cards["R0"]);
  EXPECT_TRUE(cards["R1"]);
  EXPECT_TRUE(cards["R2"]);
  EXPECT_EQ(panel.findChildren<AgentApprovalCard*>().size(), 2u);
  EXPECT_EQ(note->text(), "not now");
}

// The visible one-line field of a card (its note, once started).
QLineEdit* shownField(QWidget* card) {
  for (auto* field : card->findChildren<QLineEdit*>())
    if (field->isVisible()) return field;
  return nullptr;
}

// One card per request wherever it shows: opening the session moves the
// waiting card from under its row into the opened view, closing it moves it
// back, each time with the note typed on it and the keyboard in the note.
TEST(AgentPanelCards, ACardMovesBetweenTheListAndTheOpenedSessionWithItsNote) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.agentHooksInstalled = true;
  fillAgentSessionSlots();
  showWaitingSessions(model, 1, {{"title", "Release notes"}});

  AgentPanel panel(model);
  panel.resize(670, 900);
  panel.show();
  auto settle = [&] {
    panel.layout()->activate();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  panel.refresh();
  settle();
  auto* permission = panel.findChild<AgentPermissionCard*>();
  ASSERT_NE(permission, nullptr);
  permission->startNote();
  QApplication::processEvents();
  QLineEdit* note = shownField(permission);
  ASSERT_NE(note, nullptr);
  panel.activateWindow();
  ASSERT_TRUE(test::waitUntil([&] { return panel.isActiveWindow(); }, 5000));
  note->setFocus();
  QTest::keyClicks(note, "not now");

  for (const bool opened : {true, false, true}) {
    SCOPED_TRACE(opened ? "opened" : "closed");
    model.agentDetail = opened ? std::optional<std::string>("s0") : std::nullopt;
    panel.refresh();
    settle();
    const auto cards = panel.findChildren<AgentApprovalCard*>();
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards.front()->isVisible());
    const bool inOpenedView = panel.findChild<AgentSessionExpanded*>() &&
                              panel.findChild<AgentSessionExpanded*>()->isAncestorOf(cards.front());
    EXPECT_EQ(inOpenedView, opened);
    QLineEdit* shown = shownField(cards.front());
    ASSERT_NE(shown, nullptr) << "the note is no longer open";
    EXPECT_EQ(shown->text(), "not now");
    EXPECT_TRUE(shown->hasFocus()) << "the move took the keyboard from the note";
  }
  agentPanelSlots() = {};
}

// Counts the layout requests its watched widgets receive.
class LayoutRequests : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// A burst of waiting requests, each from a session of its own: all their
// cards come (a rebuild may leave some for the next turns, none is lost),
// and once they stand, the other session's events and the seconds of the
// cards' wait clocks lay out no card again, and the attention list keeps
// its rows.
TEST(AgentPanelCards, ABurstOfWaitingRequestsIsShownWholeAndNotLaidOutAgainAtEachRedraw) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.agentHooksInstalled = true;
  constexpr int kWaiting = 24;
  showWaitingSessions(model, kWaiting, {{"intro_prompt", "## Step\nSome **bold** words.\n- item\n"}, {"title", "Release notes"}});

  AgentPanel panel(model);
  panel.resize(670, 900);
  panel.show();
  panel.refresh();
  ASSERT_TRUE(test::waitUntil([&] { return panel.findChildren<AgentApprovalCard*>().size() == size_t(kWaiting); }, 20000))
      << panel.findChildren<AgentApprovalCard*>().size() << " cards";
  QTest::qWait(200);  // the last cards' own layout requests come and go
  const auto rowsBefore = panel.findChildren<AgentRow*>();
  ASSERT_GE(rowsBefore.size(), size_t(kWaiting));
  LayoutRequests requestsSeen;
  for (auto* card : panel.findChildren<AgentApprovalCard*>()) {
    card->installEventFilter(&requestsSeen);
    for (auto* inside : card->findChildren<QWidget*>()) inside->installEventFilter(&requestsSeen);
  }

  for (int event = 0; event < 4; ++event) {
    auto busy = model.agents().at("busy");
    busy.prompt = "Step " + std::to_string(event);
    busy.updated += 1;
    model.setAgent(busy);
    panel.refresh();
    QApplication::processEvents();
  }
  // Past a second: every wait clock has ticked.
  QTest::qWait(1300);
  EXPECT_EQ(requestsSeen.count, 0) << "cards were laid out again";
  const auto rowsAfter = panel.findChildren<AgentRow*>();
  EXPECT_EQ(std::set<AgentRow*>(rowsAfter.begin(), rowsAfter.end()),
            std::set<AgentRow*>(rowsBefore.begin(), rowsBefore.end()))
      << "the attention list made its rows again";
  EXPECT_EQ(panel.findChildren<AgentApprovalCard*>().size(), size_t(kWaiting));
}

}  // namespace
}  // namespace nimbar
