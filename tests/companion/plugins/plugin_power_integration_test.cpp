// The plug-in power notices through the desktop's session watch, with
// logind's PrepareForSleep sent on a private bus that stands in for the
// system bus.
#include "companion/plugins/plugin_surfaces.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

namespace nimbar {
namespace {

std::vector<bool> notices;
void record(bool sleeping) { notices.push_back(sleeping); }

TEST(PluginPowerBus, PrepareForSleepGivesTrueThenFalse) {
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
  ASSERT_TRUE(daemon.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  // Before anything opens the system bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8().constData(), 1);
  auto login = QDBusConnection::connectToBus(address, "fake-login1");
  ASSERT_TRUE(login.registerService("org.freedesktop.login1"));

  pluginPowerInstall(record);
  for (bool sleeping : {true, false}) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
    signal << sleeping;
    ASSERT_TRUE(login.send(signal));
    ASSERT_TRUE(test::waitUntil([&] { return notices.size() == (sleeping ? 1u : 2u); }));
  }
  EXPECT_EQ(notices, (std::vector<bool>{true, false}));
  QDBusConnection::disconnectFromBus("fake-login1");
  daemon.kill();
  daemon.waitForFinished();
}

}  // namespace
}  // namespace nimbar
