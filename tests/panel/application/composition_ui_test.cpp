// The application's own composition, built as ZarnNimbar builds it (offscreen,
// on a temporary home): every seam between the controller, the model, the
// agent services, the links and the views is filled, or named below as a
// feature not built yet; the settings commands and the keys reach their work.
#include "core/defaults_store.h"
#include "git/engine/git_board.h"
#include "model/model_agent_hooks.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/application/nimbar_application.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "panel/nimbar_seams.h"
#include "panel/onboarding_hooks.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

namespace nimbar {
namespace {

// Seams whose feature is not built yet, each with the capability that will
// fill it. Take a seam off this list when its feature lands: the walk below
// fails while a listed seam is filled.
const std::map<std::string, std::string> kNotBuiltYet = {};

struct Composition : ::testing::Test {
  test::TempHome home;
  NimbarController* controller = nullptr;

  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
    nimbarInstallApplication([](const char*) {});
    controller = nimbarInstalledController();
    ASSERT_NE(controller, nullptr);
  }
  void TearDown() override { nimbarDestroy(); }

  NimbarModel& model() { return controller->nimbarModel(); }

  // The command as the settings window and the host send it.
  void command(const std::string& name) {
    const std::string request = nlohmann::json{{"command", name}}.dump();
    char* answer = nimbarPreferencesEntry(request.c_str());
    ASSERT_NE(answer, nullptr) << name;
    nimbarFreeString(answer);
  }
};

TEST_F(Composition, EverySeamIsFilledOrNamedAsNotBuiltYet) {
  std::set<std::string> names;
  for (const auto& seam : nimbarSeams(*controller)) {
    names.insert(seam.name);
    const auto listed = kNotBuiltYet.find(seam.name);
    if (listed == kNotBuiltYet.end())
      EXPECT_TRUE(seam.filled) << seam.name << " is neither filled nor named as not built yet";
    else
      EXPECT_FALSE(seam.filled) << seam.name << " is filled now: take it off the list (" << listed->second << ")";
  }
  for (const auto& [name, capability] : kNotBuiltYet)
    EXPECT_TRUE(names.count(name)) << name << " (" << capability << ") is no seam";
  // Every tab the bar can show has a seam of its own.
  for (int tab : nimbarTabOrder) EXPECT_TRUE(names.count("views.tabs." + std::to_string(tab))) << tab;
}

TEST_F(Composition, ASeamIsSwappedByNameAndType) {
  std::vector<std::string> opened;
  EXPECT_TRUE(swapNimbarSeam<void(const std::string&)>(
      *controller, "intake.services.openInFront", [&](const std::string& path) { opened.push_back(path); }));
  EXPECT_FALSE(swapNimbarSeam<void()>(*controller, "intake.services.openInFront", [] {}));
  EXPECT_FALSE(swapNimbarSeam<void()>(*controller, "intake.services.noSuchSeam", [] {}));
  EXPECT_FALSE(swapNimbarSeam<QWidget*(NimbarModel&, QWidget*)>(*controller, "views.meters", nullptr));

  command("open-sounds");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(opened[0]).filename(), "sounds");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(opened[0]) / "README.txt"));
}

// With nothing on this desktop to open a folder (no opener program on the
// path), "Open Folder" says where the folder is instead of failing silently.
TEST_F(Composition, AFolderNothingOpensIsNamedOnTheMessageLine) {
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "/nonexistent");
  model().message = "";
  command("open-sounds");
  qputenv("PATH", path);
  EXPECT_NE(model().message->find("No app here could open it; the folder is "), std::string::npos) << *model().message;
  EXPECT_NE(model().message->find("/.zarn-nimbar/sounds"), std::string::npos) << *model().message;
}

// Each settings command, sent as the host sends it, reaches its work: the
// model's own, or the seam named beside it (a fake swapped in records it).
TEST_F(Composition, EverySettingsCommandReachesItsWork) {
  std::vector<std::string> ran;
  auto record = [&](const std::string& what) { return [&ran, what] { ran.push_back(what); }; };
  for (const char* name : {"playJingle", "importSoundPack"})
    ASSERT_TRUE(swapNimbarSeam<void()>(*controller, std::string("intake.services.") + name, record(name))) << name;
  ASSERT_TRUE(swapNimbarSeam<void(const std::string&)>(*controller, "intake.services.openInFront",
                                                       [&](const std::string&) { ran.push_back("openInFront"); }));
  const auto previousEvent = nimbarOnboardingEvent();
  nimbarOnboardingEvent() = [&](const std::string& event) { ran.push_back("onboarding " + event); };

  const std::vector<std::pair<std::string, std::string>> seams = {
      {"play-startup", "playJingle"},
      {"import-sounds", "importSoundPack"},
      {"open-sounds", "openInFront"},
      {"onboarding-companion", "onboarding onboarding-companion"},
  };
  for (const auto& [name, work] : seams) {
    ran.clear();
    command(name);
    EXPECT_EQ(ran, std::vector<std::string>{work}) << name;
  }
  nimbarOnboardingEvent() = previousEvent;

  // Codex is asked to trust the hooks (there is no Codex here: it fails).
  command("codex-trust");
  EXPECT_TRUE(*model().agentCodexAuthorizing || *model().agentCodexTrustFailed);
  // With no hosts listed, a deploy clears the hosts' states.
  model().agentRemoteStatus = std::map<std::string, std::string>{{"gone", "Connected"}};
  command("ssh-deploy");
  EXPECT_TRUE(model().agentRemoteStatus->empty());
  command("statusline-takeover");
  EXPECT_EQ(agentHookStatus(model())["agentStatusLine"], "ours");

  command("morning-brief:Plan the release");
  EXPECT_EQ(model().agentServices.morningBriefRun, "Plan the release");
  command("quiet-run:nightly");
  EXPECT_EQ(model().agentServices.quietRuns, std::vector<std::string>{"nightly"});

  command("keep-awake-on");
  ASSERT_TRUE(keepAwakeServices(model())->manualAwakeUntil());
  EXPECT_TRUE(std::isinf(*keepAwakeServices(model())->manualAwakeUntil()));
  command("keep-awake-off");
  EXPECT_FALSE(keepAwakeServices(model())->manualAwakeUntil());

  auto patch = nlohmann::json{{"preferences", {{"agentHiddenDirs", "/tmp/hidden"}, {"agentHiddenPrompts", "secret"}}}};
  nimbarFreeString(nimbarPreferencesEntry(patch.dump().c_str()));
  ASSERT_EQ(model().pref->agentHiddenDirs, "/tmp/hidden");
  command("restore-all-hidden-sessions");
  EXPECT_EQ(model().pref->agentHiddenDirs, "");
  EXPECT_EQ(model().pref->agentHiddenPrompts, "");
}

