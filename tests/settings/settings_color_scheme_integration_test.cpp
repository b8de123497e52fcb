// The settings window's light or dark wish from a settings portal on the
// test's session bus: the first answer and later changes.
#include "settings/settings_color_scheme.h"
#include "temp_home.h"
#include "required_tools.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace nimbar {
namespace {

// Runs a small settings portal on the session bus and checks how NimbarColorScheme turns its
// numbers into a wish: 1 means dark, 2 means light and 0 means no preference. The portal answers
// Read calls for the first value and sends SettingChanged signals for later ones. Both travel over
// the bus, so the tests wait for a result instead of reading it at once.
const char* kPath = "/org/freedesktop/portal/desktop";
const char* kSettings = "org.freedesktop.portal.Settings";
const char* kGroup = "org.freedesktop.appearance";

// A portal under a name of its own, on a connection of its own; Read answers
// "color-scheme" as a variant in a variant, as the real portal does.
class FakeAppearancePortal : public QDBusVirtualObject {
 public:
  explicit FakeAppearancePortal(const QString& name, uint scheme)
      : name_(name), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)), scheme_(scheme) {}
  // The object and the name are withdrawn while the connection is still open; closing it comes
  // last.
  ~FakeAppearancePortal() override {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(name_);
    QDBusConnection::disconnectFromBus(name_);
  }
  // The object is registered before the name, so a client that sees the service can already call
  // it.
  bool start() { return bus_.registerVirtualObject(kPath, this) && bus_.registerService(name_); }
  void emitChange(const QString& group, uint scheme) {
    auto signal = QDBusMessage::createSignal(kPath, kSettings, "SettingChanged");
    // The signal wraps the number in one variant, while the Read reply wraps it in two.
    signal << group << QString("color-scheme") << QVariant::fromValue(QDBusVariant(scheme));
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false leaves the call to QtDBus as unhandled; true means that a reply has been
    // sent here.
    if (message.interface() != kSettings || message.member() != "Read") return false;
    const auto args = message.arguments();
    // value() gives an empty QVariant for a missing argument, so a call with too few arguments
    // ends in the error reply.
    if (args.value(0).toString() != kGroup || args.value(1).toString() != "color-scheme") {
      connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such key"));
    } else {
      const QVariant inner = QVariant::fromValue(QDBusVariant(uint(scheme_)));
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    }
    return true;
  }

 private:
  QString name_;
  QDBusConnection bus_;
  std::atomic<uint> scheme_;
};

TEST(ColorScheme, FollowsThePortal) {
  if (!QDBusConnection::sessionBus().isConnected()) NIMBAR_SKIP_MISSING_TOOL("no session bus (run inside dbus-run-session)");
  // The process id keeps test processes that share a bus from claiming the same name.
  const QString name = QStringLiteral("test.nimbar.appearance.p%1").arg(::getpid());
  FakeAppearancePortal portal(name, 1);
  ASSERT_TRUE(portal.start());
  NimbarColorScheme scheme(name);
  QSignalSpy spy(&scheme, &NimbarColorScheme::changed);
  ASSERT_TRUE(test::waitUntil([&] { return scheme.prefersDark().has_value(); }));
  EXPECT_EQ(scheme.prefersDark(), true);
  portal.emitChange("org.other.group", 2);
  portal.emitChange(kGroup, 2);
  ASSERT_TRUE(test::waitUntil([&] { return scheme.prefersDark() == false; }));
  // The two changes are the first answer, 1, and the later 2.
  EXPECT_EQ(spy.count(), 2) << "the other group's change is not ours";
  portal.emitChange(kGroup, 0);
  ASSERT_TRUE(test::waitUntil([&] { return !scheme.prefersDark().has_value(); }));
}

TEST(ColorScheme, WithoutAPortalNothingIsKnown) {
  NimbarColorScheme scheme(QStringLiteral("test.nimbar.absent.p%1").arg(::getpid()));
  // The condition never holds, so this waits out its full time and gives an unexpected answer the
  // chance to arrive.
  test::waitUntil([] { return false; }, 100);
  EXPECT_FALSE(scheme.prefersDark().has_value());
}

}  // namespace
}  // namespace nimbar
