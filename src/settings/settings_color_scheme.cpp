/*
 * Asks the desktop's settings portal over the session D-Bus whether dark or light is wanted, and
 * keeps the answer. The constructor subscribes to changes and sends one asynchronous read; both
 * paths go through nimbarColorSchemeDark to take, which stores the result and signals a
 * difference. Until one of them delivers a wish, the stored value stays empty.
 */
#include "settings/settings_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace nimbar {
namespace {

const char* kPath = "/org/freedesktop/portal/desktop";
const char* kSettings = "org.freedesktop.portal.Settings";
const char* kGroup = "org.freedesktop.appearance";
const char* kKey = "color-scheme";

}  // namespace

std::optional<bool> nimbarColorSchemeDark(const QVariant& value) {
  QVariant inner = value;
  while (inner.metaType() == QMetaType::fromType<QDBusVariant>()) inner = inner.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = inner.toUInt(&ok);
  // The type test matters because toUInt also accepts text: the string "1" converts, yet it is no
  // valid scheme.
  if (!ok || (inner.metaType().id() != QMetaType::UInt && inner.metaType().id() != QMetaType::Int)) return std::nullopt;
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

NimbarColorScheme& NimbarColorScheme::shared() {
  static auto* scheme = new NimbarColorScheme;  // lives as long as the process
  return *scheme;
}

NimbarColorScheme::NimbarColorScheme(const QString& service, QObject* parent) : QObject(parent), service_(service) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  qRegisterMetaType<QDBusVariant>();
  // Subscribing before the read leaves no gap in which a change could be missed.
  bus.connect(service_, kPath, kSettings, "SettingChanged", this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  // Read (not ReadOne) is what every portal version answers.
  auto read = QDBusMessage::createMethodCall(service_, kPath, kSettings, "Read");
  read << QString(kGroup) << QString(kKey);
  auto* call = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, &NimbarColorScheme::onRead);
}

void NimbarColorScheme::onRead(QDBusPendingCallWatcher* call) {
  // The watcher is still emitting finished here, so it is deleted later from the event loop.
  call->deleteLater();
  QDBusPendingReply<QDBusVariant> reply = *call;
  if (reply.isError()) return;  // no portal, or it does not know the key
  take(nimbarColorSchemeDark(QVariant::fromValue(reply.value())));
}

void NimbarColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != kGroup || key != kKey) return;
  take(nimbarColorSchemeDark(QVariant::fromValue(value)));
}

void NimbarColorScheme::take(std::optional<bool> dark) {
  if (dark == dark_) return;
  // Stored before the signal, so that a slot calling prefersDark sees the new wish.
  dark_ = dark;
  emit changed();
}

}  // namespace nimbar
