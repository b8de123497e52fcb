/*
 * Tests the nimbar controller end to end, with fakes in place of the desktop, the clock and the
 * agent backend. A Fixture builds the services a controller takes over and keeps raw pointers to
 * the fakes, so a test can put the session to sleep, report a full-screen window or move time
 * forward by hand. What the controller asks of its agents lands as strings in the fixture's log,
 * which many tests clear after start-up and then compare in exact order. Other tests read
 * geometry, visibility and the model directly. A fixture has to outlive its controller, because
 * the services point back into it.
 */
#include "core/defaults_store.h"
#include "model/agent_session_saver.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "platform/session_watch_fake.h"
#include "platform/window_probe_fake.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// An agent backend that records what the controller asks of it.
class RecordingAgents : public NimbarAgentBackend {
 public:
  // The log is held by reference and owned by the caller, so it stays readable after the
  // controller has taken ownership of this backend. It must outlive the backend.
  explicit RecordingAgents(std::vector<std::string>& log, bool hooksInstalled = true)
      : log_(log), hooks_(hooksInstalled) {}
  void wire(NimbarModel&) override { log_.push_back("wire"); }
  // The answer decides how start-up goes on: after true the controller loads the sessions and
  // starts the hub, after false it skips both and goes straight to the services.
  bool refreshHooks(NimbarModel&) override {
    log_.push_back("hooks");
    return hooks_;
  }
  void loadSessions(NimbarModel&) override { log_.push_back("load"); }
  void startHub() override { log_.push_back("start-hub"); }
  void startServices(NimbarModel&) override { log_.push_back("start-services"); }
  void prune(NimbarModel&) override { log_.push_back("prune"); }
  void sessionsChanged(NimbarModel&) override { log_.push_back("changed"); }
  void saveSessions(NimbarModel&) override { log_.push_back("save"); }
  // Logs how many requests the model still holds at the time of the call. With one request
  // waiting, "close-requests:1" shows that the list had not been emptied beforehand.
  void closePendingRequests(NimbarModel& model) override {
    log_.push_back("close-requests:" + std::to_string(model.agentRequests->size()));
  }
  void stopServices(NimbarModel&) override { log_.push_back("stop-services"); }
  void stopHub() override { log_.push_back("stop-hub"); }
  // Gives three answers, one for each route: remote, local, and unknown as nullopt. It logs
  // nothing itself, so a log holds just the route that was taken.
  std::optional<bool> sessionIsRemote(NimbarModel&, const std::string& id) override {
    if (id == "remote") return true;
    if (id == "local") return false;
    return std::nullopt;
  }
  void openAgentDetail(NimbarModel&, const std::string& id) override { log_.push_back("detail:" + id); }
  void activateAgentTerminal(NimbarModel&, const std::string& id) override { log_.push_back("terminal:" + id); }
  void activateOffNimbarAgent(NimbarModel&, const std::string& id) override { log_.push_back("off:" + id); }

 private:
  std::vector<std::string>& log_;
  bool hooks_;
};

// Declare it before the controller in a test, so that it is destroyed after it. The services hold
// the addresses of scheduler and metrics and a lambda that captures this, so a fixture must not be
// copied or moved once services() has run.
struct Fixture {
  test::TempHome home;
  ManualScheduler scheduler;
  std::vector<std::string> log;
  // Not owned: services() sets both pointers and the services own the objects. They are null
  // before the first call, and a later call repoints them to the newest pair.
  FakeSessionWatch* watch = nullptr;
  FakeWindowProbe* probe = nullptr;
  // One screen whose visible frame, the second rectangle, equals its full frame, so there is no
  // top bar to allow for.
  std::vector<NimbarScreenInfo> screens{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}};
  NimbarCompactMetrics metrics;

  Fixture() {
    // Widths come from arithmetic instead of real fonts, which keeps the expected geometry exact:
    // a four-byte text is 28 wide.
    metrics.statusTextWidth = [](const std::string& t) { return 7.0 * static_cast<double>(t.size()); };
    metrics.badgeTextWidth = [](int) { return 5.0; };
  }

  // Each call makes a new watch, probe and agent backend but shares the log, scheduler and
  // metrics. The raw pointers are taken before the moves, since a moved-from unique_ptr is null.
  NimbarControllerServices services(bool hooksInstalled = true) {
    NimbarControllerServices s = test::standInDesktop();
    auto w = std::make_unique<FakeSessionWatch>();
    auto p = std::make_unique<FakeWindowProbe>();
    watch = w.get();
    probe = p.get();
    s.sessionWatch = std::move(w);
    s.windowProbe = std::move(p);
    s.agents = std::make_unique<RecordingAgents>(log, hooksInstalled);
    s.scheduler = &scheduler;
    s.metrics = &metrics;
    // Reads the member at each call, so a test can change the screens under a running controller.
    s.screens = [this] { return screens; };
    s.pointerLocation = [] { return QPointF(10, 10); };
    return s;
  }
};

