// On a private X server: the cat tab in a program of its own, its model
// linked to the stand-in companion over the real socket. "1 Talk with me"
// sends "cat-chat", and the companion's answer becomes the bubble's line.
#include "atspi_session.h"
#include "stand_in_companion.h"
#include "temp_home.h"
#include "view_host.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first action the companion read with this name.
std::optional<nlohmann::json> readAction(const fs::path& control, const std::string& action) {
  std::istringstream lines(slurp(control / "read.log"));
  for (std::string line; std::getline(lines, line);) {
    const auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_object() && message.value("t", "") == "action" && message["v"].value("action", "") == action)
      return message["v"];
  }
  return std::nullopt;
}

TEST(CatPanelOnScreen, AQuickReplyChatsWithTheCompanion) {
  test::XvfbServer xvfb;
  if (!xvfb.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;

  // The companion installed under the home, listening on its socket.
  test::StandInCompanion companion(home.path());
  ASSERT_TRUE(companion.ready());
  const fs::path control = companion.control;
  const std::string socket = companion.socket;

  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  ::setenv("ZARN_NIMBAR_BRIDGE", socket.c_str(), 1);
  test::ViewHost host(atspi, xvfb.display(), "cat_panel_host", home.path());
  ASSERT_TRUE(host.running()) << host.errors();
  ASSERT_TRUE(host.waitForLog("shown", 10000)) << host.errors();
  for (int i = 0; i < 500 && slurp(control / "read.log").find("hello") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(companion.says(R"({"t":"welcome","v":{}})"
                                     "\n"
                                     R"({"t":"snapshot","v":{"revision":1,"tasks":[],"notes":[],"ideas":[],"enabled":true,)"
                                     R"("calendarGranted":false,"rounds":0,"focusMs":0,"events":[]}})"
                                     "\n"))
      << "accepts: " << slurp(control / "accepts") << " read: " << slurp(control / "read.log") << host.errors();
  ASSERT_TRUE(host.waitForLog("snapshot 1", 10000)) << host.errors() << "log:\n" << slurp(home / "cat_panel_host.log");

  ASSERT_TRUE(atspi.press(host.app(), "push button", "1 Talk with me", 10000)) << atspi.lastError();
  ASSERT_TRUE(host.waitForLog("sent cat-chat")) << host.errors();
  std::optional<nlohmann::json> sent;
  for (int i = 0; i < 300 && !(sent = readAction(control, "cat-chat")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sent) << slurp(control / "read.log");
  EXPECT_EQ((*sent)["text"], "Talk with me");
  EXPECT_EQ((*sent)["mode"], "thalen");
  EXPECT_TRUE(atspi.waitFor(host.app(), "text", "Talk to the cat…  Esc to return", 5000)) << "the chat is open";

  const nlohmann::json ack = {{"t", "ack"},
                              {"v", {{"requestId", (*sent)["requestId"]}, {"ok", true}, {"reply", "Purr. I'm here."}}}};
  ASSERT_TRUE(companion.says(ack.dump() + "\n"));
  EXPECT_TRUE(atspi.waitFor(host.app(), "push button", "Purr. I'm here.", 10000)) << atspi.lastError();
  // The persona picker pops up under its button. Qt keeps pop-ups out of
  // the accessibility tree, so its rows are reached with the keyboard: the
  // chosen one has the focus, Tab moves to the next, Space picks it.
  const size_t windows = test::screenStacking(xvfb.display()).size();
  ASSERT_TRUE(atspi.press(host.app(), "push button", "Thalen", 5000)) << atspi.lastError();
  ASSERT_TRUE(test::waitForMoreWindows(xvfb.display(), windows, 10000)) << "the picker pops up";
  host.screenshot("cat-tab-personas-on-screen", QSize(560, 260))
      .save(QString::fromStdString(
          (test::binaryDir().parent_path() / "renders/cat/cat-tab-personas-on-screen.png").string()));
  ASSERT_TRUE(test::xdotool(xvfb.display(), "key Tab space"));
  EXPECT_TRUE(host.waitForLog("persona psych")) << host.errors();
  EXPECT_TRUE(atspi.waitFor(host.app(), "push button", "Psychology", 5000)) << "the button names the new persona";
  host.screenshot("cat-tab-on-screen", QSize(560, 150))
      .save(QString::fromStdString((test::binaryDir().parent_path() / "renders/cat/cat-tab-on-screen.png").string()));
}

}  // namespace
}  // namespace nimbar
