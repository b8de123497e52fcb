// On a private X server: the real application on a temporary home with the
// agent hooks installed and approvals in the panel switched on. A request
// that the real hook script holds open pops the panel up with the request's
// card; its buttons are drawn (read from the screenshot's pixels), pressed
// through the accessibility bus as a screen reader presses them, and the
// hook prints its agent's answer (a question's answer names the option
// pressed); then the card is gone. A Cursor prompt in a pane of a private
// tmux server is answered by typing "y" into the pane.
// Screenshots: <build>/renders/agents/on-screen-request-*.png.
#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/hook_events.h"
#include "agents/terminal/agent_tmux.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/preferences_storage.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

namespace nimbar {
namespace {

using json = nlohmann::json;
using test::screenshot;

constexpr const char* kButton = "push button";
const std::string kAllowLine = R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

// A Cursor agent in its terminal: it runs its installed hook on the tool
// call (as Cursor does, from inside the pane), then asks in the pane, logs
// the one key it reads and clears the prompt.
constexpr const char* kCursorPane = R"SH(
printf '%s' "$2" | /bin/sh -c "$3"
stty raw -echo
printf 'Run this command?\r\n  npm test\r\n (y) Run  (n) Skip\r\n'
key=$(dd bs=1 count=1 2>/dev/null)
printf '%s' "$key" > "$1"
printf '\033[2J\033[Hran\r\n'
sleep 60
)SH";

json permission(const std::string& session, const std::string& tool, const json& input) {
  return {{"session_id", session}, {"hook_event_name", "PermissionRequest"}, {"cwd", "/home/me/work"},
          {"tool_name", tool},     {"tool_input", input}};
}

// Approvals in the panel, as the user switches them on in the settings.
void approvalsOn(const std::filesystem::path& configHome) {
  DefaultsStore store(configHome / "zarn-nimbar" / "defaults.json");
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  ASSERT_TRUE(saveNimbarPreferences(store, prefs));
}

int gray(QRgb c) { return qGray(c); }

// A button is drawn in `place`: its fill stands apart from the card around
// it, and its title's letters stand apart from the fill.
bool drawnButton(const QImage& shot, const QRect& place) {
  const QRect inner = place.adjusted(2, 2, -2, -2);
  if (shot.isNull() || inner.isEmpty() || !shot.rect().contains(place.adjusted(-3, -3, 3, 3))) return false;
  // The fill: the most common grey inside; the card: the ring just outside.
  std::vector<int> counts(256, 0);
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x) ++counts[gray(shot.pixel(x, y))];
  const int fill = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
  long ring = 0, ringCount = 0;
  for (int x = place.left(); x <= place.right(); ++x) {
    ring += gray(shot.pixel(x, place.top() - 3)) + gray(shot.pixel(x, place.bottom() + 3));
    ringCount += 2;
  }
  const int card = int(ring / std::max(1L, ringCount));
  int letters = 0;
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x) letters += std::abs(gray(shot.pixel(x, y)) - fill) > 50;
  return std::abs(fill - card) >= 8 && letters >= 15;
}

class RequestCardsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
    if (auto missing = test::missingTools({"import", "xdotool", "tmux", "python3", "nc"}); !missing.empty())
      NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi_ = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi_->ok()) << atspi_->lastError();

    AgentHooks hooks(home_.path());
    ASSERT_FALSE(hooks.install());
    ASSERT_TRUE(hooks.installed());
    approvalsOn(home_.configHome());
    std::filesystem::create_directories(home_ / "work");
    // The application and the panes share one private tmux server.
    std::filesystem::create_directories(home_ / "tmux");
    ::setenv("TMUX_TMPDIR", (home_ / "tmux").c_str(), 1);
    ::unsetenv("TMUX");
    privateTmux_ = true;
    auto base = atspi_->environment();
    base["TMUX_TMPDIR"] = (home_ / "tmux").string();
    const auto env = test::onScreenEnvironment(base, home_.path(), home_.configHome(), x_.display());
    app_ = test::startListeningApplication(env, home_.path(), home_ / "app.log");
    ASSERT_TRUE(app_->running()) << log();
  }

  void TearDown() override {
    if (app_ && app_->running()) {
      app_->signal(SIGTERM);
      EXPECT_EQ(app_->wait(), 0) << log();
    }
    if (privateTmux_) agentTmux({"kill-server"});
  }

  test::AtspiApp nimbar() const { return test::AtspiApp::process(app_->pid(), "ZarnNimbar"); }
  std::string log() const { return test::readText(home_ / "app.log"); }
  // What shows on the bus now, for failure messages.
  std::string showing() {
    std::string out;
    for (const auto& n : atspi_->names(nimbar()))
      if (n.showing && !n.name.empty()) out += n.role + " \"" + n.name + "\"\n";
    return out;
  }

  // Whether a showing node's name holds `text`; `row` narrows it to names
  // that begin so (a session row's name begins with its title).
  bool showsText(const std::string& text, const std::string& row = {}) {
    for (const auto& n : atspi_->names(nimbar()))
      if (n.showing && n.name.rfind(row, 0) == 0 && n.name.find(text) != std::string::npos) return true;
    return false;
  }

  // Where the showing control is, once it shows.
  std::optional<QRect> place(const std::string& role, const std::string& name, int timeoutMs = 20000) {
    if (!atspi_->waitFor(nimbar(), role, name, timeoutMs)) return std::nullopt;
    return atspi_->extents(nimbar(), role, name, 2000);
  }

  // Where the request's control is: the panel pops up for the request by
  // itself; should it not (a front check that says the agent is in front),
  // the global hot key opens it, on the agents tab with the card.
  std::optional<QRect> cardControl(const std::string& name) {
    if (auto shown = place(kButton, name, 8000)) return shown;
    if (!test::xdotool(x_.display(), "key alt+space")) return std::nullopt;
    return place(kButton, name, 20000);
  }

  // True once no showing control of that role and name is left.
  bool gone(const std::string& role, const std::string& name) {
    return test::waitUntil(
        [&] {
          const auto nodes = atspi_->names(nimbar());
          if (nodes.empty()) return false;  // the application did not answer
          return std::none_of(nodes.begin(), nodes.end(),
                              [&](const auto& n) { return n.showing && n.role == role && n.name == name; });
        },
        15000);
  }

  // A screenshot in which every button of `places` is drawn; kept for
  // people under renders/agents/.
  QImage shotWithButtons(const std::string& render, const std::vector<QRect>& places) {
    QImage shot;
    const auto file = home_ / "screen.png";
    const bool drawn = test::waitUntil(
        [&] {
          shot = screenshot(x_.display(), file);
          return std::all_of(places.begin(), places.end(), [&](const QRect& r) { return drawnButton(shot, r); });
        },
        10000);
    const auto renders = test::binaryDir().parent_path() / "renders" / "agents";
    std::filesystem::create_directories(renders);
    shot.save(QString::fromStdString((renders / (render + ".png")).string()));
    EXPECT_TRUE(drawn) << "the card's buttons are not drawn in " << render << ".png";
    return shot;
  }

  // The agent's installed hook run in a pane of the private tmux server, as
  // an agent in a terminal runs it (with the pane's tty among its
  // ancestors'), the event on its standard input; what it prints goes to
  // `<name>.out`.
  void hookInPane(const std::string& name, const std::string& source, const json& event) {
    const std::string pane = "env HOME=" + quoted(home_.path().string()) + " sh -c " +
                             quoted("printf '%s' \"$1\" | /bin/sh -c \"$2\" > \"$3\"; sleep 60") + " hook " +
                             quoted(event.dump()) + " " + quoted(agentHookCommand(source)) + " " +
                             quoted((home_ / (name + ".out")).string());
    ASSERT_TRUE(agentTmux({"new-session", "-d", "-s", name, "-x", "100", "-y", "30", pane}));
  }
  // The line the hook printed once it ended.
  std::optional<std::string> hookLine(const std::string& name) {
    const auto file = home_ / (name + ".out");
    std::string text;
    if (!test::waitUntil([&] { return !(text = test::readText(file)).empty() && text.back() == '\n'; }, 15000))
      return std::nullopt;
    return text;
  }
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  // Answers the held permission request with `button`; the hook's line.
  std::optional<std::string> answer(const std::string& name, const std::string& render, const std::string& button) {
    const auto allow = cardControl("Allow"), deny = place(kButton, "Deny", 2000);
    EXPECT_TRUE(allow && deny) << atspi_->lastError() << "\nshowing:\n" << showing() << log();
    if (!allow || !deny) return std::nullopt;
    shotWithButtons(render, {*allow, *deny});
    EXPECT_TRUE(atspi_->press(nimbar(), kButton, button)) << atspi_->lastError();
    auto line = hookLine(name);
    EXPECT_TRUE(gone(kButton, "Allow")) << "the card is still there after the answer";
    return line;
  }

  test::XvfbServer x_{"1280x800x24"};
  std::unique_ptr<test::AtspiSession> atspi_;
  test::TempHome home_;
  std::unique_ptr<test::ChildProcess> app_;
  bool privateTmux_ = false;  // only our own tmux server is ever ended
};

