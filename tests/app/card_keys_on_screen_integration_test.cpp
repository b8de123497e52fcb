// On a private X server under openbox: the real application on a temporary
// home with the agent hooks installed and approvals in the panel switched
// on, requests held open by the real hook script. A question is answered
// with the keyboard alone (Tab with the focus ring drawn, Space, Return,
// typed text), and a real click on the opened session's chevron closes only
// the session. Screenshots: <build>/renders/agents/on-screen-keys-*.png.
#include "agents/hooks/agent_hooks.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/preferences_storage.h"
#include "temp_home.h"
#include "waiting_hook.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>

namespace nimbar {
namespace {

using json = nlohmann::json;
using test::Desktop;

// The expanded panel is 670 wide: 250 left of the centre, 60 down, is dark
// only while it is open.
bool expanded(const QImage& shot) { return !shot.isNull() && qGray(shot.pixel(640 - 250, 60)) < 40; }

json request(const std::string& session, const std::string& tool, const json& input) {
  return {{"session_id", session}, {"hook_event_name", "PermissionRequest"}, {"cwd", "/home/me/work"},
          {"tool_name", tool},     {"tool_input", input}};
}

class CardKeysOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = test::XvfbServer::unavailable(Desktop::openbox); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    x_ = std::make_unique<test::XvfbServer>("1280x800x24", Desktop::openbox);
    ASSERT_TRUE(x_->ok()) << "the desktop did not come up\n" << x_->desktopLog();
    atspi_ = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi_->ok()) << atspi_->lastError();
    AgentHooks hooks(home_.path());
    ASSERT_FALSE(hooks.install());
    {
      DefaultsStore store(home_.configHome() / "zarn-nimbar" / "defaults.json");
      NimbarPreferences prefs;
      prefs.agentApprovals = true;
      ASSERT_TRUE(saveNimbarPreferences(store, prefs));
      ASSERT_TRUE(store.flush()) << "on disk before the returning user's mark goes in";
    }
    const auto env = test::onScreenEnvironment(atspi_->environment(), home_.path(), home_.configHome(), x_->display());
    app_ = test::startListeningApplication(env, home_.path(), home_ / "app.log");
    ASSERT_TRUE(app_->running()) << log();
  }

  void TearDown() override {
    if (!app_ || !app_->running()) return;
    app_->signal(SIGTERM);
    EXPECT_EQ(app_->wait(), 0) << log();
  }

  test::AtspiApp nimbar() const { return test::AtspiApp::process(app_->pid(), "ZarnNimbar"); }
  std::string log() const { return test::readText(home_ / "app.log"); }
  QImage shot() { return test::screenshot(x_->display(), home_ / "screen.png"); }
  bool xdo(const std::string& args) const { return test::xdotool(x_->display(), args); }
  void pointAt(const QPoint& at) const {
    EXPECT_TRUE(xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())));
  }
  void saveRender(const QImage& image, const std::string& name) const {
    const auto renders = test::binaryDir().parent_path() / "renders" / "agents";
    std::filesystem::create_directories(renders);
    image.save(QString::fromStdString((renders / name).string()));
  }

  // Clicks the middle of a control found on screen.
  bool click(const test::AtspiNode& node) const {
    pointAt(node.extents->center());
    return xdo("click 1");
  }

  // The showing control of this role and name, once it shows.
  std::optional<test::AtspiNode> shown(const std::string& role, const std::string& name, int timeoutMs = 20000) {
    std::optional<test::AtspiNode> found;
    test::waitUntil(
        [&] {
          for (const auto& node : atspi_->names(nimbar()))
            if (node.showing && node.role == role && node.name == name && node.extents) return (found = node).has_value();
          return false;
        },
        timeoutMs);
    return found;
  }
  // What shows on the bus now, for failure messages.
  std::string showing() {
    std::string out;
    for (const auto& n : atspi_->names(nimbar()))
      if (n.showing && !n.name.empty()) out += n.role + " \"" + n.name + "\"\n";
    return out;
  }
  // The control that has the keyboard, as a screen reader hears of it.
  std::optional<test::AtspiNode> focused() {
    for (const auto& node : atspi_->names(nimbar()))
      if (node.focused && node.role != "application" && node.role != "window" && node.role != "frame") return node;
    return std::nullopt;
  }
  // Presses Tab until the control named `name` has the keyboard; the walk
  // so far in `walk`.
  std::optional<test::AtspiNode> tabTo(const std::string& name, std::string& walk) {
    for (int step = 0; step < 30; ++step) {
      if (!xdo("key Tab")) return std::nullopt;
      std::optional<test::AtspiNode> now;
      test::waitUntil([&] { return (now = focused()).has_value() && walk.find("'" + now->name + "'") == std::string::npos; },
                      2000);
      if (!now) continue;
      walk += now->role + " '" + now->name + "'; ";
      if (now->name == name) return now;
    }
    return std::nullopt;
  }
  // Waits until the focus ring is drawn around `node`; the screenshot.
  QImage ringAround(const test::AtspiNode& node) {
    QImage image;
    EXPECT_TRUE(test::waitUntil([&] { return test::focusRingPixels(image = shot(), *node.extents) >= 20; }, 5000))
        << "no focus ring drawn around " << node.name;
    return image;
  }

  std::unique_ptr<test::XvfbServer> x_;
  std::unique_ptr<test::AtspiSession> atspi_;
  test::TempHome home_;
  std::unique_ptr<test::ChildProcess> app_;
};

