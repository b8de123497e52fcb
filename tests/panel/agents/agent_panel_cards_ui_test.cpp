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
#include "panel/agents/card_blocks.h"
#include "panel/agents/permission_card.h"
#include "panel/agents/plan_card.h"
#include "panel/agents/question_card.h"
#include "panel/agents/request_header.h"
#include "panel/agents/session_expanded.h"
#include "core/language.h"
#include "panel/controls/panel_font.h"
#include "panel/views/view_metrics.h"
#include "tabs/journal/journal_text.h"
#include "heap_in_use.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QTextDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// A temporary home and a panel's model with the agents' hooks installed.
struct CardsModel {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  CardsModel() { model.agentHooksInstalled = true; }
};

// A request of `tool` waiting in session `session`.
std::shared_ptr<AgentPendingRequest> waiting(const std::string& id, const std::string& session, const std::string& tool,
                                             const nlohmann::json& input) {
  auto request = std::make_shared<AgentPendingRequest>();
  request->id = id;
  request->sessionId = session;
  request->source = "claude";
  request->tool = tool;
  request->input = input;
  request->created = std::chrono::system_clock::now();
  return request;
}

// Session s1 waiting on a request to run `command`, in an open panel's
// model; an `archived` session has no row, its request is a card at the top.
std::shared_ptr<AgentPendingRequest> showOneWaiting(NimbarModel& model, const std::string& command, bool archived) {
  AgentSessionTable table;
  table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  if (archived) model.agentArchived = std::map<std::string, double>{{"s1", 1'699'999'000'000}};
  auto request = waiting("R1", "s1", "Bash", {{"command", command}});
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  model.open = true;
  return request;
}

// Lays the panel out, lets the loop turn `turns` times, and deletes what the
// redraws let go of.
void settle(QWidget& panel, int turns = 1) {
  for (int turn = 0; turn < turns; ++turn) {
    panel.layout()->activate();
    QApplication::processEvents();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The visible one-line field of a card (its note, once started).
QLineEdit* shownField(QWidget* card) {
  for (auto* field : card->findChildren<QLineEdit*>())
    if (field->isVisible()) return field;
  return nullptr;
}

// Opens the note of a permission card: its field, once it shows.
QLineEdit* openNote(AgentPermissionCard* card) {
  card->startNote();
  QApplication::processEvents();
  return shownField(card);
}

// Types `text` into `field` with the keyboard in it, its window active.
void typeInto(QWidget& window, QLineEdit* field, const char* text) {
  window.activateWindow();
  ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }, 5000));
  field->setFocus();
  QTest::keyClicks(field, text);
}