TEST_F(RequestCardsOnScreen, ClaudeCodeRequestsAreAllowedAndDeniedOnTheirCard) {
  {
    hookInPane("allow", "claude", permission("s-allow", "Bash", {{"command", "rm -rf build"}}));
    EXPECT_EQ(answer("allow", "on-screen-request-allow", "Allow"), kAllowLine + "\n");
  }
  {
    hookInPane("deny", "claude", permission("s-deny", "Bash", {{"command", "make check"}}));
    const auto line = answer("deny", "on-screen-request-deny", "Deny");
    ASSERT_TRUE(line);
    const auto answered = json::parse(*line, nullptr, false);
    ASSERT_FALSE(answered.is_discarded()) << *line;
    const auto& decision = answered["hookSpecificOutput"]["decision"];
    EXPECT_EQ(decision["behavior"], "deny") << *line;
    EXPECT_FALSE(decision.value("message", "").empty()) << *line;
  }
}

TEST_F(RequestCardsOnScreen, CodexRequestIsAllowedOnItsCard) {
  hookInPane("codex", "codex", permission("x-codex", "Bash", {{"command", "cargo test"}}));
  EXPECT_EQ(answer("codex", "on-screen-request-codex", "Allow"), kAllowLine + "\n");
}

TEST_F(RequestCardsOnScreen, AQuestionWithTwoOptionsIsAnsweredByItsOption) {
  const json asked = {{"question", "Which branch?"},
                      {"header", "Branch"},
                      {"multiSelect", false},
                      {"options", json::array({{{"label", "main"}, {"description", "The trunk"}},
                                               {{"label", "release"}, {"description", "The next tag"}}})}};
  hookInPane("question", "claude", permission("s-question", "AskUserQuestion", {{"questions", json::array({asked})}}));
  // One pick answers a single question: each option is a button.
  const auto release = cardControl("release"), main = place(kButton, "main", 2000);
  ASSERT_TRUE(release && main) << atspi_->lastError() << "\nshowing:\n" << showing() << log();
  shotWithButtons("on-screen-request-question", {*main, *release});
  ASSERT_TRUE(atspi_->press(nimbar(), kButton, "release")) << atspi_->lastError();
  const auto line = hookLine("question");
  ASSERT_TRUE(line) << log();
  const auto answered = json::parse(*line, nullptr, false);
  ASSERT_FALSE(answered.is_discarded()) << *line;
  const auto& decision = answered["hookSpecificOutput"]["decision"];
  EXPECT_EQ(decision["behavior"], "allow") << *line;
  EXPECT_EQ(decision["updatedInput"]["answers"]["Which branch?"], "release") << *line;
  EXPECT_TRUE(gone(kButton, "release")) << "the card is still there after the answer";
}

