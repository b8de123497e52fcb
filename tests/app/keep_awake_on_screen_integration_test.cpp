// Keep-awake in the real application: the bar's keep-awake button, pressed
// as a screen reader presses it, takes and releases the holds of a stand-in
// logind (on a private bus in the place of the system bus) and of the
// desktop's inhibit services (on the private session bus); what a killed
// process held goes with it, and a restart takes the stored session again.
#include "atspi_session.h"
#include "core/defaults_store.h"
#include "child_process.h"
#include "private_bus.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace nimbar {
namespace {

// The stand-in power services, recording every call they get.
struct PowerServices {
  QProcess fake;
  QString output;

  PowerServices(const QString& system, const QString& session) {
    fake.start(QString::fromStdString((test::binaryDir() / "nimbar_fake_power_service").string()),
               {"--system", system, "--session", session});
    test::waitUntil([&] { return read().contains("ready\n"); });
  }
  ~PowerServices() {
    fake.kill();
    fake.waitForFinished();
  }
  const QString& read() {
    fake.waitForReadyRead(50);
    output += QString::fromUtf8(fake.readAllStandardOutput());
    return output;
  }
  int count(const QString& line) {
    read();
    return static_cast<int>(output.count(line + "\n"));
  }
  // Waits until `line` has come `times` times in all.
  bool saw(const QString& line, int times = 1) {
    return test::waitUntil([&] { return count(line) >= times; }, 15000);
  }
};

const QString kIdle = "logind Inhibit idle|Zarn Nimbar|Zarn Nimbar: keeping the computer awake|block";
const QString kLid = "logind Inhibit handle-lid-switch|Zarn Nimbar|Zarn Nimbar: keeping the computer running with the "
                     "lid closed|block";
const QString kSuspend = "kde Inhibit Zarn Nimbar|Zarn Nimbar: keeping the computer awake";
const QString kDisplay = "screensaver Inhibit Zarn Nimbar|Zarn Nimbar: keeping the display on";

// Orange pixels (the active cup) inside `area` of the screen.
int orangePixels(const QImage& shot, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!shot.rect().contains(x, y)) continue;
      const QColor c = shot.pixelColor(x, y);
      count += c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 90;
    }
  return count;
}

nlohmann::json defaults(const test::TempHome& home) {
  std::ifstream in(home.configHome() / "zarn-nimbar" / "defaults.json");
  return nlohmann::json::parse(in, nullptr, false);
}

struct OnScreen {
  test::XvfbServer x;
  test::AtspiSession atspi;
  test::PrivateBus system;
  test::TempHome home;
  std::map<std::string, std::string> env;

  explicit OnScreen(test::Desktop desktop = test::Desktop::bare) : x("1280x800x24", desktop) {
    env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
    env["DBUS_SYSTEM_BUS_ADDRESS"] = system.address().toStdString();
  }
  QString sessionBus() const { return QString::fromStdString(atspi.environment().at("DBUS_SESSION_BUS_ADDRESS")); }
  std::unique_ptr<test::ChildProcess> start(const std::string& log) {
    auto app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                                    home / log);
    return app;
  }
  std::optional<QRect> keepAwakeButton(pid_t pid) {
    const auto nimbar = test::AtspiApp::process(pid, "ZarnNimbar");
    if (!atspi.waitFor(nimbar, "check box", "Keep awake", 30000)) return std::nullopt;
    return atspi.extents(nimbar, "check box", "Keep awake");
  }
};

// On a bare X server the button is pressed as a screen reader presses it;
// under a window manager with a compositor by a real click.
class KeepAwakeOnDesktop : public ::testing::TestWithParam<test::Desktop> {};

