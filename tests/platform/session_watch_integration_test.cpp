#include "platform/session_watch_linux.h"
#include "private_bus.h"
#include "temp_home.h"
#include "required_tools.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(SessionWatch, SessionIdsEscapeAsLogindDoes) {
  EXPECT_EQ(LinuxSessionWatch::sessionObjectPath("2"), "/org/freedesktop/login1/session/_32");
  EXPECT_EQ(LinuxSessionWatch::sessionObjectPath("c1"), "/org/freedesktop/login1/session/c1");
  EXPECT_EQ(LinuxSessionWatch::sessionObjectPath("a-b"),
            "/org/freedesktop/login1/session/a_2db");
  EXPECT_EQ(LinuxSessionWatch::sessionObjectPath("12"), "/org/freedesktop/login1/session/_312");
}

// Emits the screen saver's signal on a real session bus and expects the
// watch to report a lock, and nothing once it stopped. The bus is the test's
// own: a lock sent on a shared one would reach every application on it.
TEST(SessionWatch, ScreenSaverSignalReportsLockAndUnlock) {
  if (!test::usePrivateSessionBus()) NIMBAR_SKIP_MISSING_TOOL("no private session bus (dbus-daemon)");
  auto bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  LinuxSessionWatch watch;
  std::vector<bool> seen;
  watch.start({.willSleep = {}, .didWake = {}, .lockChanged = [&](bool l) { seen.push_back(l); }});
  auto sources = watch.sources();
  EXPECT_NE(std::find(sources.begin(), sources.end(), "screensaver"), sources.end());

  auto emitActive = [&](bool active) {
    auto msg = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", "ActiveChanged");
    msg << active;
    ASSERT_TRUE(bus.send(msg));
  };
  emitActive(true);
  ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
  emitActive(false);
  ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));

  watch.stop();
  emitActive(true);
  // A later signal that does arrive proves the earlier one was delivered and ignored.
  LinuxSessionWatch probe;
  int after = 0;
  probe.start({.willSleep = {}, .didWake = {}, .lockChanged = [&](bool) { ++after; }});
  emitActive(true);
  ASSERT_TRUE(test::waitUntil([&] { return after >= 1; }));
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace nimbar