// Ctrl+G over a session's row jumps to its terminal; Return on the agents
// tab answers the clean-up prompt.
TEST_F(Composition, TheAgentKeysReachTheModel) {
  std::vector<std::string> jumped;
  ASSERT_TRUE(swapNimbarSeam<void(const AgentSession&)>(*controller, "list.activateAgentTerminal",
                                                        [&](const AgentSession& s) { jumped.push_back(s.id); }));
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  AgentSessionTable table;
  table["s-1"] = agentNewSession("s-1", "claude", home.path().string(), AgentStatus::ready, now - 30, now);
  model().setAgents(table);
  model().reveal(true);
  model().switchTab(nimbarAgentsTab);
  model().agentRowHovered = std::string("s-1");
  ASSERT_TRUE(model().agentJumpShortcutTarget());

  QKeyEvent ctrlG(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, "g");
  EXPECT_TRUE(controller->key(&ctrlG));
  EXPECT_EQ(jumped, std::vector<std::string>{"s-1"});
  EXPECT_FALSE(*model().open);

  model().reveal(true);
  model().switchTab(nimbarAgentsTab);
  model().agentCleanupPrompt = AgentCleanupPrompt{QUuid::createUuid(), {}};
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_TRUE(controller->key(&enter));
  EXPECT_FALSE(model().agentCleanupPrompt->has_value());
}

// Escape over an open Git prompt card answers its Cancel: the card goes,
// its work does not run, and the panel stays open; the next Escape closes.
TEST_F(Composition, EscapeCancelsTheGitPromptCardBeforeThePanel) {
  NimbarGitBoard& git = nimbarGit();
  model().reveal(true);
  model().switchTab(nimbarGitTab);
  bool ran = false;
  GitPrompt card;
  card.title = "Stash";
  card.done = [&ran](GitFallbackChoice, const std::string&, bool) { ran = true; };
  git.prompt = std::make_shared<GitPrompt>(std::move(card));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(controller->key(&escape));
  EXPECT_FALSE(git.prompt);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(*model().open);
  EXPECT_TRUE(controller->key(&escape));
  EXPECT_FALSE(*model().open);
}

}  // namespace
}  // namespace nimbar

namespace nimbar {
namespace {

// The running application gets the model's own focus flow: a pushed round
// ticks on the real clock, and its end opens the panel once.
TEST_F(Composition, AFocusRoundTicksAndItsEndOpensThePanelOnce) {
  const double now = double(std::time(nullptr)) * 1000.0;
  const nlohmann::json snapshot = {
      {"revision", 1}, {"tasks", nlohmann::json::array()}, {"notes", nlohmann::json::array()},
      {"ideas", nlohmann::json::array()}, {"enabled", true}, {"calendarGranted", false}, {"rounds", 0},
      {"focusMs", 0}, {"events", nlohmann::json::array()},
      {"timer", {{"id", "round-1"}, {"title", "Write"}, {"status", "running"}, {"mode", "focus"},
                 {"deadline", now + 1500}, {"remainingMs", 1500}, {"durationMs", 1500000}}}};
  nimbarUpdate(snapshot.dump().c_str());
  ASSERT_TRUE(model().tickTimer);
  EXPECT_EQ(*model().phase, "focus");
  EXPECT_EQ(model().collapsedGlyph(), "clock");
  ASSERT_TRUE(test::waitUntil([&] { return *model().phase == "complete"; }, 5000)) << *model().clock;
  EXPECT_TRUE(*model().open);
  EXPECT_FALSE(*model().pinned);
  model().collapse();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(*model().open);
}

// The panel's window reaches far below the bar: an enter the window system
// reports there (the window mapped or reshaped under a resting pointer) is
// no hover and opens nothing; one on the bar is.
TEST_F(Composition, AnEnterBesideTheBodyIsNoHover) {
  QWidget* view = controller->panel().hostingView()->rootView();
  ASSERT_NE(view, nullptr);
  ASSERT_GT(view->height(), 200);
  const auto enter = [&](QPointF local) {
    QEnterEvent event(local, view->mapTo(view->window(), local), view->mapToGlobal(local));
    QCoreApplication::sendEvent(view, &event);
  };
  const auto settle = [] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  };
  enter(QPointF(view->width() / 2.0, view->height() - 20));
  EXPECT_FALSE(*model().hovering);
  settle();
  EXPECT_FALSE(*model().open);
  enter(view->mapFromGlobal(controller->bodyTarget().center().toPoint()));
  EXPECT_TRUE(*model().hovering);
  EXPECT_TRUE(test::waitUntil([&] { return *model().open; }, 3000));
}

}  // namespace
}  // namespace nimbar
