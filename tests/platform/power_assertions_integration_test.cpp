// The Linux power layer against a stand-in for logind (on a private bus in
// the place of the system bus) and for the desktop's inhibit services (on a
// second private bus in the place of the session bus).
#include "platform/power_assertions_linux.h"

#include "private_bus.h"
#include "temp_home.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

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

// Asks for a hold and waits for its answer: the handle and whether it was
// granted (none when no answer came).
struct Answer {
  uint32_t handle = 0;
  std::optional<bool> granted;
};
Answer hold(PowerAssertions& power, Hold kind) {
  auto granted = std::make_shared<std::optional<bool>>();
  Answer a;
  a.handle = power.take(kind, [granted](bool g) { *granted = g; });
  test::waitUntil([&] { return granted->has_value(); });
  a.granted = *granted;
  return a;
}

TEST(PowerAssertions, SystemDisplayAndLidHoldsAndTheirRelease) {
  Services s({});
  ASSERT_FALSE(s.system.address().isEmpty());
  auto power = s.layer();
  const Answer system = hold(*power, Hold::System), display = hold(*power, Hold::Display),
               lid = hold(*power, Hold::Lid);
  EXPECT_TRUE(system.granted.value_or(false) && display.granted.value_or(false) && lid.granted.value_or(false));
  EXPECT_TRUE(system.handle && display.handle && lid.handle);
  EXPECT_TRUE(s.saw("logind Inhibit idle|Zarn Nimbar|Zarn Nimbar: keeping the computer awake|block"));
  EXPECT_TRUE(s.saw("kde Inhibit Zarn Nimbar|Zarn Nimbar: keeping the computer awake"));
  EXPECT_TRUE(s.saw("screensaver Inhibit Zarn Nimbar|Zarn Nimbar: keeping the display on"));
  EXPECT_TRUE(s.saw("logind Inhibit handle-lid-switch|Zarn Nimbar|Zarn Nimbar: keeping the computer running with "
                    "the lid closed|block"));
  EXPECT_EQ(s.count("logind Inhibit"), 2);
  EXPECT_EQ(s.count("kde Inhibit"), 1);
  EXPECT_EQ(s.count("screensaver Inhibit"), 1);
  EXPECT_EQ(s.count("sleep|"), 0);  // never a lock on suspends the user asks for

  power->release(system.handle);
  EXPECT_TRUE(s.saw("closed idle"));
  EXPECT_TRUE(s.saw("kde UnInhibit 100"));
  power->release(display.handle);
  EXPECT_TRUE(s.saw("screensaver UnInhibit 100"));
  EXPECT_EQ(s.count("closed handle-lid-switch"), 0);
  power.reset();  // whatever is still held goes with the layer
  EXPECT_TRUE(s.saw("closed handle-lid-switch"));
}

// The answer comes later: taking returns at once, also while logind stays
// silent, and a hold given back before its answer is given back again as
// soon as the answer arrives.
TEST(PowerAssertions, TakingNeverWaitsAndAnEarlyReleaseGivesTheAnswerBack) {
  {
    Services s({"--logind", "silent"});
    auto power = s.layer();
    bool answered = false;
    QElapsedTimer clock;
    clock.start();
    const uint32_t handle = power->take(Hold::Lid, [&](bool) { answered = true; });
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_NE(handle, 0u);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(test::waitUntil([&] { return answered; }));  // refused after the call's time-out
  }
  {
    Services s({});
    auto power = s.layer();
    bool answered = false;
    const uint32_t handle = power->take(Hold::System, [&](bool) { answered = true; });
    power->release(handle);
    EXPECT_TRUE(s.saw("closed idle"));
    EXPECT_TRUE(s.saw("kde UnInhibit 100"));
    EXPECT_FALSE(answered);
  }
}

