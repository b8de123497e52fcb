// The Linux power layer against a stand-in for logind (on a private bus in
// the place of the system bus) and for the desktop's inhibit services (on a
// second private bus in the place of the session bus).
#include "platform/power_assertions_linux.h"

#include "private_bus.h"
#include "temp_home.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

namespace nimbar {
namespace {

using Hold = PowerAssertions::Hold;

struct Services {
  test::PrivateBus system, session;
  QProcess fake;
  QString output;
  QString systemName, sessionName;

  explicit Services(const QStringList& modes, bool startFake = true) {
    static std::atomic<int> count{0};
    const int n = ++count;
    systemName = QString("ka-system-%1").arg(n);
    sessionName = QString("ka-session-%1").arg(n);
    if (!startFake) return;
    fake.start(QString::fromStdString((test::binaryDir() / "nimbar_fake_power_service").string()),
               QStringList{"--system", system.address(), "--session", session.address()} + modes);
    test::waitUntil([&] { return read().contains("ready\n"); });
  }
  ~Services() {
    fake.kill();
    fake.waitForFinished();
    QDBusConnection::disconnectFromBus(systemName);
    QDBusConnection::disconnectFromBus(sessionName);
  }
  const QString& read() {
    fake.waitForReadyRead(50);
    output += QString::fromUtf8(fake.readAllStandardOutput());
    return output;
  }
  bool saw(const QString& line) {
    return test::waitUntil([&] { return read().contains(line + "\n"); });
  }
  int count(const QString& prefix) {
    read();
    return static_cast<int>(output.count(prefix));
  }
  std::unique_ptr<LinuxPowerAssertions> layer() {
    return std::make_unique<LinuxPowerAssertions>(QDBusConnection::connectToBus(system.address(), systemName),
                                                  QDBusConnection::connectToBus(session.address(), sessionName));
  }
};

TEST(PowerAssertions, SystemDisplayAndLidHoldsAndTheirRelease) {
  Services s({});
  ASSERT_FALSE(s.system.address().isEmpty());
  auto power = s.layer();
  const uint32_t system = power->take(Hold::System);
  const uint32_t display = power->take(Hold::Display);
  const uint32_t lid = power->take(Hold::Lid);
  EXPECT_TRUE(system && display && lid);
  EXPECT_TRUE(s.saw("logind Inhibit idle|Zarn Nimbar|Zarn Nimbar: keeping the computer awake|block"));
  EXPECT_TRUE(s.saw("kde Inhibit Zarn Nimbar|Zarn Nimbar: keeping the computer awake"));
  EXPECT_TRUE(s.saw("screensaver Inhibit Zarn Nimbar|Zarn Nimbar: keeping the display on"));
  EXPECT_TRUE(s.saw("logind Inhibit handle-lid-switch|Zarn Nimbar|Zarn Nimbar: keeping the computer running with "
                    "the lid closed|block"));
  EXPECT_EQ(s.count("logind Inhibit"), 2);
  EXPECT_EQ(s.count("kde Inhibit"), 1);
  EXPECT_EQ(s.count("screensaver Inhibit"), 1);
  EXPECT_EQ(s.count("sleep|"), 0);  // never a lock on suspends the user asks for

  power->release(system);
  EXPECT_TRUE(s.saw("closed idle"));
  EXPECT_TRUE(s.saw("kde UnInhibit 100"));
  power->release(display);
  EXPECT_TRUE(s.saw("screensaver UnInhibit 100"));
  EXPECT_EQ(s.count("closed handle-lid-switch"), 0);
  power.reset();  // whatever is still held goes with the layer
  EXPECT_TRUE(s.saw("closed handle-lid-switch"));
}

TEST(PowerAssertions, GnomeSessionManagerWithTheSuspendFlag) {
  Services s({"--desktop", "gnome", "--screensaver", "no"});
  auto power = s.layer();
  const uint32_t system = power->take(Hold::System);
  EXPECT_NE(system, 0u);
  EXPECT_TRUE(s.saw("gnome Inhibit Zarn Nimbar|0|Zarn Nimbar: keeping the computer awake|4"));
  EXPECT_EQ(power->take(Hold::Display), 0u);  // no screen saver: no display hold
  power->release(system);
  EXPECT_TRUE(s.saw("gnome Uninhibit 100"));
}

TEST(PowerAssertions, RefusedAbsentAndSilentLogind) {
  {
    Services s({"--logind", "refuse"});
    auto power = s.layer();
    EXPECT_EQ(power->take(Hold::System), 0u);
    EXPECT_EQ(power->take(Hold::Lid), 0u);
    EXPECT_EQ(s.count("logind Inhibit"), 2);
    EXPECT_EQ(s.count("kde Inhibit"), 0);  // nothing else without logind's hold
    EXPECT_NE(power->take(Hold::Display), 0u);
  }
  {
    Services s({"--logind", "absent"});
    EXPECT_EQ(s.layer()->take(Hold::System), 0u);
  }
  {
    Services s({}, false);  // no service at all on either bus
    auto power = s.layer();
    EXPECT_EQ(power->take(Hold::System), 0u);
    EXPECT_EQ(power->take(Hold::Display), 0u);
  }
  {
    // A silent logind costs one wait; then it rests and is not asked again.
    Services s({"--logind", "silent"});
    auto power = s.layer();
    EXPECT_EQ(power->take(Hold::System), 0u);
    EXPECT_EQ(power->take(Hold::Lid), 0u);
    EXPECT_EQ(power->take(Hold::System), 0u);
    EXPECT_TRUE(s.saw("logind Inhibit idle|Zarn Nimbar|Zarn Nimbar: keeping the computer awake|block"));
    EXPECT_EQ(s.count("logind Inhibit"), 1);
    EXPECT_NE(power->take(Hold::Display), 0u);  // the session bus's services still answer
  }
}

TEST(PowerAssertions, NoBusAtAll) {
  LinuxPowerAssertions power(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "ka-none-1"),
                             QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "ka-none-2"));
  EXPECT_EQ(power.take(Hold::System), 0u);
  EXPECT_EQ(power.take(Hold::Display), 0u);
  power.release(7);
  power.watchChanges([] {});
  power.watchChanges({});
}

}  // namespace
}  // namespace nimbar
