// Clicks and keys on the request cards of a real model, wired to a real
// agent hub: the installed hook script waits on a PermissionRequest and
// must print exactly the line its agent expects. Runs on a private X server
// (Xvfb; offscreen where there is none), with QTest events sent to the
// cards' own widgets.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_hub.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/agent_request_keys.h"
#include "model/nimbar_model.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/card_blocks.h"
#include "x11_test_app.h"
#include "panel/agents/card_pieces.h"
#include "panel/hub_agents.h"
#include "temp_home.h"
#include "waiting_hook.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

namespace nimbar {
namespace {

using json = nlohmann::json;

using Hook = test::WaitingHook;

// Keys pressed on the window reach the first pending request the way the
// panel's key handling passes them on (Ctrl stands for Command).
class KeyRoute : public QObject {
 public:
  explicit KeyRoute(NimbarModel& model) : model_(model) {}

 protected:
  // Returning true ends the event here, so a key that answered a request does not also reach the
  // window. With no request pending, every event goes on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || model_.agentRequests->empty()) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Ctrl is passed on; other modifiers are dropped.
    const uint32_t flags = (key->modifiers() & Qt::ControlModifier) ? nimbarKeyCommand : 0;
    // Tells the key handling that the user is typing, so that it can leave characters such as
    // digits to the field that has the keyboard.
    const bool editing = qobject_cast<QLineEdit*>(QApplication::focusWidget()) ||
                         qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
    return agentRequestKey({key->key(), std::nullopt, flags}, *model_.agentRequests->front(), model_, editing);
  }

 private:
  // Held by reference, so the model has to outlive this filter. CardWindow declares keys after
  // model and so destroys it first.
  NimbarModel& model_;
};

// A window holding the cards of a model whose agent hub listens in a
// temporary home with the hooks installed.
struct CardWindow : ::testing::Test {
  // Declared first and so destroyed last, after the model, the agents and the window that were set
  // up on top of it.
  test::TempHome home;
  std::unique_ptr<NimbarModel> model;
  std::unique_ptr<NimbarHubAgents> agents;
  QWidget window;
  std::unique_ptr<AgentRequestCards> cards;
  std::unique_ptr<KeyRoute> keys;

  // Order matters here: the home and its hooks come first, then the model, then the hub wired to
  // that model, and the cards last.
  void SetUp() override {
    setNimbarEnglish(true);
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    // install() gives back something that tests true when it fails, so a false result means the
    // hook script is in place.
    ASSERT_FALSE(AgentHooks(home.path()).install("claude"));
    model = std::make_unique<NimbarModel>(nullptr);
    NimbarPreferences p = *model->pref;
    p.agentApprovals = true;
    model->pref = p;
    agents = std::make_unique<NimbarHubAgents>(home.path());
    // Wired before the hub starts, so that no request can arrive before there is a model to
    // receive it.
    agents->wire(*model);
    agents->startHub();
    // A hook started before the hub listens would find nobody to answer it, so no test begins
    // until then.
    ASSERT_TRUE(test::waitUntil([&] { return agents->hub().listening(); }));
    cards = std::make_unique<AgentRequestCards>(*model);
    // The window owns this layout, and show() adds each card to it through window.layout().
    new QVBoxLayout(&window);
    window.setFixedWidth(620);
    keys = std::make_unique<KeyRoute>(*model);
    window.installEventFilter(keys.get());
  }
  // The cards go while the model they show still exists, and the pending requests are closed while
  // the hub is still running to carry that to their hooks.
  void TearDown() override {
    cards.reset();
    agents->closePendingRequests(*model);
    agents->stopHub();
    DefaultsStore::setShared({});
  }