TEST(NimbarController, StartsAgentsOnlyWithHooksInstalled) {
  struct Case {
    bool hooks;
    std::vector<std::string> log;
    bool hiddenKeyKept;
  };
  const Case cases[] = {
      {true, {"wire", "hooks", "load", "start-hub", "start-services"}, false},
      {false, {"wire", "hooks", "start-services"}, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Written before the controller is built, because its constructor is what removes the key when
    // hooks are installed. The store is shared, so each case has to write the key again.
    DefaultsStore::shared().set("ZarnNimbar.agentHiddenIDs.v1", nlohmann::json::array({"a"}));
    NimbarController controller(nullptr, f.services(c.hooks));
    EXPECT_EQ(f.log, c.log);
    EXPECT_EQ(DefaultsStore::shared().contains("ZarnNimbar.agentHiddenIDs.v1"), c.hiddenKeyKept);
    EXPECT_TRUE(controller.pruneTimerActive());
    EXPECT_TRUE(f.watch->started());
    EXPECT_TRUE(f.probe->watching());
  }
}

TEST(NimbarController, CollapsedBodyHangsFromTheTopCentre) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  // Centred on the 1280 wide screen: (1280 - 246) / 2 = 517.
  EXPECT_EQ(controller.bodyTarget(), QRectF(517, 0, 246, 30));
  EXPECT_TRUE(controller.panel().isVisible());
  // The window may be larger than the body, so only containment is checked. toAlignedRect rounds
  // outwards to whole pixels.
  EXPECT_TRUE(controller.panel().geometry().contains(controller.bodyTarget().toAlignedRect()));
  EXPECT_EQ(controller.shell().bodySize(), QSizeF(246, 30));
}

TEST(NimbarController, OpenPanelCoalescesContentChangesIntoOneLayout) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  auto& model = controller.nimbarModel();
  model.reveal(true);
  ASSERT_TRUE(*model.open);
  EXPECT_EQ(controller.bodyTarget().width(), 670);  // opening is laid out at once
  f.scheduler.advance(1);                           // the shell settles
  // Counted after the shell has settled, so that passes from the opening itself don't blur the
  // difference below.
  const int passes = controller.layoutPasses();
  // Three requests in a row change nothing until the scheduler runs, then share a single pass.
  controller.requestLayout();
  controller.requestLayout();
  controller.requestLayout();
  EXPECT_EQ(controller.layoutPasses(), passes);
  f.scheduler.advance(0.05);
  EXPECT_EQ(controller.layoutPasses(), passes + 1);
  model.collapse();  // closing is laid out at once, in one pass
  EXPECT_EQ(controller.layoutPasses(), passes + 2);
  EXPECT_EQ(controller.bodyTarget().width(), 246);
}

// Hiding the panel from its own controls collapses it and turns it off.
TEST(NimbarController, HideNimbarCollapsesAndTurnsThePanelOff) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  auto& model = controller.nimbarModel();
  // Opened and checked first, so that the false values below can only come from hideNimbar.
  model.reveal(true);
  ASSERT_TRUE(*model.open);
  ASSERT_TRUE(model.pref->enabled);
  controller.hideNimbar();
  EXPECT_FALSE(*model.open);
  EXPECT_FALSE(model.pref->enabled);
}

