// The real ZarnNimbar on a private X display, driven over the accessibility
// bus: the Git tab lists a repository from the defaults, takes a typed
// message and commits the untracked file after the smart-commit card's
// "Always"; "Add Git Project" opens the chooser over the panel, which stays
// open until Escape closes the chooser. The changed-files list's rows stage
// single files (a name that is not UTF-8 by its bytes), and the history and
// stash rows open their patches.
#include "atspi_session.h"
#include "child_process.h"
#include "temp_home.h"
#include "xvfb_server.h"

#include "core/defaults_store.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace nimbar {
namespace {

using test::xdotool;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);  // NULs too
    ::pclose(pipe);
  }
  return out;
}

std::string git(const std::filesystem::path& home, const std::filesystem::path& repo, const std::string& args) {
  return run("HOME='" + home.string() + "' GIT_CONFIG_NOSYSTEM=1 git -C '" + repo.string() + "' " + args + " 2>&1");
}

// A repository with one commit under the home folder, listed in the
// defaults as an open Git project.
std::filesystem::path listedRepository(test::TempHome& home) {
  test::writeText(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.invalid\n"
                                        "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
  const auto repo = home / "project";
  std::filesystem::create_directories(repo);
  git(home.path(), repo, "init -q -b main");
  test::writeText(repo / "README.md", "hello\n");
  git(home.path(), repo, "add README.md");
  git(home.path(), repo, "commit -q -m First");
  DefaultsStore defaults(home.configHome() / "zarn-nimbar" / "defaults.json");
  defaults.set("ZarnNimbar.gitOpenRepos", nlohmann::json::array({repo.string()}));
  return repo;
}

// The full name of the one showing control of a role whose name holds `part`.
std::optional<std::string> nameHolding(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& role,
                                       const std::string& part) {
  std::optional<std::string> found;
  test::waitUntil([&] {
    for (const auto& node : atspi.names(app))
      if (node.showing && node.role == role && node.name.find(part) != std::string::npos) found = node.name;
    return found.has_value();
  }, 15000);
  return found;
}

// A real double click in the middle of a control.
bool doubleClick(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& display,
                 const std::string& role, const std::string& name) {
  const auto box = atspi.extents(app, role, name, 10000);
  if (!box) return false;
  const QPoint at = box->center();
  return xdotool(display, "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                              " click --repeat 2 --delay 80 1");
}

bool windowNamed(const std::string& display, const std::string& name) {
  return xdotool(display, "search --onlyvisible --name '" + name + "'");
}

TEST(GitOnScreen, CommitsAnUntrackedFileAndOpensTheChooserOverThePanel) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;
  const auto repo = listedRepository(home);
  test::writeText(repo / "notes.txt", "untracked\n");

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
  ASSERT_TRUE(atspi.waitForFocus(nimbar, "Commit Message"))
      << "the message field never took the keyboard\n" << test::readText(home / "app.log");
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
  ASSERT_TRUE(test::waitUntil([&] { return xdotool(x.display(), "search --onlyvisible --name 'Choose folders' >/dev/null"); }, 15000))
      << test::readText(home / "app.log");
  // Meanwhile the pointer leaving the panel does not collapse it: the
  // panel's button keeps showing through the leave delay and beyond.
  ASSERT_TRUE(xdotool(x.display(), "mousemove 20 780"));
  const auto panelShows = [&] {
    for (const auto& node : atspi.names(nimbar))
      if (node.name == "Add Git Project") return true;
    return false;
  };
  EXPECT_FALSE(test::waitUntil([&] { return !panelShows(); }, 1500)) << "the panel collapsed under the chooser";
  // Only the shown window can take the keyboard (the toolkit may have made
  // another of that name that is not mapped). On a loaded machine it may
  // not have taken the keyboard yet when the key comes: the key is given
  // again, while the chooser still shows, until it closes.
  const auto chooserShows = [&] { return xdotool(x.display(), "search --onlyvisible --name 'Choose folders'"); };
  EXPECT_TRUE(test::waitUntil([&] {
    xdotool(x.display(), "search --onlyvisible --name 'Choose folders' windowfocus --sync key Escape");
    return test::waitUntil([&] { return !chooserShows(); }, 2000);
  }, 15000));
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Add Git Project", 5000)) << atspi.lastError();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

TEST(GitOnScreen, ListRowsStageSingleFilesAndHistoryRowsOpenTheirPatches) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;
  const auto repo = listedRepository(home);
  test::writeText(repo / "README.md", "hello again\n");
  git(home.path(), repo, "stash push -q -m 'Keep the readme'");
  test::writeText(repo / "a.txt", "a\n");
  test::writeText(repo / "b.txt", "b\n");
  test::writeText(repo / "caf\xE9.txt", "bytes\n");
  const std::string shownCafe = "caf\xEF\xBF\xBD.txt";  // the byte that is not UTF-8 shows as U+FFFD
  const auto renders = test::binaryDir().parent_path() / "renders" / "git";
  std::filesystem::create_directories(renders);
  auto shoot = [&](const std::string& name) {
    const QImage shot = test::screenshot(x.display(), home / "screen.png");
    EXPECT_FALSE(shot.isNull());
    shot.save(QString::fromStdString((renders / (name + ".png")).string()));
  };

  auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Git repositories", 30000))
      << atspi.lastError() << test::readText(home / "app.log");
  ASSERT_TRUE(xdotool(x.display(), "key alt+space"));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Git repositories", 15000)) << atspi.lastError();
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "a.txt", 15000)) << atspi.lastError() << test::readText(home / "app.log");
  // The pointer rests on the message field, away from the rows (a hovered
  // row shows its buttons too).
  auto field = atspi.extents(nimbar, "text", "Commit Message", 15000);
  ASSERT_TRUE(field) << atspi.lastError();
  ASSERT_TRUE(xdotool(x.display(), "mousemove " + std::to_string(field->center().x()) + " " +
                                       std::to_string(field->center().y())));

  // The row "a.txt" selected shows its stage button; pressed, only a.txt is staged.
  ASSERT_TRUE(atspi.press(nimbar, "push button", "a.txt", 10000)) << atspi.lastError();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Stage Changes", 10000)) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return git(home.path(), repo, "diff --cached --name-only") == "a.txt\n"; }, 15000))
      << git(home.path(), repo, "status --short") << test::readText(home / "app.log");
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Staged Changes", 10000)) << atspi.lastError();
  shoot("on-screen-staged");

  // Committed with a typed message: a.txt alone.
  ASSERT_TRUE(xdotool(x.display(), "click 1"));
  ASSERT_TRUE(atspi.waitForFocus(nimbar, "Commit Message"))
      << "the message field never took the keyboard\n" << test::readText(home / "app.log");
  ASSERT_TRUE(xdotool(x.display(), "type --delay 20 \"Add a\""));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Commit", "Ctrl+Return", 10000)) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return git(home.path(), repo, "log -1 --name-only --format=%s") == "Add a\n\na.txt\n"; },
                              15000))
      << git(home.path(), repo, "log -1 --name-only") << test::readText(home / "app.log");

  // The row of the name that is not UTF-8 stages its bytes.
  ASSERT_TRUE(atspi.press(nimbar, "push button", shownCafe, 15000)) << atspi.lastError();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Stage Changes", 10000)) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil(
      [&] { return git(home.path(), repo, "diff --cached --name-only -z") == std::string("caf\xE9.txt") + '\0'; }, 15000))
      << git(home.path(), repo, "status --short") << test::readText(home / "app.log");
  EXPECT_EQ(git(home.path(), repo, "status --porcelain --untracked-files=all -- b.txt"), "?? b.txt\n");

  // The history: the new commit's row opens its patch in the preview window.
  ASSERT_TRUE(atspi.press(nimbar, "push button", "GRAPH", 10000)) << atspi.lastError();
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Add a", 15000)) << atspi.lastError() << test::readText(home / "app.log");
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "First", 5000)) << atspi.lastError();
  shoot("on-screen-history");
  const std::string shortHash = git(home.path(), repo, "rev-parse --short=7 HEAD").substr(0, 7);
  ASSERT_TRUE(doubleClick(atspi, nimbar, x.display(), "push button", "Add a")) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return windowNamed(x.display(), shortHash); }, 15000)) << test::readText(home / "app.log");
  EXPECT_TRUE(atspi.waitFor(nimbar, "text", shortHash + " · Add a", 10000)) << atspi.lastError();
  shoot("on-screen-commit-patch");

  // The stash row: a press selects it, a double click opens the stash's patch.
  const auto stash = nameHolding(atspi, nimbar, "push button", "Keep the readme");
  ASSERT_TRUE(stash) << "no stash row\n" << test::readText(home / "app.log");
  ASSERT_TRUE(atspi.press(nimbar, "push button", *stash, 10000)) << atspi.lastError();
  ASSERT_TRUE(doubleClick(atspi, nimbar, x.display(), "push button", *stash)) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return windowNamed(x.display(), *stash); }, 15000)) << test::readText(home / "app.log");
  shoot("on-screen-stash-patch");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