TEST(AgentPanelCards, ACardKeepsItsStateThroughRedrawsAndStartsAfreshWhenShownAgain) {
  CardsModel world;
  NimbarModel& model = world.model;
  const auto request = showOneWaiting(model, "make check", false);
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

// A request's input may be a tree of hundreds of megabytes: its card, the
// danger check and the answer read the request's own, and keep no copy.
TEST(AgentPanelCards, AWaitingCardKeepsNoCopyOfTheRequestsInput) {
  CardsModel world;
  NimbarModel& model = world.model;
  AgentSessionTable table;
  table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  model.open = true;
  model.agentAttentionOnly = true;
  auto panel = std::make_unique<AgentPanel>(model);
  panel->refresh();
  settle(*panel);

  nlohmann::json input = {{"items", nlohmann::json::array()}};
  for (int i = 0; i < 200'000; ++i) input["items"].push_back(nlohmann::json::object());
  std::size_t tree = test::heapInUse();
  auto request = waiting("R1", "s1", "mcp__docs__publish", input);
  tree = test::heapInUse() - tree;

  const std::size_t before = test::heapInUse();
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  panel->refresh();
  settle(*panel);
  auto cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  auto* permission = qobject_cast<AgentPermissionCard*>(cards.front()->card());
  ASSERT_NE(permission, nullptr);
  permission->refresh();
  EXPECT_EQ(&permission->rules().request(), request.get());
  if (!test::kSanitizerHoldsFreedMemory) {
    EXPECT_LT(test::heapInUse() - before, tree / 2) << "bytes the card holds; the input's tree is " << tree;
  }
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
    CardsModel world;
    NimbarModel& model = world.model;
    showOneWaiting(model, "rm -rf build", !view.inlined);
    model.agentAttentionOnly = view.inlined && !view.opened;
    if (view.opened) model.agentDetail = std::string("s1");

    AgentPanel panel(model);
    panel.resize(670, 600);
    panel.show();
    AgentApprovalCard* first = nullptr;
    // The first pass makes the card; the next ones move the kept card.
    for (int pass = 0; pass < 3; ++pass) {
      panel.refresh();
      // What the redraw let go of is deleted before the next one.
      settle(panel);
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
  CardsModel world;
  NimbarModel& model = world.model;
  showOneWaiting(model, "make", true);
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
  CardsModel world;
  NimbarModel& model = world.model;
  const std::string longValue = "## Step\nSome **bold** words, `code` and a [link](https://example.com).\n- item\n";
  const auto requests =
      showWaitingSessions(model, 3, {{"intro_prompt", longValue}, {"body", longValue}, {"title", "Release notes"}});

  AgentPanel panel(model);
  panel.resize(670, 900);
  panel.show();
  panel.refresh();
  settle(panel);
  std::map<std::string, QPointer<AgentApprovalCard>> cards;
  for (auto* card : panel.findChildren<AgentApprovalCard*>()) cards[card->requestId()] = card;
  ASSERT_EQ(cards.size(), 3u);

  auto* permission = qobject_cast<AgentPermissionCard*>(cards["R1"]->card());
  ASSERT_NE(permission, nullptr);
  QLineEdit* note = openNote(permission);
  ASSERT_NE(note, nullptr);
  ASSERT_NO_FATAL_FAILURE(typeInto(panel, note, "not now"));
  ASSERT_TRUE(note->hasFocus());
  settle(panel);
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
    settle(panel);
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
  settle(panel);
  EXPECT_FALSE(cards["R0"]);
  EXPECT_TRUE(cards["R1"]);
  EXPECT_TRUE(cards["R2"]);
  EXPECT_EQ(panel.findChildren<AgentApprovalCard*>().size(), 2u);
  EXPECT_EQ(note->text(), "not now");
}

// One card per request wherever it shows: opening the session moves the
// waiting card from under its row into the opened view, closing it moves it
// back, each time with the note typed on it and the keyboard in the note.
TEST(AgentPanelCards, ACardMovesBetweenTheListAndTheOpenedSessionWithItsNote) {
  CardsModel world;
  NimbarModel& model = world.model;
  fillAgentSessionSlots();
  showWaitingSessions(model, 1, {{"title", "Release notes"}});

  AgentPanel panel(model);
  panel.resize(670, 900);
  panel.show();
  panel.refresh();
  settle(panel);
  auto* permission = panel.findChild<AgentPermissionCard*>();
  ASSERT_NE(permission, nullptr);
  QLineEdit* note = openNote(permission);
  ASSERT_NE(note, nullptr);
  ASSERT_NO_FATAL_FAILURE(typeInto(panel, note, "not now"));

  for (const bool opened : {true, false, true}) {
    SCOPED_TRACE(opened ? "opened" : "closed");
    model.agentDetail = opened ? std::optional<std::string>("s0") : std::nullopt;
    panel.refresh();
    settle(panel);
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

// A card's field by its name, when it shows.
template <class Field = QLineEdit>
Field* shownField(QWidget* card, const char* name) {
  auto* field = card->findChild<Field*>(name);
  return field && field->isVisible() ? field : nullptr;
}

// The tab's cards by request id.
std::map<std::string, AgentApprovalCard*> cardsOf(const AgentPanel& panel) {
  std::map<std::string, AgentApprovalCard*> cards;
  for (auto* card : panel.findChildren<AgentApprovalCard*>()) cards[card->requestId()] = card;
  return cards;
}

// Saves a card on the panel's background for a person to look at.
void saveCard(const NimbarModel& model, QWidget* card, const QString& name) {
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR) + "/renders/kept-cards";
  QDir().mkpath(folder);
  QImage image(card->size(), QImage::Format_ARGB32);
  image.fill(model.pref->light ? QColor(0xF4, 0xF4, 0xF6) : QColor(0x1E, 0x1E, 0x20));
  QPainter painter(&image);
  card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  painter.end();
  image.save(folder + "/" + name + ".png");
}

// What a kept card is drawn from: a change of the text size, the panel
// width, the theme or the language draws the waiting cards again at once,
// and what the user typed or chose on them stays (a note, an edited
// command, a question's pick, plan feedback), the keyboard in the note.
TEST(AgentPanelCards, WaitingCardsFollowTheLookAndKeepWhatTheUserStarted) {
  CardsModel world;
  NimbarModel& model = world.model;
  setNimbarEnglish(true);
  const nlohmann::json question = {
      {"question", "Which checks should run?"},
      {"multiSelect", true},
      {"options", nlohmann::json::array({{{"label", "Unit"}}, {{"label", "Lint"}}})}};
  std::string plan = "## Plan\n\n";
  for (int step = 1; step <= 6; ++step)
    plan += std::to_string(step) + ". Move the parser's tokenizer into a file of its own and test it\n";
  AgentSessionTable table;
  std::vector<std::shared_ptr<AgentPendingRequest>> requests;
  const std::pair<std::string, nlohmann::json> asks[] = {
      {"Bash", {{"command", "make check"}}},
      {"Bash", {{"command", "make -j4"}}},
      {"AskUserQuestion", {{"questions", nlohmann::json::array({question})}}},
      {"ExitPlanMode", {{"plan", plan}}},
  };
  for (int i = 0; i < 4; ++i) {
    const std::string id = "s" + std::to_string(i);
    table[id] = agentNewSession(id, "claude", "/home/me/app" + std::to_string(i), AgentStatus::waiting,
                                1'699'999'000, 1'699'999'000 + i);
    requests.push_back(waiting("R" + std::to_string(i), id, asks[i].first, asks[i].second));
  }
  model.setAgents(table);
  model.agentRequests = requests;
  model.open = true;
  model.agentAttentionOnly = true;

  AgentPanel panel(model);
  const auto tabWidth = [&] { return int(model.pref->width - 2 * nimbarAgentContentInset); };
  panel.resize(tabWidth(), 1400);
  panel.show();
  panel.refresh();
  settle(panel, 3);
  auto cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 4u);
  saveCard(model, cards["R3"], "plan-670-11pt-dark-en");

  // What the user starts on each card.
  static_cast<AgentPermissionCard*>(cards["R1"]->card())->startEditing();
  static_cast<AgentQuestionCard*>(cards["R2"]->card())->pick("Lint");
  static_cast<AgentPlanCard*>(cards["R3"]->card())->startWriting();
  static_cast<AgentPermissionCard*>(cards["R0"]->card())->startNote();
  settle(panel, 3);
  ASSERT_TRUE(shownField<AgentCommandEditor>(cards["R1"], "agent-approval-editor"));
  shownField<AgentCommandEditor>(cards["R1"], "agent-approval-editor")->setPlainText("make -j8");
  ASSERT_TRUE(shownField(cards["R3"], "agent-approval-feedback"));
  shownField(cards["R3"], "agent-approval-feedback")->setText("Fewer steps");
  QLineEdit* note = shownField(cards["R0"], "agent-approval-note");
  ASSERT_NE(note, nullptr);
  ASSERT_NO_FATAL_FAILURE(typeInto(panel, note, "not now"));

  const auto setPref = [&](auto change) {
    NimbarPreferences pref = *model.pref;
    change(pref);
    model.pref = pref;
  };
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"text size", [&] { setPref([](NimbarPreferences& p) { p.fontPt = 12; }); }},
      {"panel width", [&] { setPref([](NimbarPreferences& p) { p.width = 520; }); }},
      {"theme", [&] { setPref([](NimbarPreferences& p) { p.light = true; }); }},
      {"language", [&] { setNimbarEnglish(false); }},
  };
  for (const auto& step : changes) {
    SCOPED_TRACE(step.name);
    std::map<std::string, QWidget*> drawn;
    for (const auto& [id, card] : cards) drawn[id] = card->card();
    step.change();
    panel.resize(tabWidth(), 1400);
    panel.refresh();
    settle(panel, 3);
    ASSERT_EQ(cardsOf(panel), cards) << "a kept card was made anew";
    for (const auto& [id, card] : cards) EXPECT_NE(card->card(), drawn[id]) << id << " was not drawn again";
    const bool light = model.pref->light;
    const bool english = nimbarEnglish();

    QLineEdit* shownNote = shownField(cards["R0"], "agent-approval-note");
    ASSERT_NE(shownNote, nullptr) << "the note was closed";
    EXPECT_EQ(shownNote->text(), "not now");
    EXPECT_TRUE(shownNote->hasFocus()) << "the redraw took the keyboard from the note";
    EXPECT_EQ(shownNote->cursorPosition(), 7);

    auto* editor = shownField<AgentCommandEditor>(cards["R1"], "agent-approval-editor");
    ASSERT_NE(editor, nullptr) << "the edit was closed";
    EXPECT_EQ(editor->toPlainText(), "make -j8");
    EXPECT_EQ(editor->palette().color(QPalette::Text), light ? QColor(Qt::black) : QColor(0xE5, 0xE5, 0xEA));
    EXPECT_EQ(editor->accessibleName(), english ? "Command to run" : "要执行的命令");

    const auto& flow = static_cast<AgentQuestionCard*>(cards["R2"]->card())->flow();
    EXPECT_EQ(flow.picks.count(0) ? flow.picks.at(0) : std::set<std::string>(), std::set<std::string>{"Lint"});

    auto* planCard = static_cast<AgentPlanCard*>(cards["R3"]->card());
    QLineEdit* feedback = shownField(cards["R3"], "agent-approval-feedback");
    ASSERT_NE(feedback, nullptr) << "the feedback was closed";
    EXPECT_EQ(feedback->text(), "Fewer steps");
    auto* text = qobject_cast<JournalText*>(planCard->planArea()->widget());
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->layoutWidth(), agentPlanWidth(model.pref->width, true));
    EXPECT_LE(text->width(), planCard->planArea()->viewport()->width()) << "the plan is cut at the right";
    EXPECT_EQ(text->document()->defaultFont().pointSizeF(), nimbarFont(model.pref->fontPt + 1).pointSizeF());
    saveCard(model, cards["R3"],
             QString("plan-%1-%2pt-%3-%4")
                 .arg(model.pref->width)
                 .arg(model.pref->fontPt)
                 .arg(light ? "light" : "dark", english ? "en" : "zh"));
  }
  setNimbarEnglish(true);
}