TEST(NimbarController, SleepLockAndFullScreenHideThePanel) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  auto& panel = controller.panel();
  auto& model = controller.nimbarModel();
  ASSERT_TRUE(panel.isVisible());

  model.reveal(true);
  f.watch->sleep();
  EXPECT_TRUE(controller.screenSleeping());
  EXPECT_FALSE(*model.open);
  EXPECT_FALSE(panel.isVisible());
  f.watch->wake();
  EXPECT_TRUE(panel.isVisible());

  // Sleep collapsed the panel and waking did not need to reopen it, so it is opened again to give
  // the lock something to close.
  model.reveal(true);
  f.watch->setLocked(true);
  EXPECT_TRUE(controller.sessionLocked());
  EXPECT_FALSE(*model.open);
  EXPECT_FALSE(panel.isVisible());
  controller.requestLayout();
  EXPECT_FALSE(panel.isVisible());  // every layout keeps it out while locked
  f.watch->setLocked(false);
  EXPECT_FALSE(controller.sessionLocked());
  EXPECT_TRUE(panel.isVisible());

  // The window manager says nothing yet; the re-check 0.6 s later sees full screen.
  f.probe->change();
  EXPECT_TRUE(panel.isVisible());
  // The answer changes without a change() call, so only the timed re-check can notice it.
  f.probe->fullscreen = true;
  f.scheduler.advance(0.6);
  EXPECT_TRUE(controller.fullscreenSpace());
  EXPECT_FALSE(panel.isVisible());
  f.probe->fullscreen = std::nullopt;  // cannot tell: not full screen
  // No time passes here: the change is also checked at once, not just 0.6 s later.
  f.probe->change();
  EXPECT_TRUE(panel.isVisible());
}

// The two runs differ only in whether a save was scheduled. The save falls after the services stop
// and before the hub stops, and is absent when nothing was pending.
TEST(NimbarController, StopClosesRequestsBeforeTheHubAndSavesOnlyWhenPending) {
  for (bool pending : {true, false}) {
    Fixture f;
    NimbarController controller(nullptr, f.services());
    controller.nimbarModel().agentRequests =
        std::vector<std::shared_ptr<AgentPendingRequest>>{std::make_shared<AgentPendingRequest>()};
    if (pending) controller.scheduleAgentsSave();
    f.log.clear();
    controller.stop();
    std::vector<std::string> expected = {"close-requests:1", "stop-services"};
    if (pending) expected.push_back("save");
    expected.push_back("stop-hub");
    EXPECT_EQ(f.log, expected);
    // The recording backend only logs the call and leaves the list alone, so the emptying is not
    // its doing.
    EXPECT_TRUE(controller.nimbarModel().agentRequests->empty());
    EXPECT_FALSE(controller.pruneTimerActive());
    EXPECT_FALSE(controller.panel().isVisible());
    EXPECT_FALSE(f.watch->started());
    EXPECT_FALSE(f.probe->watching());
    // Two seconds is longer than the quiet time of a save, so a timer left behind would show up as
    // an extra entry.
    f.scheduler.advance(2);  // nothing left running
    EXPECT_EQ(f.log, expected);
  }
}

// Changes come at 0 and 0.6 s. At 1.2 s only 0.6 s have been quiet, so there is no save, although
// a timer not restarted by the second change would have fired at 1 s. At 1.7 s the quiet has
// lasted 1.1 s and one save follows. The backend hears of both changes without such merging.
TEST(NimbarController, SessionSaveIsDebounced) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  f.log.clear();
  controller.nimbarModel().agentsChanged();
  f.scheduler.advance(0.6);
  controller.nimbarModel().agentsChanged();
  f.scheduler.advance(0.6);
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "save"), 0);
  f.scheduler.advance(0.5);
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "save"), 1);
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "changed"), 2);
}