TEST_P(KeepAwakeOnDesktop, BarButtonHoldsReleasesAndSurvivesAKill) {
  if (auto missing = test::missingTools({"Xvfb", "import", "dbus-daemon", "xdotool"}); !missing.empty())
    NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::XvfbServer::unavailable(GetParam()); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s(GetParam());
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  ASSERT_FALSE(s.system.address().isEmpty());
  PowerServices power(s.system.address(), s.sessionBus());
  ASSERT_TRUE(power.saw("ready"));

  auto app = s.start("app.log");
  ASSERT_TRUE(app->started());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  const auto button = s.keepAwakeButton(app->pid());
  ASSERT_TRUE(button) << s.atspi.lastError() << test::readText(s.home / "app.log");
  EXPECT_EQ(power.count(kIdle), 0);

  // A press takes the three holds: logind's idle lock with the desktop's
  // suspend inhibitor, the screen saver's, and the lid switch.
  if (GetParam() == test::Desktop::bare) {
    ASSERT_TRUE(s.atspi.press(nimbar, "check box", "Keep awake")) << s.atspi.lastError();
  } else {
    const QPoint at = button->center();
    ASSERT_TRUE(test::xdotool(s.x.display(),
                              "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"));
    // The pointer leaves, so the bar is collapsed again for the look below.
    ASSERT_TRUE(test::xdotool(s.x.display(), "mousemove 100 700"));
  }
  EXPECT_TRUE(power.saw(kIdle)) << power.output.toStdString();
  EXPECT_TRUE(power.saw(kSuspend));
  EXPECT_TRUE(power.saw(kDisplay));
  EXPECT_TRUE(power.saw(kLid));
  EXPECT_EQ(power.count("sleep|"), 0);
  // The orange cup joins the bar's left wing, beside the cat.
  QImage shot;
  const auto file = s.home / "screen.png";
  const bool orange = test::waitUntil(
      [&] {
        shot = test::screenshot(s.x.display(), file);
        return !shot.isNull() && orangePixels(shot, QRect(340, 0, button->left() - 340, 30)) >= 6;
      },
      10000);
  // For people: <build>/renders/keepawake/on-screen-bar-awake.png.
  const auto renders = test::binaryDir().parent_path() / "renders" / "keepawake";
  std::filesystem::create_directories(renders);
  const std::string render = GetParam() == test::Desktop::bare
                                 ? "on-screen-bar-awake.png"
                                 : "on-screen-bar-awake-" + std::string(test::desktopName(GetParam())) + ".png";
  shot.copy(QRect(340, 0, 600, 60)).save(QString::fromStdString((renders / render).string()));
  EXPECT_TRUE(orange) << "no orange cup left of " << button->x();

  // A second press releases them.
  ASSERT_TRUE(s.atspi.press(nimbar, "check box", "Keep awake")) << s.atspi.lastError();
  EXPECT_TRUE(power.saw("closed idle"));
  EXPECT_TRUE(power.saw("kde UnInhibit 100"));
  EXPECT_TRUE(power.saw("screensaver UnInhibit 100"));
  EXPECT_TRUE(power.saw("closed handle-lid-switch"));

  // Held again, then killed: the lock descriptors close and the bus name
  // goes, so nothing outlives the process.
  ASSERT_TRUE(s.atspi.press(nimbar, "check box", "Keep awake")) << s.atspi.lastError();
  ASSERT_TRUE(power.saw(kIdle, 2));
  ASSERT_TRUE(power.saw(kLid, 2));
  ASSERT_TRUE(power.saw(kDisplay, 2));
  app->signal(SIGKILL);
  app->wait();
  EXPECT_TRUE(power.saw("closed idle", 2));
  EXPECT_TRUE(power.saw("closed handle-lid-switch", 2));
  EXPECT_TRUE(power.saw("screensaver client gone"));
  EXPECT_TRUE(power.saw("kde client gone"));

  // The stored session is held again at the next start.
  app = s.start("app2.log");
  ASSERT_TRUE(app->started());
  EXPECT_TRUE(power.saw(kIdle, 3)) << test::readText(s.home / "app2.log");
  EXPECT_TRUE(power.saw(kDisplay, 3));
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);
  EXPECT_TRUE(power.saw("closed idle", 3));
}

INSTANTIATE_TEST_SUITE_P(Desktops, KeepAwakeOnDesktop,
                         ::testing::Values(test::Desktop::bare, test::Desktop::compositing),
                         [](const auto& param) { return std::string(test::desktopName(param.param)); });