// A request whose session comes back into the list moves from the top of
// the tab to under its row: the card loses its header and keeps its note.
TEST(AgentPanelCards, ACardMovedFromTheTopToUnderItsRowKeepsItsNote) {
  CardsModel world;
  NimbarModel& model = world.model;
  showOneWaiting(model, "make", true);
  model.agentAttentionOnly = true;
  AgentPanel panel(model);
  panel.resize(670, 900);
  panel.show();
  panel.refresh();
  QApplication::processEvents();
  auto* card = panel.findChild<AgentApprovalCard*>();
  ASSERT_NE(card, nullptr);
  ASSERT_FALSE(card->isInline());
  static_cast<AgentPermissionCard*>(card->card())->startNote();
  QApplication::processEvents();
  QLineEdit* note = shownField(card, "agent-approval-note");
  ASSERT_NE(note, nullptr);
  QTest::keyClicks(note, "after lunch");

  model.agentArchived = std::map<std::string, double>{};
  panel.refresh();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(panel.findChildren<AgentApprovalCard*>(), QList<AgentApprovalCard*>{card});
  EXPECT_TRUE(card->isInline());
  EXPECT_EQ(card->findChild<AgentRequestHeader*>(), nullptr) << "an inline card has no header";
  QLineEdit* shown = shownField(card, "agent-approval-note");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "after lunch");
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
  CardsModel world;
  NimbarModel& model = world.model;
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