// Changes every 0.5 s never leave 1 s of quiet, yet the file is written at
// least once every longest wait.
TEST(NimbarController, SteadyChangesStillSaveWithinTheLongestWait) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  f.log.clear();
  std::vector<double> saves;
  double now = 0;
  // Forty steps of 0.5 s make 20 s. A save is noted at the end of the step it fell in, so its time
  // is exact to half a second.
  for (int i = 0; i < 40; ++i) {
    controller.nimbarModel().agentsChanged();
    const auto before = std::count(f.log.begin(), f.log.end(), "save");
    f.scheduler.advance(0.5);
    now += 0.5;
    if (std::count(f.log.begin(), f.log.end(), "save") > before) saves.push_back(now);
  }
  // Guards the loop below, which would pass without checking anything if no save had been made.
  ASSERT_GE(saves.size(), 3u);
  double last = 0;
  for (double at : saves) {
    EXPECT_LE(at - last, AgentSessionSaver::longestWaitSeconds + 1e-9);
    last = at;
  }
}

// A burst of events can keep the main thread from its timers: the clock
// moves on while the save waits behind the events. Once the oldest unsaved
// change is past the longest wait, the next change saves at once.
TEST(NimbarController, ChangesThatHoldBackTheTimersStillSave) {
  // Moves only the clock readings on. Timers run through advance(), which this test doesn't call,
  // so any save seen must come directly from a change.
  struct HeldBackScheduler : ManualScheduler {
    double held = 0;  // seconds gone by without the timers running
    double uptime() const override { return ManualScheduler::uptime() + held; }
    double nowMs() const override { return ManualScheduler::nowMs() + held * 1000; }
  };
  Fixture f;
  HeldBackScheduler scheduler;
  auto services = f.services();
  // Takes the place of the fixture's own scheduler. It is declared before the controller and so
  // outlives it.
  services.scheduler = &scheduler;
  NimbarController controller(nullptr, std::move(services));
  f.log.clear();
  const auto saves = [&] { return std::count(f.log.begin(), f.log.end(), "save"); };
  // Changes arrive at 0, 0.5, 1 s and so on, the last of them still short of the longest wait. The
  // loop ends with the clock at or past it, ready for the change that saves.
  while (scheduler.held < AgentSessionSaver::longestWaitSeconds) {
    controller.nimbarModel().agentsChanged();
    scheduler.held += 0.5;
  }
  EXPECT_EQ(saves(), 0);
  controller.nimbarModel().agentsChanged();  // the longest wait after the first unsaved change
  EXPECT_EQ(saves(), 1);
  EXPECT_FALSE(controller.agentsSavePending());
  controller.nimbarModel().agentsChanged();
  EXPECT_EQ(saves(), 1);  // a new wait begins
}

TEST(NimbarController, OpeningASessionByIdPicksItsRoute) {
  struct Case {
    const char* json;
    std::vector<std::string> log;
    // A value of -1 leaves the tab unchecked.
    int tab;
  };
  // Only a non-empty "session" string picks a route. An empty id, another key or text that isn't
  // JSON is ignored without a call to the backend.
  const Case cases[] = {
      {R"({"session":"remote"})", {"detail:remote"}, 4},
      {R"({"session":"local"})", {"terminal:local"}, -1},
      {R"({"session":"gone"})", {"off:gone"}, -1},
      {R"({"session":""})", {}, -1},
      {R"({"id":"local"})", {}, -1},
      {"not json", {}, -1},
  };
  for (const auto& c : cases) {
    Fixture f;
    nimbarInstall(nullptr, [&f] { return f.services(); });
    f.log.clear();
    nimbarOpenAgent(c.json);
    EXPECT_EQ(f.log, c.log) << c.json;
    if (c.tab >= 0) {
      EXPECT_EQ(*nimbarInstalledController()->nimbarModel().tab, c.tab);
    }
    // The installed controller points into this round's fixture, so it has to go before the
    // fixture does. The checks above are EXPECTs, which carry on after a failure, so this line is
    // still reached.
    nimbarDestroy();
  }
}

