// Clicks and keys on the request cards of a real model, wired to a real
// agent hub: the installed hook script waits on a PermissionRequest and
// must print exactly the line its agent expects. Runs on the offscreen
// platform with QTest events sent to the cards' own widgets.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_hub.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/card_blocks.h"
#include "panel/agents/card_pieces.h"
#include "panel/hub_agents.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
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

// The installed Claude Code hook command, run as the agent runs it.
class Hook {
 public:
  Hook(const std::filesystem::path& home, const json& event) {
    QProcessEnvironment environment;
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("PATH", "/usr/bin:/bin");
    process_.setProcessEnvironment(environment);
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.start("/bin/sh", {"-c", QString::fromStdString(agentHookCommand("claude"))});
    process_.waitForStarted();
    process_.write(QByteArray::fromStdString(event.dump()));
    process_.closeWriteChannel();
  }
  ~Hook() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished();
  }
  std::optional<std::string> output() {
    if (!test::waitUntil([this] { return process_.state() == QProcess::NotRunning; }, 10000)) return std::nullopt;
    return process_.readAllStandardOutput().toStdString();
  }

 private:
  QProcess process_;
};

// A window holding the cards of a model whose agent hub listens in a
// temporary home with the hooks installed.
struct CardWindow : ::testing::Test {
  test::TempHome home;
  std::unique_ptr<NimbarModel> model;
  std::unique_ptr<NimbarHubAgents> agents;
  QWidget window;
  std::unique_ptr<AgentRequestCards> cards;

  void SetUp() override {
    setNimbarEnglish(true);
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    ASSERT_FALSE(AgentHooks(home.path()).install("claude"));
    model = std::make_unique<NimbarModel>(nullptr);
    NimbarPreferences p = *model->pref;
    p.agentApprovals = true;
    model->pref = p;
    agents = std::make_unique<NimbarHubAgents>(home.path());
    agents->wire(*model);
    agents->startHub();
    ASSERT_TRUE(agents->hub().listening());
    cards = std::make_unique<AgentRequestCards>(*model);
    new QVBoxLayout(&window);
    window.setFixedWidth(620);
  }
  void TearDown() override {
    cards.reset();
    agents->closePendingRequests(*model);
    agents->stopHub();
    DefaultsStore::setShared({});
  }

  // Waits for the hook's request and shows its card.
  AgentApprovalCard* show() {
    if (!test::waitUntil([&] { return model->agentRequests->size() == 1; }, 10000)) return nullptr;
    auto* card = cards->sync(*model->agentRequests, false, &window).front();
    window.layout()->addWidget(card);
    window.show();
    window.adjustSize();
    QApplication::processEvents();
    return card;
  }
  template <class T = QAbstractButton>
  static T* named(QWidget* card, const QString& name) {
    for (auto* w : card->findChildren<T*>())
      if (w->accessibleName() == name && w->isVisible()) return w;
    ADD_FAILURE() << "no visible control named " << name.toStdString();
    return nullptr;
  }
  static void click(QWidget* card, const QString& name) {
    QApplication::processEvents();
    if (auto* button = named(card, name)) QTest::mouseClick(button, Qt::LeftButton);
  }
};

json permission(const std::string& session, const json& input, const json& suggestions = json::array(),
                const std::string& tool = "Bash") {
  json p = {{"session_id", session}, {"hook_event_name", "PermissionRequest"}, {"cwd", "/work/app"},
            {"tool_name", tool},     {"tool_input", input}};
  if (!suggestions.empty()) p["permission_suggestions"] = suggestions;
  return p;
}

std::string line(const json& decision) {
  return json{{"hookSpecificOutput", {{"decision", decision}, {"hookEventName", "PermissionRequest"}}}}.dump() + "\n";
}

TEST_F(CardWindow, ClicksOnTheCardsAnswerTheWaitingHook) {
  const json make = {{"command", "make"}};
  const json suggestions = json::array({{{"type", "addRules"}, {"n", 1}}, {{"type", "setMode"}, {"n", 2}}});
  const json questions = {{"questions", json::array({{{"question", "Which?"},
                                                      {"options", json::array({{{"label", "One"}}, {{"label", "Two"}}})}}})}};
  const json plan = {{"plan", "1. Build"}};
  json answered = questions;
  answered["answers"] = {{"Which?", "Two"}};
  const struct {
    const char* name;
    json payload;
    std::function<void(QWidget*)> act;
    std::string line;
  } cases[] = {
      {"allow", permission("a1", make), [](QWidget* c) { click(c, "Allow"); }, line({{"behavior", "allow"}})},
      {"allow edited", permission("a2", make),
       [](QWidget* c) {
         click(c, "Edit command");
         auto* editor = c->findChild<AgentCommandEditor*>();
         ASSERT_TRUE(editor && editor->isVisible());
         QTest::keyClick(editor, Qt::Key_End);
         QTest::keyClicks(editor, " check");
         click(c, "Allow edited");
       },
       line({{"behavior", "allow"}, {"updatedInput", {{"command", "make check"}}}})},
      {"deny with a note by Return", permission("a3", make),
       [](QWidget* c) {
         click(c, "Deny with a note");
         auto* field = c->findChild<AgentCardField*>();
         ASSERT_TRUE(field && field->isVisible());
         QTest::keyClicks(field, "  Not now  ");
         QTest::keyClick(field, Qt::Key_Return);
       },
       line({{"behavior", "deny"}, {"message", "Not now"}})},
      {"always sends the first suggestion only", permission("a4", make, suggestions),
       [](QWidget* c) {
         auto* always = c->findChild<AgentActionButton*>();
         for (auto* b : c->findChildren<AgentActionButton*>())
           if (b->text() != "Deny" && b->text() != "Allow once" && b->objectName() != "agent-approval-bypass")
             always = b;
         ASSERT_TRUE(always);
         QTest::mouseClick(always, Qt::LeftButton);
       },
       line({{"behavior", "allow"}, {"updatedPermissions", json::array({suggestions[0]})}})},
      {"a question answered by a click", permission("q1", questions, json::array(), "AskUserQuestion"),
       [](QWidget* c) { click(c, "Two"); }, line({{"behavior", "allow"}, {"updatedInput", answered}})},
      {"a plan approved", permission("p1", plan, json::array(), "ExitPlanMode"),
       [](QWidget* c) { click(c, "Approve"); }, line({{"behavior", "allow"}, {"updatedInput", plan}})},
      {"a plan approved with automatic edits", permission("p2", plan, json::array(), "ExitPlanMode"),
       [](QWidget* c) { click(c, "Approve, auto-edit"); },
       line({{"behavior", "allow"},
             {"updatedInput", plan},
             {"updatedPermissions",
              json::array({{{"destination", "session"}, {"mode", "acceptEdits"}, {"type", "setMode"}}})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hook hook(home.path(), c.payload);
    auto* card = show();
    ASSERT_TRUE(card);
    c.act(card);
    EXPECT_EQ(hook.output(), c.line);
    EXPECT_TRUE(test::waitUntil([&] { return model->agentRequests->empty(); }, 2000));
    cards->sync({}, false, &window);
  }
}

}  // namespace
}  // namespace nimbar
