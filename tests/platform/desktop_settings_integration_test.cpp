#include "platform/desktop_settings_linux.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <atomic>
#include <unistd.h>

namespace nimbar {
namespace {

const char* kPath = "/org/freedesktop/portal/desktop";
const char* kSettings = "org.freedesktop.portal.Settings";

// A settings portal on the test's session bus under a name of its own, on a
// connection of its own (as another process would be).
// Read answers "enable-animations" as the real portal does (a variant in a
// variant) or, with no value set, the portal's "not found" error.
class FakeSettingsPortal : public QDBusVirtualObject {
 public:
  explicit FakeSettingsPortal(const QString& name)
      : name_(name), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
  ~FakeSettingsPortal() override {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(name_);
    QDBusConnection::disconnectFromBus(name_);
  }
  bool start() { return bus_.registerVirtualObject(kPath, this) && bus_.registerService(name_); }
  void setAnimations(std::optional<bool> on) { animations_ = on ? (*on ? 1 : 0) : -1; }
  void emitChange(const QString& group, const QString& key, const QVariant& value) {
    auto signal = QDBusMessage::createSignal(kPath, kSettings, "SettingChanged");
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }
  // May run on the bus's own thread: reads only the atomic and sends.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kSettings || message.member() != "Read") return false;
    const int animations = animations_;
    const auto args = message.arguments();
    if (animations < 0 || args.value(1).toString() != "enable-animations") {
      connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such key"));
    } else {
      const QVariant inner = QVariant::fromValue(QDBusVariant(animations == 1));
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    }
    return true;
  }

 private:
  QString name_;
  QDBusConnection bus_;
  std::atomic<int> animations_{-1};
};

QString portalName(const char* tag) {
  return QStringLiteral("test.nimbar.portal.%1.p%2").arg(tag).arg(::getpid());
}

bool haveBus() { return QDBusConnection::sessionBus().isConnected(); }

TEST(DesktopSettings, ReadsAnimationsOffAsReduceMotionAndFollowsChanges) {
  if (!haveBus()) NIMBAR_SKIP_MISSING_TOOL("no session bus (run inside dbus-run-session)");
  FakeSettingsPortal portal(portalName("settings"));
  portal.setAnimations(false);
  ASSERT_TRUE(portal.start());

  LinuxDesktopSettings settings(portalName("settings"));
  int changes = 0;
  settings.watch([&] { ++changes; });
  ASSERT_TRUE(test::waitUntil([&] { return settings.reducesMotion().has_value(); }));
  EXPECT_EQ(settings.reducesMotion(), true);
  EXPECT_EQ(changes, 1) << "the first answer counts as a change";

  // Signals arrive in order: once the last one shows, the others were seen.
  portal.emitChange("org.gnome.desktop.interface", "gtk-theme", "Adwaita");
  portal.emitChange("org.gnome.desktop.a11y", "enable-animations", true);
  portal.emitChange("org.gnome.desktop.interface", "enable-animations", false);  // unchanged
  portal.emitChange("org.gnome.desktop.interface", "enable-animations", true);
  ASSERT_TRUE(test::waitUntil([&] { return settings.reducesMotion() == false; }));
  EXPECT_EQ(changes, 2);
}

TEST(DesktopSettings, NoPortalOrNoSettingKnowsNothing) {
  if (!haveBus()) NIMBAR_SKIP_MISSING_TOOL("no session bus (run inside dbus-run-session)");
  FakeSettingsPortal silent(portalName("silent"));  // answers "not found"
  ASSERT_TRUE(silent.start());
  for (const QString& name : {portalName("absent"), portalName("silent")}) {
    LinuxDesktopSettings settings(name);
    int changes = 0;
    settings.watch([&] { ++changes; });
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(settings.reducesMotion(), std::nullopt) << name.toStdString();
    EXPECT_EQ(changes, 0);
  }
}

}  // namespace
}  // namespace nimbar
