#include "platform/power_assertions_linux.h"

#include "core/log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>

namespace nimbar {

namespace {

const char* kLogin = "org.freedesktop.login1";
const char* kLoginPath = "/org/freedesktop/login1";
const char* kManager = "org.freedesktop.login1.Manager";
const char* kUPower = "org.freedesktop.UPower";
const char* kUPowerPath = "/org/freedesktop/UPower";
const char* kProperties = "org.freedesktop.DBus.Properties";
const char* kWho = "Zarn Nimbar";
constexpr int kCallTimeoutMs = 1000;
constexpr auto kRest = std::chrono::seconds(15);
// The session manager's flag for "automatic suspend".
constexpr uint32_t kGnomeSuspendFlag = 4;

bool silent(const QDBusError& error) {
  return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
         error.type() == QDBusError::TimedOut;
}

}  // namespace

std::unique_ptr<PowerAssertions> makePowerAssertions() { return std::make_unique<LinuxPowerAssertions>(); }

LinuxPowerAssertions::LinuxPowerAssertions(QDBusConnection system, QDBusConnection session)
    : system_(std::move(system)), session_(std::move(session)) {}

LinuxPowerAssertions::~LinuxPowerAssertions() {
  unwatch();
  while (!holds_.empty()) release(holds_.begin()->first);
}

// One blocking call of at most 1 s. A service that stays silent rests for
// 15 s: calls to it fail at once meanwhile.
std::optional<QDBusMessage> LinuxPowerAssertions::call(QDBusConnection& bus, const QDBusMessage& message) {
  if (!bus.isConnected()) return std::nullopt;
  const QString key = bus.name() + "|" + message.service();
  const auto now = std::chrono::steady_clock::now();
  if (auto it = restingUntil_.find(key); it != restingUntil_.end() && now < it->second) return std::nullopt;
  QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return reply;
  const QDBusError error(reply);
  if (silent(error)) {
    restingUntil_[key] = now + kRest;
    logLine("keep-awake: " + message.service().toStdString() + " did not answer; resting it for 15 s");
  }
  return std::nullopt;
}

std::optional<QDBusUnixFileDescriptor> LinuxPowerAssertions::logindInhibit(const QString& what, const QString& why) {
  auto msg = QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, "Inhibit");
  msg << what << QString(kWho) << why << QString("block");
  auto reply = call(system_, msg);
  if (!reply || reply->arguments().isEmpty()) return std::nullopt;
  auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply->arguments().front());
  if (!fd.isValid()) return std::nullopt;
  return fd;
}

std::optional<LinuxPowerAssertions::Cookie> LinuxPowerAssertions::cookieInhibit(
    const QString& service, const QString& path, const QString& interface, const QVariantList& args,
    const QString& releaseMethod) {
  auto msg = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
  msg.setArguments(args);
  auto reply = call(session_, msg);
  if (!reply || reply->arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  const uint32_t value = reply->arguments().front().toUInt(&ok);
  if (!ok) return std::nullopt;
  return Cookie{service, path, interface, releaseMethod, value};
}

// KDE and Xfce offer the freedesktop power-management inhibit; GNOME its
// session manager's, with the suspend flag.
std::optional<LinuxPowerAssertions::Cookie> LinuxPowerAssertions::desktopSuspendInhibit() {
  const QString why = "Zarn Nimbar: keeping the computer awake";
  if (auto c = cookieInhibit("org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibition",
                             "org.freedesktop.PowerManagement.Inhibition", {QString(kWho), why}, "UnInhibit"))
    return c;
  return cookieInhibit("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                       {QString(kWho), 0u, why, kGnomeSuspendFlag}, "Uninhibit");
}

uint32_t LinuxPowerAssertions::take(Hold hold) {
  Held held;
  switch (hold) {
    case Hold::System: {
      auto fd = logindInhibit("idle", "Zarn Nimbar: keeping the computer awake");
      if (!fd) return 0;
      held.fds.push_back(*fd);
      if (auto c = desktopSuspendInhibit()) held.cookies.push_back(*c);
      break;
    }
    case Hold::Display: {
      auto c = cookieInhibit("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                             "org.freedesktop.ScreenSaver", {QString(kWho), QString("Zarn Nimbar: keeping the display on")},
                             "UnInhibit");
      if (!c) return 0;
      held.cookies.push_back(*c);
      break;
    }
    case Hold::Lid: {
      auto fd = logindInhibit("handle-lid-switch", "Zarn Nimbar: keeping the computer running with the lid closed");
      if (!fd) return 0;
      held.fds.push_back(*fd);
      break;
    }
  }
  const uint32_t handle = next_++;
  holds_[handle] = std::move(held);
  return handle;
}

void LinuxPowerAssertions::giveBack(const Cookie& cookie) {
  auto msg = QDBusMessage::createMethodCall(cookie.service, cookie.path, cookie.interface, cookie.method);
  msg << cookie.value;
  call(session_, msg);
}

void LinuxPowerAssertions::release(uint32_t handle) {
  auto it = holds_.find(handle);
  if (it == holds_.end()) return;
  Held held = std::move(it->second);
  holds_.erase(it);
  held.fds.clear();  // logind drops an inhibitor when its last descriptor closes
  for (const auto& c : held.cookies) giveBack(c);
}

void LinuxPowerAssertions::watchChanges(std::function<void()> changed) {
  changed_ = std::move(changed);
  if (!changed_) return unwatch();
  if (watching_) return;
  watching_ = true;
  if (system_.isConnected()) {
    system_.connect(kLogin, kLoginPath, kManager, "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
    system_.connect(kUPower, kUPowerPath, kProperties, "PropertiesChanged", this,
                    SLOT(onUPowerChanged(QString, QVariantMap, QStringList)));
  }
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::screenAdded, this, &LinuxPowerAssertions::onScreensChanged);
    connect(app, &QGuiApplication::screenRemoved, this, &LinuxPowerAssertions::onScreensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &LinuxPowerAssertions::onScreensChanged);
  }
}

void LinuxPowerAssertions::unwatch() {
  if (!watching_) return;
  watching_ = false;
  if (system_.isConnected()) {
    system_.disconnect(kLogin, kLoginPath, kManager, "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
    system_.disconnect(kUPower, kUPowerPath, kProperties, "PropertiesChanged", this,
                       SLOT(onUPowerChanged(QString, QVariantMap, QStringList)));
  }
  if (auto* app = QCoreApplication::instance()) disconnect(app, nullptr, this, nullptr);
}

void LinuxPowerAssertions::onPrepareForSleep(bool sleeping) {
  if (!sleeping && changed_) changed_();
}

void LinuxPowerAssertions::onUPowerChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated) {
  if ((changed.contains("OnBattery") || invalidated.contains("OnBattery")) && changed_) changed_();
}

void LinuxPowerAssertions::onScreensChanged() {
  if (changed_) changed_();
}

}  // namespace nimbar