// A desktop session without logind (no system bus at all) still keeps the
// computer and the display awake through its own services.
TEST(PowerAssertions, WithoutLogindTheDesktopServicesHold) {
  for (const QString desktop : {"kde", "gnome"}) {
    SCOPED_TRACE(desktop.toStdString());
    Services s({"--logind", "absent", "--desktop", desktop});
    LinuxPowerAssertions power(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "ka-nosys"),
                               QDBusConnection::connectToBus(s.session.address(), s.sessionName));
    const Answer system = hold(power, Hold::System);
    EXPECT_EQ(system.granted, true);
    EXPECT_TRUE(s.saw(desktop == "kde" ? "kde Inhibit Zarn Nimbar|Zarn Nimbar: keeping the computer awake"
                                       : "gnome Inhibit Zarn Nimbar|0|Zarn Nimbar: keeping the computer awake|4"));
    EXPECT_EQ(hold(power, Hold::Display).granted, true);
    EXPECT_TRUE(s.saw("screensaver Inhibit Zarn Nimbar|Zarn Nimbar: keeping the display on"));
    EXPECT_EQ(hold(power, Hold::Lid).granted, false);  // only logind offers the lid
    power.release(system.handle);
    EXPECT_TRUE(s.saw(desktop == "kde" ? "kde UnInhibit 100" : "gnome Uninhibit 100"));
    QDBusConnection::disconnectFromBus("ka-nosys");
  }
}

TEST(PowerAssertions, GnomeSessionManagerWithTheSuspendFlag) {
  Services s({"--desktop", "gnome", "--screensaver", "no"});
  auto power = s.layer();
  const Answer system = hold(*power, Hold::System);
  EXPECT_EQ(system.granted, true);
  EXPECT_TRUE(s.saw("gnome Inhibit Zarn Nimbar|0|Zarn Nimbar: keeping the computer awake|4"));
  EXPECT_EQ(hold(*power, Hold::Display).granted, false);  // no screen saver: no display hold
  power->release(system.handle);
  EXPECT_TRUE(s.saw("gnome Uninhibit 100"));
}

TEST(PowerAssertions, RefusedAbsentAndSilentServices) {
  {
    Services s({"--logind", "refuse", "--desktop", "none"});
    auto power = s.layer();
    EXPECT_EQ(hold(*power, Hold::System).granted, false);
    EXPECT_EQ(hold(*power, Hold::Lid).granted, false);
    EXPECT_EQ(s.count("logind Inhibit"), 2);
    EXPECT_EQ(hold(*power, Hold::Display).granted, true);
  }
  {
    Services s({"--logind", "refuse"});  // the desktop's inhibit is enough
    EXPECT_EQ(hold(*s.layer(), Hold::System).granted, true);
  }
  {
    Services s({}, false);  // no service at all on either bus
    auto power = s.layer();
    EXPECT_EQ(hold(*power, Hold::System).granted, false);
    EXPECT_EQ(hold(*power, Hold::Display).granted, false);
  }
  {
    // A silent logind costs one wait; then it rests and is not asked again.
    Services s({"--logind", "silent", "--desktop", "none"});
    auto power = s.layer();
    EXPECT_EQ(hold(*power, Hold::System).granted, false);
    EXPECT_EQ(hold(*power, Hold::Lid).granted, false);
    EXPECT_EQ(hold(*power, Hold::System).granted, false);
    EXPECT_TRUE(s.saw("logind Inhibit idle|Zarn Nimbar|Zarn Nimbar: keeping the computer awake|block"));
    EXPECT_EQ(s.count("logind Inhibit"), 1);
    EXPECT_EQ(hold(*power, Hold::Display).granted, true);  // the session bus's services still answer
  }
}

TEST(PowerAssertions, NoBusAtAll) {
  LinuxPowerAssertions power(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "ka-none-1"),
                             QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "ka-none-2"));
  EXPECT_EQ(hold(power, Hold::System).granted, false);
  EXPECT_EQ(hold(power, Hold::Display).granted, false);
  power.release(7);
  power.watchChanges([] {});
  power.watchChanges({});
}

}  // namespace
}  // namespace nimbar
