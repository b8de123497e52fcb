// The Integrations page in the real settings window: its rows for a table
// of hook states, and end to end with the real installer and the real agent
// socket on a temporary home.
#include "agent_status_scene.h"
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_hub.h"
#include "core/language.h"
#include "model/model_agent_hooks.h"
#include "model/nimbar_model.h"
#include "settings/settings_pane.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_watch.h"
#include "settings/settings_window.h"
#include "hostile_inputs.h"
#include "hub_start.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbar;
using S = NimbarSettingsSection;
namespace fs = std::filesystem;

namespace {

void ignoreHostMessage(const char*) {}

// The model's hook operations over the real installer and socket hub, as
// the application wires them; the Codex trust job is held, never run.
class Integrations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempHome;
    hub = AgentHub::create(home->path());
    model = new NimbarModel(&ignoreHostMessage);
    scene = new test::AgentStatusScene(*model, home->path());
    auto& seams = model->agentIntake.services;
    seams.runAgentHub = [](bool on) {
      hubRuns.push_back(on);
      on ? hub->start() : hub->stop();
    };
    seams.globalQueue = [](const std::string& queue, std::function<void()>) { queued.push_back(queue); };
  }
  // The hub's queue has stopped it before the process ends.
  static void TearDownTestSuite() { test::stopHub(*hub); }

  void SetUp() override {
    setNimbarEnglish(true);
    scene->disconnect();
    queued.clear();
    hubRuns.clear();
    NimbarSettingsWindow::show(model, std::nullopt);
    go();
  }

  static void settle() {
    for (int i = 0; i < 3; ++i) {
      test::settle(10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Shows the page afresh (its one-press confirmation starts unarmed).
  // Waits until the page shows its copy control, which every state of the
  // page has: the page is built and on screen.
  static void go() {
    auto& state = NimbarSettingsState::shared();
    if (state.section() == S::integrations) state.go(S::about);
    state.go(S::integrations);
    settle();
    shown("nimbar-settings-copy-hook");
  }
  static void redraw() {
    NimbarSettingsWatch::shared().poke();
    settle();
  }
  static QWidget* find(const QString& name) {
    for (auto* w : NimbarSettingsWindow::view()->pane()->widget()->findChildren<QWidget*>(name))
      if (w->isVisibleTo(NimbarSettingsWindow::view())) return w;
    return nullptr;
  }
  // The control of this name once it is on screen (a page being rebuilt
  // shows its new controls a moment later); null when it never shows.
  static QWidget* shown(const QString& name) {
    QWidget* found = nullptr;
    test::waitUntil([&] { return (found = find(name)) != nullptr; });
    return found;
  }
  static QAbstractButton* hooksButton() { return qobject_cast<QAbstractButton*>(shown("nimbar-settings-agent-hooks")); }
  static QStringList texts() {
    QStringList out;
    for (auto* label : NimbarSettingsWindow::view()->pane()->widget()->findChildren<QLabel*>())
      if (label->isVisibleTo(NimbarSettingsWindow::view())) out << label->text();
    return out;
  }
  static void press(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
  }

  static inline test::TempHome* home = nullptr;
  static inline std::shared_ptr<AgentHub> hub;
  static inline NimbarModel* model = nullptr;
  static inline test::AgentStatusScene* scene = nullptr;
  static inline std::vector<std::string> queued;
  static inline std::vector<bool> hubRuns;
};

// Claude Code's settings replaced by a FIFO after connecting: the hooks are
// unknown, not absent; the page names the file and stays connected.
TEST_F(Integrations, ASettingsFileThatCannotBeReadIsNamedAndStaysConnected) {
  scene->connect({"claude"});
  const auto settings = AgentHooks(home->path()).claude().url;
  test::placeNotAFile(settings, test::NotAFile::fifo);
  refreshAgentHooks(*model);
  EXPECT_TRUE(*model->agentHooksInstalled);
  redraw();
  auto* note = qobject_cast<QLabel*>(shown("nimbar-settings-agent-hook-unreadable"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains(QString::fromStdString(settings.string()))) << note->text().toStdString();
  EXPECT_EQ(hooksButton()->text(), "Disconnect");
  fs::remove(settings);
}

TEST_F(Integrations, RowsFollowTheHookStates) {
  const QString notConnected = "Not connected. The original files are backed up before connecting.";
  const QString connected = "Connected. Sessions appear in the Nimbar's AI tab.";
  struct Case {
    std::string name;
    std::function<void()> setUp;
    QString button;          // the hooks button's title
    QString note;            // row 1's note
    QString tools;           // the Connected row's note; empty: no row
    QString trustTitle;      // empty: no trust row
    QString trustControl;    // the trust button's title, or the progress text
    QString error;           // empty: no error row
  };
  const auto withTrust = [](const char* trust, std::string error = "") {
    return [trust, error] {
      scene->connect({"claude", "codex"});
      scene->trust(trust);
      model->agentHookError = error;
    };
  };
  const QString tools = "Claude Code, Codex";
  const std::vector<Case> cases = {
      {"off", [] {}, "Connect", notConnected, "", "", "", ""},
      {"off with an error", [] { model->agentHookError = "It broke."; }, "Connect", notConnected, "", "", "", "It broke."},
      {"on, no tool found", [] { model->agentHooksInstalled = true; }, "Disconnect", connected, "", "", "", ""},
      {"on", [] { scene->connect({"claude", "codex"}); }, "Disconnect", connected, tools, "", "", ""},
      {"pending", withTrust("pending"), "Disconnect", connected, tools, "Confirm the Codex hooks", "Trust Hooks", ""},
      {"authorizing", withTrust("authorizing"), "Disconnect", connected, tools, "Confirm the Codex hooks",
       "Confirming…", ""},
      {"failed", withTrust("failed"), "Disconnect", connected, tools, "Confirm the Codex hooks", "Retry", ""},
      {"lapsed", withTrust("lapsed", "x"), "Disconnect", connected, tools, "Re-confirm the Codex hooks", "Re-confirm",
       "x"},
      {"pending while off", [] { scene->trust("pending"); }, "Connect", notConnected, "", "", "", ""},
  };
  for (const auto& c : cases) {
    scene->disconnect();
    c.setUp();
    redraw();
    SCOPED_TRACE(c.name);
    ASSERT_NE(hooksButton(), nullptr);
    EXPECT_EQ(hooksButton()->text(), c.button);
    EXPECT_TRUE(texts().contains(c.note));
    auto* toolsRow = find("nimbar-settings-connected-tools");
    EXPECT_EQ(toolsRow != nullptr, !c.tools.isEmpty());
    if (!c.tools.isEmpty()) {
      EXPECT_TRUE(texts().contains(c.tools)) << texts().join(" | ").toStdString();
    }
    auto* trust = find("nimbar-settings-codex-trust-row");
    EXPECT_EQ(trust != nullptr, !c.trustTitle.isEmpty());
    if (trust) {
      EXPECT_TRUE(texts().contains(c.trustTitle));
      auto* control = find("nimbar-settings-codex-trust");
      auto* progress = qobject_cast<QLabel*>(find("nimbar-settings-codex-trust-progress"));
      const QString shown = control ? qobject_cast<QAbstractButton*>(control)->text() : progress->text();
      EXPECT_EQ(shown, c.trustControl);
    }
    auto* error = qobject_cast<QLabel*>(find("nimbar-settings-agent-hook-error"));
    EXPECT_EQ(error ? error->text() : QString(), c.error);
    EXPECT_NE(find("nimbar-settings-copy-hook"), nullptr);
  }
  // Retry asks Codex again: the page shows the job running.
  scene->disconnect();
  withTrust("failed")();
  redraw();
  press(shown("nimbar-settings-codex-trust"));
  EXPECT_EQ(queued, std::vector<std::string>{"zarn.nimbar.codex-trust"});
  EXPECT_TRUE(*model->agentCodexAuthorizing);
  redraw();
  EXPECT_NE(shown("nimbar-settings-codex-trust-progress"), nullptr);
  setNimbarEnglish(false);
  go();
  EXPECT_TRUE(texts().contains("Claude Code、Codex"));
  setNimbarEnglish(true);
}

TEST_F(Integrations, CopyLeavesExactlyTheCommand) {
  QGuiApplication::clipboard()->setText("something else");
  press(shown("nimbar-settings-copy-hook"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "~/.zarn-nimbar/bin/zarn-nimbar-hook myagent");
}

TEST_F(Integrations, ConnectAndTwoPressDisconnectWithTheRealInstaller) {
  const std::string userSettings =
      "{\n  \"theme\": \"dark\",\n  \"hooks\": {\n    \"PreToolUse\": [\n      {\"matcher\": \"Bash\", \"hooks\": "
      "[{\"type\": \"command\", \"command\": \"echo mine\"}]}\n    ]\n  }\n}\n";
  test::writeText(home->path() / ".claude/settings.json", userSettings);
  fs::create_directories(home->path() / ".codex");
  fs::create_directories(home->path() / ".gemini");
  auto listing = [&] {
    std::vector<std::string> files;
    for (const char* dir : {".claude", ".codex", ".gemini"})
      for (const auto& entry : fs::recursive_directory_iterator(home->path() / dir))
        files.push_back(fs::relative(entry.path(), home->path()).string());
    std::sort(files.begin(), files.end());
    return files;
  };
  const fs::path socket = home->path() / ".zarn-nimbar/agents.sock";
  go();
  ASSERT_EQ(hooksButton()->text(), "Connect");

  press(hooksButton());
  EXPECT_EQ(hubRuns, std::vector<bool>{true});
  EXPECT_NE(test::readText(home->path() / ".claude/settings.json").find("zarn-nimbar-hook"), std::string::npos);
  EXPECT_NE(test::readText(home->path() / ".claude/settings.json").find("echo mine"), std::string::npos);
  EXPECT_TRUE(test::waitUntil([&] { return fs::exists(socket); }));
  EXPECT_EQ(hooksButton()->text(), "Disconnect");
  EXPECT_TRUE(texts().contains("Claude Code, Codex, Gemini CLI")) << texts().join(" | ").toStdString();

  // The first press only arms the confirmation.
  press(hooksButton());
  EXPECT_EQ(hubRuns.size(), 1u);
  EXPECT_EQ(hooksButton()->text(), "Confirm Disconnect");
  EXPECT_EQ(hooksButton()->property("nimbarRole").toString(), "destructive");
  EXPECT_TRUE(texts().contains(
      "Disconnecting removes only the hooks Zarn added and clears the sessions in the AI tab."));
  EXPECT_NE(test::readText(home->path() / ".claude/settings.json").find("zarn-nimbar-hook"), std::string::npos);

  press(hooksButton());
  EXPECT_EQ(hubRuns, (std::vector<bool>{true, false}));
  // Connecting also took the free status line; disconnecting gives back the
  // user's settings as they were.
  EXPECT_EQ(nlohmann::json::parse(test::readText(home->path() / ".claude/settings.json")),
            nlohmann::json::parse(userSettings));
  // No configuration the tools read keeps a hook of ours (backups aside).
  for (const auto& file : listing())
    if (!file.ends_with(".bak") && fs::is_regular_file(home->path() / file)) {
      EXPECT_EQ(test::readText(home->path() / file).find("zarn-nimbar-hook"), std::string::npos) << file;
    }
  EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(socket); }));
  EXPECT_EQ(hooksButton()->text(), "Connect");
}

TEST_F(Integrations, DisconnectedElsewhereWhileArmedConnectsInOnePress) {
  scene->connect({"claude"});
  go();
  press(hooksButton());
  EXPECT_EQ(hooksButton()->text(), "Confirm Disconnect");
  // Removed outside the application.
  ASSERT_FALSE(AgentHooks(home->path()).uninstall());
  model->agentHooksInstalled = false;
  redraw();
  EXPECT_EQ(hooksButton()->text(), "Connect");
  press(hooksButton());
  EXPECT_EQ(hubRuns, std::vector<bool>{true});
  // The confirmation was cleared with that press.
  EXPECT_EQ(hooksButton()->text(), "Disconnect");
  ASSERT_FALSE(AgentHooks(home->path()).uninstall());
  EXPECT_TRUE(test::stopHub(*hub));
}

}  // namespace
