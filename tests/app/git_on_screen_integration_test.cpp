// The real ZarnNimbar on a private X display, driven over the accessibility
// bus: the Git tab lists a repository from the defaults, takes a typed
// message and commits the untracked file after the smart-commit card's
// "Always"; "Add Git Project" opens the chooser over the panel, which stays
// open until Escape closes the chooser.
#include "atspi_session.h"
#include "child_process.h"
#include "temp_home.h"
#include "xvfb_server.h"

#include "core/defaults_store.h"

#include <gtest/gtest.h>

#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace nimbar {
namespace {

bool xdotool(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

std::string git(const std::filesystem::path& home, const std::filesystem::path& repo, const std::string& args) {
  return run("HOME='" + home.string() + "' GIT_CONFIG_NOSYSTEM=1 git -C '" + repo.string() + "' " + args + " 2>&1");
}

TEST(GitOnScreen, CommitsAnUntrackedFileAndOpensTheChooserOverThePanel) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) GTEST_SKIP() << "Xvfb not available";
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool not available";
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) GTEST_SKIP() << missing;
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;
  test::writeText(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.invalid\n"
                                        "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
  const auto repo = home / "project";
  std::filesystem::create_directories(repo);
  git(home.path(), repo, "init -q -b main");
  test::writeText(repo / "README.md", "hello\n");
  git(home.path(), repo, "add README.md");
  git(home.path(), repo, "commit -q -m First");
  test::writeText(repo / "notes.txt", "untracked\n");
  {
    DefaultsStore defaults(home.configHome() / "zarn-nimbar" / "defaults.json");
    defaults.set("ZarnNimbar.gitOpenRepos", nlohmann::json::array({repo.string()}));
  }

  auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Git repositories", 30000))
      << atspi.lastError() << test::readText(home / "app.log");

  ASSERT_TRUE(xdotool(x.display(), "key alt+space"));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Git repositories", 15000)) << atspi.lastError();
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "project", 15000))
      << atspi.lastError() << test::readText(home / "app.log");

  // Click into the message field, type, commit.
  auto field = atspi.extents(nimbar, "text", "Commit Message", 15000);
  ASSERT_TRUE(field) << atspi.lastError();
  const QPoint at = field->center();
  ASSERT_TRUE(xdotool(x.display(), "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"));
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& node : atspi.names(nimbar))
      if (node.name == "Commit Message" && node.focused) return true;
    return false;
  }, 10000)) << "the message field never took the keyboard\n" << test::readText(home / "app.log");
  ASSERT_TRUE(xdotool(x.display(), "type --delay 20 \"Add the notes\""));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Commit", "Ctrl+Return", 10000)) << atspi.lastError();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Always", 10000)) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return git(home.path(), repo, "log -1 --format=%s") == "Add the notes\n"; }, 15000))
      << git(home.path(), repo, "log -1") << test::readText(home / "app.log");
  EXPECT_NE(git(home.path(), repo, "show --name-only --format= HEAD").find("notes.txt"), std::string::npos);
  EXPECT_TRUE(test::waitUntil([&] {
    DefaultsStore defaults(home.configHome() / "zarn-nimbar" / "defaults.json");
    return defaults.value("ZarnNimbar.gitSmartCommit") == nlohmann::json("always");
  }, 5000));

  // The chooser opens over the panel; the panel stays until Escape.
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Add Git Project", 10000)) << atspi.lastError();
  ASSERT_TRUE(test::waitUntil([&] { return xdotool(x.display(), "search --name 'Choose folders'"); }, 15000))
      << test::readText(home / "app.log");
  // Meanwhile the pointer leaving the panel does not collapse it.
  ASSERT_TRUE(xdotool(x.display(), "mousemove 20 780"));
  QThread::msleep(800);
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Add Git Project", 3000)) << atspi.lastError();
  ASSERT_TRUE(xdotool(x.display(), "search --name 'Choose folders' windowfocus --sync key Escape"));
  EXPECT_TRUE(test::waitUntil([&] { return !xdotool(x.display(), "search --onlyvisible --name 'Choose folders'"); }, 10000));
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Add Git Project", 5000)) << atspi.lastError();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