TEST_F(RequestCardsOnScreen, CursorTerminalPromptIsAnsweredInItsPane) {
  test::writeText(home_ / "cursor.sh", kCursorPane);
  const json event = {{"hook_event_name", "preToolUse"},
                      {"conversation_id", "cursor-1"},
                      {"cursor_version", "1.7.0"},
                      {"tool_name", "Shell"},
                      {"tool_input", {{"command", "npm test"}}},
                      {"workspace_roots", json::array({(home_ / "work").string()})}};
  const auto key = home_ / "cursor.key";
  const std::string pane = "env HOME=" + quoted(home_.path().string()) + " sh " + quoted((home_ / "cursor.sh").string()) +
                           " " + quoted(key.string()) + " " + quoted(event.dump()) + " " +
                           quoted(agentHookCommand("cursor"));
  ASSERT_TRUE(agentTmux({"new-session", "-d", "-s", "cursor", "-x", "100", "-y", "30", pane}));

  const auto allow = place(kButton, "Allow", 40000), deny = place(kButton, "Deny", 2000);
  ASSERT_TRUE(allow && deny) << atspi_->lastError() << "\npane: "
                             << agentTmux({"capture-pane", "-p", "-t", "cursor"}).value_or("") << "\n" << log();
  shotWithButtons("on-screen-request-cursor", {*allow, *deny});
  ASSERT_TRUE(atspi_->press(nimbar(), kButton, "Allow")) << atspi_->lastError();
  EXPECT_TRUE(test::waitUntil([&] { return !test::readText(key).empty(); }, 15000)) << log();
  EXPECT_EQ(test::readText(key), "y");
  EXPECT_TRUE(gone(kButton, "Allow"));
}


// A dangerous command the user denied: the row keeps saying "DANGER" after
// the turn has ended and stops at the next prompt, and the session's next
// request of the same tool is not called its first.
TEST_F(RequestCardsOnScreen, ADeniedDangerStaysUntilTheNextPromptAndTheNextRequestIsNotTheFirst) {
  const json rm = {{"command", "rm -rf /"}};
  json pre = permission("s-danger", "Bash", rm);
  pre["hook_event_name"] = "PreToolUse";
  hookInPane("pre", "claude", pre);
  ASSERT_TRUE(test::waitUntil([&] { return showsText("DANGER", "work"); }, 20000) ||
              (test::xdotool(x_.display(), "key alt+space") &&
               test::waitUntil([&] { return showsText("DANGER", "work"); }, 20000)))
      << "the row does not say DANGER:\n" << showing() << log();

  hookInPane("deny", "claude", permission("s-danger", "Bash", rm));
  const auto denied = answer("deny", "on-screen-request-danger-deny", "Deny");
  ASSERT_TRUE(denied) << log();
  EXPECT_NE(denied->find("\"behavior\":\"deny\""), std::string::npos) << *denied;

  const json stop = {{"session_id", "s-danger"},
                     {"hook_event_name", "Stop"},
                     {"cwd", "/home/me/work"},
                     {"last_assistant_message", "Stopped short of deleting"}};
  hookInPane("stop", "claude", stop);
  const auto rowSays = [&](const std::string& text) { return showsText(text, "work"); };
  if (!test::waitUntil([&] { return rowSays("Stopped short"); }, 3000)) {
    ASSERT_TRUE(test::xdotool(x_.display(), "key alt+space"));
  }
  ASSERT_TRUE(test::waitUntil([&] { return rowSays("Stopped short"); }, 20000)) << showing();
  EXPECT_TRUE(rowSays("DANGER")) << "the ended turn's danger is gone before the next prompt:\n" << showing();

  hookInPane("prompt", "claude",
             {{"session_id", "s-danger"}, {"hook_event_name", "UserPromptSubmit"}, {"cwd", "/home/me/work"},
              {"prompt", "list the files instead"}});
  EXPECT_TRUE(test::waitUntil([&] { return rowSays("list the files") && !rowSays("DANGER"); }, 20000))
      << "the row still says DANGER after the next prompt:\n" << showing();

  hookInPane("again", "claude", permission("s-danger", "Bash", {{"command", "ls"}}));
  ASSERT_TRUE(cardControl("Deny")) << showing() << log();
  EXPECT_TRUE(test::waitUntil([&] { return showsText("You haven't allowed Bash in this session yet."); }, 10000))
      << showing();
  EXPECT_FALSE(showsText("First Bash request in this session."));
  EXPECT_TRUE(atspi_->press(nimbar(), kButton, "Deny")) << atspi_->lastError();
  EXPECT_TRUE(hookLine("again")) << log();
}

}  // namespace
}  // namespace nimbar