TEST(NimbarController, SecondInstallStopsTheFirstController) {
  Fixture f;
  nimbarInstall(nullptr, [&f] { return f.services(); });
  auto* first = nimbarInstalledController();
  f.log.clear();
  nimbarInstall(nullptr, [&f] { return f.services(); });
  // Both controllers write to the same log, which was cleared after the first install. Start-up
  // never logs "stop-hub", so the entry shows that the first one was stopped.
  EXPECT_NE(std::find(f.log.begin(), f.log.end(), "stop-hub"), f.log.end());
  EXPECT_NE(nimbarInstalledController(), nullptr);
  EXPECT_EQ(nimbarController(), nimbarInstalledController());
  (void)first;
  nimbarDestroy();
  EXPECT_EQ(nimbarController(), nullptr);
  // Destroying with nothing installed has to be accepted too.
  nimbarDestroy();
}

}  // namespace
}  // namespace nimbar

namespace nimbar {
namespace {

// A true result from handleLocalInput means the event was used up, false that it goes on to its
// window.
TEST(NimbarController, AltSpaceTogglesAndClicksInOtherWindowsCollapse) {
  Fixture f;
  NimbarController controller(nullptr, f.services());
  auto& model = controller.nimbarModel();
  QWidget other;
  other.show();
  QKeyEvent altSpace(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
  QKeyEvent ctrlAltSpace(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier | Qt::ControlModifier);
  // The same event is sent to both windows, so the receiving object, not the position, decides
  // whether the panel collapses.
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);

  EXPECT_TRUE(controller.handleLocalInput(&other, &altSpace));
  EXPECT_TRUE(*model.open);
  EXPECT_FALSE(controller.handleLocalInput(&other, &ctrlAltSpace));  // Command held: not ours
  EXPECT_TRUE(*model.open);
  EXPECT_FALSE(controller.handleLocalInput(&other, &click));         // passes on, but collapses
  EXPECT_FALSE(*model.open);

  model.reveal(true);
  controller.setContextMenuOpen(true);
  controller.handleLocalInput(&other, &click);
  EXPECT_TRUE(*model.open);  // a menu of the panel keeps it open
  controller.setContextMenuOpen(false);
  controller.handleLocalInput(&controller.panel(), &click);
  EXPECT_TRUE(*model.open);  // clicks on the panel itself do not collapse it

  auto prefs = *model.pref;
  prefs.globalKey = false;
  model.pref = prefs;
  // With the global key off the shortcut passes through. The panel was left open above, so a
  // toggle would show up as a closed panel.
  EXPECT_FALSE(controller.handleLocalInput(&other, &altSpace));
  EXPECT_TRUE(*model.open);
}

}  // namespace
}  // namespace nimbar

namespace nimbar {
namespace {

TEST(NimbarController, FollowsTheScreensAsTheyChange) {
  Fixture f;
  // The second screen starts at x = 1280, and its visible frame begins 32 lower than the full one,
  // which is the height the bar takes on there.
  f.screens = {{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}},
               {QRectF(1280, 0, 1920, 1080), QRectF(1280, 32, 1920, 1048), 0, {}, {}}};
  auto services = f.services();
  // Lies on the second screen, which spans x from 1280 to 3200. It is set before the controller is
  // built, since the first placement uses it.
  services.pointerLocation = [] { return QPointF(2000, 10); };
  NimbarController controller(nullptr, std::move(services));
  // First placed under the pointer, on the second screen, below its top bar's height.
  EXPECT_EQ(controller.bodyTarget(), QRectF(1280 + 960 - 123, 0, 246, 32));
  // The top bar goes away: the bar follows at the next layout.
  f.screens[1].visibleFrame = QRectF(1280, 0, 1920, 1080);
  controller.layout();
  EXPECT_EQ(controller.bodyTarget().height(), 30);
  // That display is unplugged: the panel moves to the one that is left.
  f.screens.pop_back();
  // The pointer still reports (2000, 10), which no remaining screen contains, yet the panel must
  // land centred on the first screen.
  controller.layout();
  EXPECT_EQ(controller.bodyTarget(), QRectF(517, 0, 246, 30));
}

}  // namespace
}  // namespace nimbar