// A desktop session without logind (no system bus at all): the desktop's
// suspend inhibitor and the screen saver's hold the computer, and the bar
// shows the orange cup.
TEST(KeepAwakeOnScreen, WithoutLogindTheDesktopServicesHold) {
  if (auto missing = test::missingTools({"Xvfb", "import", "dbus-daemon"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  PowerServices power(s.system.address(), s.sessionBus());
  ASSERT_TRUE(power.saw("ready"));
  s.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/system_bus_socket";
  auto app = s.start("app.log");
  ASSERT_TRUE(app->started());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  const auto button = s.keepAwakeButton(app->pid());
  ASSERT_TRUE(button) << s.atspi.lastError() << test::readText(s.home / "app.log");
  ASSERT_TRUE(s.atspi.press(nimbar, "check box", "Keep awake")) << s.atspi.lastError();
  EXPECT_TRUE(power.saw(kSuspend)) << power.output.toStdString() << test::readText(s.home / "app.log");
  EXPECT_TRUE(power.saw(kDisplay)) << power.output.toStdString();
  EXPECT_EQ(power.count(kIdle), 0);
  QImage shot;
  EXPECT_TRUE(test::waitUntil(
      [&] {
        shot = test::screenshot(s.x.display(), s.home / "screen.png");
        return !shot.isNull() && orangePixels(shot, QRect(340, 0, button->left() - 340, 30)) >= 6;
      },
      10000))
      << "no orange cup without logind";
  const auto renders = test::binaryDir().parent_path() / "renders" / "keepawake";
  std::filesystem::create_directories(renders);
  shot.copy(QRect(340, 0, 600, 60)).save(QString::fromStdString((renders / "on-screen-bar-awake-no-logind.png").string()));
  ASSERT_TRUE(s.atspi.press(nimbar, "check box", "Keep awake")) << s.atspi.lastError();
  EXPECT_TRUE(power.saw("kde UnInhibit 100"));
  EXPECT_TRUE(power.saw("screensaver UnInhibit 100"));
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);
}

// Under a window manager with a compositor: the orange cup on the collapsed
// bar is clicked as a hand clicks it, resting on it a moment first. The
// bar stays put for the click (the hover does not open the panel under the
// pointer), and the click ends keep-awake.
TEST(KeepAwakeOnScreen, TheBarsCupTakesAClickAfterThePointerRestsOnIt) {
  if (auto missing = test::missingTools({"Xvfb", "import", "dbus-daemon", "xdotool"}); !missing.empty())
    NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::XvfbServer::unavailable(test::Desktop::compositing); !missing.empty())
    NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s(test::Desktop::compositing);
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  PowerServices power(s.system.address(), s.sessionBus());
  ASSERT_TRUE(power.saw("ready"));
  auto app = s.start("app.log");
  ASSERT_TRUE(app->started());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  ASSERT_TRUE(s.keepAwakeButton(app->pid())) << s.atspi.lastError() << test::readText(s.home / "app.log");
  ASSERT_TRUE(s.atspi.press(nimbar, "check box", "Keep awake")) << s.atspi.lastError();
  ASSERT_TRUE(power.saw(kIdle)) << power.output.toStdString();

  ASSERT_TRUE(s.atspi.waitFor(nimbar, "check box", "Stop keeping awake", 10000)) << s.atspi.lastError();
  const auto cup = s.atspi.extents(nimbar, "check box", "Stop keeping awake");
  ASSERT_TRUE(cup) << s.atspi.lastError();
  const QPoint at = cup->center();
  ASSERT_TRUE(test::xdotool(s.x.display(), "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                               " sleep 0.4 click 1"));
  const auto renders = test::binaryDir().parent_path() / "renders" / "keepawake";
  std::filesystem::create_directories(renders);
  test::screenshot(s.x.display(), s.home / "screen.png")
      .copy(QRect(340, 0, 600, 120))
      .save(QString::fromStdString((renders / "on-screen-bar-cup-clicked.png").string()));
  EXPECT_TRUE(power.saw("closed idle")) << "the click on the cup was lost: " << power.output.toStdString();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);
}

TEST(KeepAwakeOnScreen, ALidKeyLeftBehindIsRemovedAtStart) {
  if (auto missing = test::missingTools({"Xvfb", "dbus-daemon"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  PowerServices power(s.system.address(), s.sessionBus());
  ASSERT_TRUE(power.saw("ready"));
  // A run that died with the lid held, and no manual session stored.
  DefaultsStore(s.home.configHome() / "zarn-nimbar" / "defaults.json").set("ZarnNimbar.lidAwake", true);
  auto app = s.start("app.log");
  ASSERT_TRUE(app->started());
  ASSERT_TRUE(s.keepAwakeButton(app->pid())) << s.atspi.lastError() << test::readText(s.home / "app.log");
  EXPECT_TRUE(test::waitUntil([&] { return !defaults(s.home).contains("ZarnNimbar.lidAwake"); }, 10000))
      << defaults(s.home).dump();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);
  EXPECT_EQ(power.count(kLid), 0);
  EXPECT_EQ(power.count(kIdle), 0);
}

}  // namespace
}  // namespace nimbar
