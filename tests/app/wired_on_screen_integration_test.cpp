// The settings' actions in the real application on a private X server,
// pressed as a screen reader presses them, on a temporary home: each
// reaches its work in the running program, not only in a test's own wiring.
#include "agents/hooks/agent_hooks.h"
#include "agents/usage/usage_book.h"
#include "atspi_session.h"
#include "child_process.h"
#include "companion/fenwa/fenwa_identity.h"
#include "temp_home.h"
#include "xvfb_server.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace nimbar {
namespace {

// Why this machine cannot run the on-screen tests, or "".
std::string missingTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
      return std::string(tool) + " not available";
  return test::AtspiSession::unavailable();
}

// The real application on a private X server and accessibility bus, on a
// temporary home.
struct OnScreen {
  test::XvfbServer x{"1280x800x24"};
  test::AtspiSession atspi;
  test::TempHome home;
  std::map<std::string, std::string> base;
  std::unique_ptr<test::ChildProcess> app;

  void installHooks() const {
    AgentHooks hooks(home.path());
    EXPECT_FALSE(hooks.install());
    EXPECT_TRUE(hooks.installed());
  }
  test::AtspiApp start(const std::vector<std::string>& args) {
    base = atspi.environment();
    for (const auto& [key, value] : extraEnvironment) base[key] = value;
    const auto env = test::onScreenEnvironment(base, home.path(), home.configHome(), x.display());
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", args, env, home / "app.log");
    return test::AtspiApp::process(app->pid(), "ZarnNimbar");
  }
  std::string log() const { return test::readText(home / "app.log"); }
  // Opens a page of the settings window from its sidebar.
  bool openPage(const test::AtspiApp& nimbar, const std::string& page) {
    return atspi.press(nimbar, "push button", page, 30000);
  }
  std::map<std::string, std::string> extraEnvironment;
};

TEST(WiredOnScreen, ImportOnTheSoundPageOpensTheFileChooser) {
  if (auto missing = missingTools({"Xvfb"}); !missing.empty()) GTEST_SKIP() << missing;
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.openPage(nimbar, "Sound")) << s.atspi.lastError() << s.log();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Import Sound Pack…", 10000)) << s.atspi.lastError();
  const std::string title = "Choose a sound pack folder (files named attention, question, done, failed, danger, start)";
  EXPECT_TRUE(test::waitUntil([&] {
    for (const auto& node : s.atspi.names(nimbar))
      if (node.showing && node.name == title && (node.role == "dialog" || node.role == "file chooser")) return true;
    return false;
  }, 15000)) << s.log();
  // The chooser answers its own Cancel.
  EXPECT_TRUE(s.atspi.press(nimbar, "push button", "Cancel", 10000)) << s.atspi.lastError();
}

// A stand-in `codex` on PATH: the app server of the Codex test, run in the
// home, logging what it is asked.
void writeFakeCodex(const test::TempHome& home) {
  const auto server = std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/hooks/fake_codex_app_server.py";
  const auto bin = home / "bin";
  std::filesystem::create_directories(bin);
  test::writeText(bin / "codex", "#!/bin/sh\ncd \"$HOME\" && exec python3 '" + server.string() + "'\n");
  std::filesystem::permissions(bin / "codex", std::filesystem::perms::owner_all);
  // Our hooks, untrusted at first and trusted once the trust is written.
  AgentHooks hooks(home.path());
  auto listed = [&](const std::string& status) {
    nlohmann::json list = nlohmann::json::array();
    const auto keys = hooks.codexHookKeys();
    for (size_t i = 0; i < keys.size(); ++i)
      list.push_back({{"command", *hooks.codexCommands().begin()},
                      {"key", keys[i].key},
                      {"trustStatus", status},
                      {"currentHash", "sha256:" + std::to_string(i)}});
    return list;
  };
  test::writeText(home / "scenario.json", nlohmann::json{{"lists", {listed("untrusted"), listed("trusted")}}}.dump());
}

TEST(WiredOnScreen, TrustOnTheIntegrationsPageRunsTheCodexTrustJob) {
  if (auto missing = missingTools({"Xvfb", "python3"}); !missing.empty()) GTEST_SKIP() << missing;
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  std::filesystem::create_directories(s.home / ".codex");
  s.installHooks();
  ASSERT_TRUE(AgentHooks(s.home.path()).codexTrustPending());
  writeFakeCodex(s.home);
  s.extraEnvironment["PATH"] = (s.home / "bin").string() + ":" + std::getenv("PATH");

  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.openPage(nimbar, "Integrations")) << s.atspi.lastError() << s.log();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Trust Hooks", 15000)) << s.atspi.lastError() << s.log();
  // The trust job writes the trust through Codex; only it asks for that.
  EXPECT_TRUE(test::waitUntil([&] {
    return test::readText(s.home / "requests.jsonl").find("config/batchWrite") != std::string::npos;
  }, 20000)) << test::readText(s.home / "requests.jsonl") << s.log();
  EXPECT_TRUE(test::waitUntil([&] { return !AgentHooks(s.home.path()).codexTrustPending(); }, 20000));
}

// The companion app as the desktop lists it: a desktop entry naming its
// program in a folder with a version file.
void installCompanion(const test::TempHome& home) {
  const auto folder = home / "Apps" / "Fenwa";
  test::writeText(folder / "Fenwa", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(folder / "Fenwa", std::filesystem::perms::owner_all);
  test::writeText(folder / "version", "1.0\n");
  test::writeText(home / ".local/share/applications" / (fenwaBundle() + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=Fenwa\nExec=\"" + (folder / "Fenwa").string() +
                      "\" %U\nTerminal=false\n");
}

TEST(WiredOnScreen, WriteOneNowOnTheCompanionPageWritesTodaysSummary) {
  if (auto missing = missingTools({"Xvfb"}); !missing.empty()) GTEST_SKIP() << missing;
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  installCompanion(s.home);
  s.extraEnvironment["XDG_DATA_HOME"] = (s.home / ".local/share").string();
  // Ten minutes of agent work booked today.
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  const auto today = AgentUsageBook::key(now);
  const auto file = agentUsageBookURL(s.home.path());
  AgentUsageBook book;
  auto& day = book.days[today];
  day.seconds = 600;
  day.sessions = {"s-work"};
  day.entries = std::map<std::string, AgentDayEntry>{{"s-work", {"Summary work", 600, now - 900, {}, {}}}};
  saveAgentUsageBook(book, file);
  ASSERT_FALSE(loadAgentUsageBook(file).days[today].summarized);

  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.openPage(nimbar, "Fenwa")) << s.atspi.lastError() << s.log();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Write One Now", 15000)) << s.atspi.lastError() << s.log();
  EXPECT_TRUE(test::waitUntil([&] { return loadAgentUsageBook(file).days[today].summarized; }, 15000))
      << test::readText(file) << s.log();
}

}  // namespace
}  // namespace nimbar