// Two questions: the first has eleven options, the eleventh reached by Tab
// and chosen with Space; on the second Return chooses an option and the
// free-text field, reached by Tab, takes typed words and Return sends.
TEST_F(CardKeysOnScreen, AQuestionIsAnsweredWithTheKeyboardAlone) {
  json many = json::array();
  for (int i = 1; i <= 11; ++i) many.push_back({{"label", "Option " + std::to_string(i)}, {"description", ""}});
  const json first = {{"question", "Which one?"}, {"header", "Pick"}, {"multiSelect", false}, {"options", many}};
  const json second = {{"question", "And then?"},
                       {"header", "Next"},
                       {"multiSelect", false},
                       {"options", json::array({{{"label", "Alpha"}, {"description", ""}},
                                                {{"label", "Beta"}, {"description", ""}}})}};
  test::WaitingHook hook(home_.path(), request("s-ask", "AskUserQuestion", {{"questions", json::array({first, second})}}));

  // The panel pops up with the card; the pointer on it gives the panel the
  // keyboard. (An option that does not answer alone is a check box.)
  auto option = shown("check box", "Option 1", 8000);
  if (!option) {
    pointAt({640, 10});
    option = shown("check box", "Option 1");
  }
  ASSERT_TRUE(option) << atspi_->lastError() << "\nshowing:\n" << showing() << log();
  pointAt(option->extents->center() + QPoint(0, -4));
  ASSERT_TRUE(test::waitUntil([&] { return expanded(shot()); }, 10000));

  std::string walk;
  auto eleventh = tabTo("Option 11", walk);
  ASSERT_TRUE(eleventh) << "Tab never reached the eleventh option: " << walk;
  saveRender(ringAround(*eleventh), "on-screen-keys-question-ring.png");
  ASSERT_TRUE(xdo("key space"));

  // The second question is on screen with the keyboard on its first option.
  ASSERT_TRUE(shown("check box", "Beta", 10000)) << showing() << log();
  walk.clear();
  auto beta = tabTo("Beta", walk);
  ASSERT_TRUE(beta) << walk;
  ASSERT_TRUE(xdo("key Return"));
  auto field = tabTo("Something else…", walk);
  ASSERT_TRUE(field) << "Tab never reached the free-text field: " << walk;
  saveRender(ringAround(*field), "on-screen-keys-question-field.png");
  ASSERT_TRUE(xdo("type --delay 20 \"and Gamma\""));
  ASSERT_TRUE(xdo("key Return"));

  std::optional<std::string> answer;
  ASSERT_TRUE(test::waitUntil([&] { return (answer = hook.output()).has_value(); }, 15000)) << log();
  const auto answered = json::parse(*answer, nullptr, false);
  ASSERT_FALSE(answered.is_discarded()) << *answer;
  const auto& decision = answered["hookSpecificOutput"]["decision"];
  EXPECT_EQ(decision["behavior"], "allow") << *answer;
  EXPECT_EQ(decision["updatedInput"]["answers"]["Which one?"], "Option 11") << *answer;
  EXPECT_EQ(decision["updatedInput"]["answers"]["And then?"], "Beta, and Gamma") << *answer;
}

// The session is opened in place and a note is being typed in its waiting
// card; a click on the row's chevron closes the session and nothing else:
// the panel stays open with the session's row.
TEST_F(CardKeysOnScreen, AClickOnTheOpenedSessionsChevronClosesOnlyTheSession) {
  test::WaitingHook hook(home_.path(), request("s-note", "Bash", {{"command", "make deploy"}}));
  auto row = shown("push button", "Deny", 8000);
  if (!row) {
    pointAt({640, 10});
    row = shown("push button", "Deny");
  }
  ASSERT_TRUE(row) << atspi_->lastError() << "\nshowing:\n" << showing() << log();

  // The pointer on the session's row shows its chevron; pressed, it opens
  // the session in place.
  std::optional<test::AtspiNode> sessionRow;
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& node : atspi_->names(nimbar()))
      if (node.showing && node.role == "push button" && node.name.rfind("work", 0) == 0 && node.extents)
        return (sessionRow = node).has_value();
    return false;
  }, 15000)) << log();
  pointAt(sessionRow->extents->center());
  auto expand = shown("push button", "Expand session", 10000);
  ASSERT_TRUE(expand) << log();
  ASSERT_TRUE(click(*expand));
  auto collapse = shown("push button", "Collapse session", 10000);
  ASSERT_TRUE(collapse) << log();

  // A note is typed into the waiting card.
  auto link = shown("push button", "Deny with a note", 10000);
  ASSERT_TRUE(link) << log();
  ASSERT_TRUE(click(*link));
  auto note = shown("text", "Tell it why, or what to do instead. Press Return to send", 10000);
  ASSERT_TRUE(note) << log();
  ASSERT_TRUE(click(*note));
  ASSERT_TRUE(xdo("type --delay 20 \"half a thought\""));

  // The chevron, clicked where it is drawn now.
  collapse = shown("push button", "Collapse session", 10000);
  ASSERT_TRUE(collapse) << log();
  saveRender(shot(), "on-screen-keys-opened-session.png");
  ASSERT_TRUE(click(*collapse));
  EXPECT_TRUE(test::waitUntil(
      [&] {
        bool rowShows = false, opened = false;
        for (const auto& node : atspi_->names(nimbar())) {
          rowShows |= node.showing && node.role == "push button" && node.name.rfind("work", 0) == 0;
          opened |= node.showing && node.name == "Collapse session";
        }
        return rowShows && !opened;
      },
      10000))
      << "the session did not close, or the panel closed with it\n" << log();
  EXPECT_TRUE(expanded(shot())) << "the panel closed" << log();
  EXPECT_FALSE(hook.output().has_value()) << "the request was answered";
}

}  // namespace
}  // namespace nimbar