  // Waits for the hook's request and shows its card.
  AgentApprovalCard* show() {
    // The hook is a process of its own and needs time to start, hence up to ten seconds. A null
    // result means that no request came, or more than one, and callers have to check for it.
    if (!test::waitUntil([&] { return model->agentRequests->size() == 1; }, 10000)) return nullptr;
    auto* card = cards->place(model->agentRequests->front(), false, &window);
    window.layout()->addWidget(card);
    window.show();
    window.adjustSize();
    QApplication::processEvents();
    return card;
  }
  template <class T = QAbstractButton>
  static T* named(QWidget* card, const QString& name) {
    // Matches the accessible name, which is also what a screen reader says, and passes over hidden
    // controls. A miss is recorded as a failure but does not stop the test, so the caller must
    // check for null.
    for (auto* w : card->findChildren<T*>())
      if (w->accessibleName() == name && w->isVisible()) return w;
    ADD_FAILURE() << "no visible control named " << name.toStdString();
    return nullptr;
  }
  static void click(QWidget* card, const QString& name) {
    // The last click may have made the card's rows again, so pending events run before the control
    // is looked up.
    QApplication::processEvents();
    if (auto* button = named(card, name)) QTest::mouseClick(button, Qt::LeftButton);
  }
};

// The payload an agent hands to its hook. The suggestions key is left out when there are none,
// instead of being sent as an empty list.
json permission(const std::string& session, const json& input, const json& suggestions = json::array(),
                const std::string& tool = "Bash") {
  json p = {{"session_id", session}, {"hook_event_name", "PermissionRequest"}, {"cwd", "/work/app"},
            {"tool_name", tool},     {"tool_input", input}};
  if (!suggestions.empty()) p["permission_suggestions"] = suggestions;
  return p;
}

// The hook's output is compared character for character. dump() writes compact JSON with sorted
// keys, so "decision" comes before "hookEventName", and a single newline ends the line.
std::string line(const json& decision) {
  return json{{"hookSpecificOutput", {{"decision", decision}, {"hookEventName", "PermissionRequest"}}}}.dump() + "\n";
}

json question(const std::string& session, const json& asked) {
  return permission(session, {{"questions", json::array({asked})}}, json::array(), "AskUserQuestion");
}

json plan(const std::string& session, const json& input) {
  return permission(session, input, json::array(), "ExitPlanMode");
}

// Each row of the table sends one request through the real hook, acts on its card and compares
// what the hook prints. The rows share one window and model, so each has to leave them empty for
// the next.
TEST_F(CardWindow, ClicksOnTheCardsAnswerTheWaitingHook) {
  const json make = {{"command", "make"}};
  // The two differ in type and number, so a reply that carried the second one, or both, could not
  // match the expected line.
  const json suggestions = json::array({{{"type", "addRules"}, {"n", 1}}, {{"type", "setMode"}, {"n", 2}}});
  const json which = {{"question", "Which?"}, {"options", json::array({{{"label", "One"}}, {{"label", "Two"}}})}};
  const json checks = {{"question", "Which checks?"},
                       {"multiSelect", true},
                       {"options", json::array({{{"label", "Lint"}}, {{"label", "Test"}}, {{"label", "Docs"}}})}};
  const json planned = {{"plan", "1. Build"}};
  // The reply returns the input as asked, with an answers object added that maps the question's
  // text to the chosen label, such as "Which?" to "Two".
  const auto answered = [](const json& asked, const std::string& answer) {
    json input = {{"questions", json::array({asked})}};
    input["answers"] = {{asked["question"], answer}};
    return line({{"behavior", "allow"}, {"updatedInput", input}});
  };
  // Records a failure for a missing or hidden editor but still returns, so the callers check for
  // null before typing into it.
  const auto editor = [](QWidget* c) {
    auto* found = c->findChild<AgentCommandEditor*>();
    EXPECT_TRUE(found && found->isVisible());
    return found;
  };
  const struct {
    const char* name;
    json payload;
    std::function<void(QWidget*)> act;
    // An empty string means that the hook is to print nothing, which leaves the decision to the
    // agent's own prompt.
    std::string line;
    // A later harmless request of the same session, answered with `line`
    // without a click.
    std::optional<json> then = std::nullopt;
  } cases[] = {
      // First, so that the window takes the keyboard with this card on it,
      // as the panel does when clicked: no field may then hold the digits.
      {"a question answered by the key 2", question("q2", which),
       [](QWidget* c) { QTest::keyClick(c->window(), Qt::Key_2); }, answered(which, "Two")},
      {"allow", permission("a1", make), [](QWidget* c) { click(c, "Allow"); }, line({{"behavior", "allow"}})},
      {"allow edited", permission("a2", make),
       [&](QWidget* c) {
         click(c, "Edit command");
         auto* edit = editor(c);
         ASSERT_TRUE(edit);
         // Moves the cursor behind "make", so that typing " check" gives "make check".
         QTest::keyClick(edit, Qt::Key_End);
         QTest::keyClicks(edit, " check");
         click(c, "Allow edited");
       },
       line({{"behavior", "allow"}, {"updatedInput", {{"command", "make check"}}}})},
      {"a blank draft holds Allow and Ctrl+Y until it holds text", permission("a5", make),
       [&](QWidget* c) {
         click(c, "Edit command");
         auto* edit = editor(c);
         ASSERT_TRUE(edit);
         edit->selectAll();
         QTest::keyClick(edit, Qt::Key_Delete);
         // Leaves a draft of white space alone. The Return that follows must not send it either.
         QTest::keyClicks(edit, "  ");
         QTest::keyClick(edit, Qt::Key_Return);
         auto* allow = named(c, "Allow edited");
         ASSERT_TRUE(allow);
         EXPECT_FALSE(allow->isEnabled());
         // The button is disabled, so this click has to change nothing.
         QTest::mouseClick(allow, Qt::LeftButton);
         // Goes to the window and through KeyRoute, past the disabled button, so the key handling
         // has to refuse a blank draft by itself.
         QTest::keyClick(c->window(), Qt::Key_Y, Qt::ControlModifier);
         QApplication::processEvents();
         // Still waiting: neither the Return, the click nor the shortcut has answered it.
         EXPECT_EQ(model->agentRequests->size(), 1u);
         edit->selectAll();
         QTest::keyClicks(edit, "make test");
         // The same button as before, enabled again by the text alone, without reopening the
         // editor.
         EXPECT_TRUE(allow->isEnabled());
         QTest::keyClick(c->window(), Qt::Key_Y, Qt::ControlModifier);
       },
       line({{"behavior", "allow"}, {"updatedInput", {{"command", "make test"}}}})},
      {"deny with a note by Return", permission("a3", make),
       [](QWidget* c) {
         click(c, "Deny with a note");
         auto* field = c->findChild<AgentCardField*>();
         ASSERT_TRUE(field && field->isVisible());
         // The spaces around the note are typed on purpose: the expected message is "Not now"
         // without them.
         QTest::keyClicks(field, "  Not now  ");
         QTest::keyClick(field, Qt::Key_Return);
       },
       line({{"behavior", "deny"}, {"message", "Not now"}})},
      {"always sends the first suggestion only", permission("a4", make, suggestions),
       [](QWidget* c) {
         auto* always = c->findChild<AgentActionButton*>();
         // The button's wording depends on the suggestion, so it is found by ruling out Deny,
         // Allow once and Bypass.
         for (auto* b : c->findChildren<AgentActionButton*>())
           if (b->text() != "Deny" && b->text() != "Allow once" && b->objectName() != "agent-approval-bypass")
             always = b;
         ASSERT_TRUE(always);
         QTest::mouseClick(always, Qt::LeftButton);
       },
       line({{"behavior", "allow"}, {"updatedPermissions", json::array({suggestions[0]})}})},
      {"bypass answers the session's next harmless request at once", permission("b1", make),
       [](QWidget* c) { click(c, "Bypass"); }, line({{"behavior", "allow"}}),
       permission("b1", {{"command", "ls -la"}})},
      {"the hand-back chip answers nothing", permission("h1", make),
       [&](QWidget* c) {
         click(c, "Terminal");
         // The chip records the request's session as the last one visited, while the hook ends
         // without a decision.
         EXPECT_EQ(*model->agentLastVisited, std::optional<std::string>("h1"));
       },
       ""},
      {"a question answered by a click", question("q1", which), [](QWidget* c) { click(c, "Two"); },
       answered(which, "Two")},
      {"multi-select Submit, in the options' order", question("q3", checks),
       [](QWidget* c) {
         // Picked in the order Docs, Lint, but answered as "Lint, Docs", the order in which the
         // question lists them.
         click(c, "Docs");
         click(c, "Lint");
         click(c, "Submit");
       },
       answered(checks, "Lint, Docs")},
      {"a question skipped", question("q4", which), [](QWidget* c) { click(c, "Skip"); },
       line({{"behavior", "deny"}, {"message", "The user skipped this question."}})},
      {"a plan approved", plan("p1", planned), [](QWidget* c) { click(c, "Approve"); },
       line({{"behavior", "allow"}, {"updatedInput", planned}})},
      {"a plan approved with automatic edits", plan("p2", planned), [](QWidget* c) { click(c, "Approve, auto-edit"); },
       line({{"behavior", "allow"},
             {"updatedInput", planned},
             {"updatedPermissions",
              json::array({{{"destination", "session"}, {"mode", "acceptEdits"}, {"type", "setMode"}}})}})},
      {"a plan's feedback", plan("p3", planned),
       [](QWidget* c) {
         click(c, "Give feedback");
         auto* field = c->findChild<AgentCardField*>();
         ASSERT_TRUE(field && field->isVisible());
         // Trimmed like the note on a denial: the message sent is "Split step one".
         QTest::keyClicks(field, " Split step one ");
         click(c, "Send feedback");
       },
       line({{"behavior", "deny"}, {"message", "Split step one"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook starts first and waits; show() then picks up the request it sent. It lives to the
    // end of this round, so two rows never have a hook waiting at once.
    Hook hook(home.path(), c.payload);
    auto* card = show();
    ASSERT_TRUE(card);
    c.act(card);
    EXPECT_EQ(hook.output(), c.line);
    // The hook's output and the change in the model are not tied to the same moment, so the model
    // gets up to two seconds to drop the request.
    EXPECT_TRUE(test::waitUntil([&] { return model->agentRequests->empty(); }, 2000));
    cards->beginRound();  // a round that shows no card: the answered one goes
    cards->endRound();
    // Carries out the deletions that deleteLater() has put off, so that the next row finds only
    // its own card in the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No card is shown or clicked for this request, so its answer can come only from the Bypass
    // given just before in the same session.
    if (c.then) {
      Hook next(home.path(), *c.then);
      EXPECT_EQ(next.output(), c.line);
      // The request answered at once must not stay behind as a pending one.
      EXPECT_TRUE(model->agentRequests->empty());
    }
  }
}

// What a screen reader hears an option is: a button where one press
// answers, a check box (checked once picked) where the pick waits for
// Submit or Next.
TEST_F(CardWindow, OptionsTellWhatAPressDoes) {
  const auto options = json::array({{{"label", "One"}}, {{"label", "Two"}}});
  const json single = {{"question", "Which?"}, {"options", options}};
  const json multi = {{"question", "Which ones?"}, {"multiSelect", true}, {"options", options}};
  const json second = {{"question", "And then?"}, {"options", options}};
  const struct {
    const char* name;
    json questions;
    QAccessible::Role role;
    bool back;  // a pick moved on to the next question
  } cases[] = {
      {"one question, one pick", json::array({single}), QAccessible::Button, false},
      {"one question, several picks", json::array({multi}), QAccessible::CheckBox, false},
      {"two questions", json::array({single, second}), QAccessible::CheckBox, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built with permission() because question() wraps a single question, and one case here has
    // two.
    Hook hook(home.path(), permission("r1", {{"questions", c.questions}}, json::array(), "AskUserQuestion"));
    auto* card = show();
    ASSERT_TRUE(card);
    // Where a pick waits, One is picked first, so that the loop below finds one option checked and
    // one not.
    if (c.role == QAccessible::CheckBox) click(card, "One");
    // With two questions the pick has already moved on to the second, so this returns to the
    // first, where the pick must still be marked.
    if (c.back) click(card, "Back");
    for (const char* label : {"One", "Two"}) {
      QApplication::processEvents();
      // Looked up anew for each label after events have run, since a pick may have made the rows
      // again.
      auto* option = named(card, label);
      ASSERT_TRUE(option);
      QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(option);
      ASSERT_TRUE(seen);
      EXPECT_EQ(seen->role(), c.role) << label;
      // Only One in the check box cases is checked. Plain buttons report unchecked for both
      // labels.
      EXPECT_EQ(bool(seen->state().checked), c.role == QAccessible::CheckBox && std::string(label) == "One") << label;
    }
    // Ends the waiting hook. What it prints is checked in the test above, so here it is enough
    // that it answers.
    click(card, "Skip");
    EXPECT_TRUE(hook.output());
    cards->beginRound();  // a round that shows no card: the answered one goes
    cards->endRound();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Space on an option of a multi-select question ticks it and the keyboard
// stays on that option of the rows made again; Tab then goes on to the
// free-text field.
TEST_F(CardWindow, TheKeyboardStaysWithTheQuestionAsItsRowsAreMadeAgain) {
  const json multi = {{"question", "Which ones?"}, {"multiSelect", true},
                      {"options", json::array({{{"label", "One"}}, {{"label", "Two"}}})}};
  Hook hook(home.path(), question("r1", multi));
  auto* card = show();
  ASSERT_TRUE(card);
  // Qt reports a focus widget only for an active window, and the checks below depend on it.
  QApplication::setActiveWindow(&window);
  auto* two = named(card, "Two");
  ASSERT_TRUE(two);
  two->setFocus(Qt::TabFocusReason);
  // This may delete the button that two points to, as the rows are made again, so from here on the
  // test asks for the focus widget and does not use two again.
  QTest::keyClick(two, Qt::Key_Space);
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->accessibleName().toStdString(), "Two");
  // The new row has to carry the tick as well as the focus, or a second Space would not undo the
  // first.
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(focus) && qobject_cast<QAbstractButton*>(focus)->isChecked());
  QTest::keyClick(focus, Qt::Key_Tab);
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), "Something else…");
  click(card, "Skip");
  EXPECT_TRUE(hook.output());
}

}  // namespace
}  // namespace nimbar

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv, true); }
