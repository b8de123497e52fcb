/*
 * Follows the desktop's animation setting over D-Bus and keeps it as a reduce-motion answer. The
 * constructor subscribes to changes and sends one asynchronous read. The reply and later signals
 * go through the same conversion into take(), which stores the answer and calls the watcher only
 * when it differs.
 */
#include "platform/desktop_settings_linux.h"

#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace nimbar {

namespace {

const char* kSettings = "org.freedesktop.portal.Settings";
const char* kGroup = "org.gnome.desktop.interface";
const char* kKey = "enable-animations";

}  // namespace

std::unique_ptr<DesktopSettings> makeDesktopSettings() { return std::make_unique<LinuxDesktopSettings>(); }

std::optional<bool> nimbarReducesMotionFrom(const QVariant& enableAnimations) {
  QVariant value = enableAnimations;
  // Peels off however many variant layers the value has: a doubly wrapped false becomes false,
  // which gives true for reduced motion.
  while (value.metaType() == QMetaType::fromType<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  // toBool would also convert numbers and strings, so the type is checked first.
  if (value.metaType().id() != QMetaType::Bool) return std::nullopt;
  return !value.toBool();
}

LinuxDesktopSettings::LinuxDesktopSettings(const QString& service) : service_(service) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The slot's argument types are looked up by name.
  qRegisterMetaType<QDBusVariant>();
  // Subscribing before the read means that a change made in between is not missed.
  subscribed_ = bus.connect(service_, kPortalObjectPath, kSettings, "SettingChanged", this,
                            SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  auto read = QDBusMessage::createMethodCall(service_, kPortalObjectPath, kSettings, "Read");
  read << QString(kGroup) << QString(kKey);
  // As a child of this object the watcher goes away with it, so no reply reaches a destroyed
  // object.
  auto* call = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, &LinuxDesktopSettings::onRead);
}

LinuxDesktopSettings::~LinuxDesktopSettings() {
  if (subscribed_)
    QDBusConnection::sessionBus().disconnect(service_, kPortalObjectPath, kSettings, "SettingChanged", this,
                                             SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void LinuxDesktopSettings::watch(std::function<void()> changed) { changed_ = std::move(changed); }

void LinuxDesktopSettings::onRead(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  QDBusPendingReply<QDBusVariant> reply = *call;
  if (reply.isError()) return;  // no portal, or it does not know the key
  take(nimbarReducesMotionFrom(QVariant::fromValue(reply.value())));
}

void LinuxDesktopSettings::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The signal is sent for other settings too.
  if (group != kGroup || key != kKey) return;
  take(nimbarReducesMotionFrom(QVariant::fromValue(value)));
}

void LinuxDesktopSettings::take(std::optional<bool> reduces) {
  // None and false differ, so a first answer of false still notifies; a first value that converts
  // to none does not.
  if (reduces == reduces_) return;
  reduces_ = reduces;
  if (changed_) changed_();
}

}  // namespace nimbar
