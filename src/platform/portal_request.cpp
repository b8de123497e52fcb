/*
 * Builds portal object paths and moves a receiver's Response subscription from one path to
 * another.
 */
#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QVariantMap>

namespace nimbar {

QString portalObjectPath(const char* kind, const QString& token) {
  // A unique name such as :1.42 becomes 1_42.
  const QString sender = QDBusConnection::sessionBus().baseService().mid(1).replace('.', '_');
  return QStringLiteral("%1/%2/%3/%4").arg(kPortalObjectPath, kind, sender, token);
}

void watchPortalResponse(QObject* receiver, const QString& service, QString& watched, const QString& path) {
  static const char* kRequest = "org.freedesktop.portal.Request";
  auto bus = QDBusConnection::sessionBus();
  if (!watched.isEmpty())
    bus.disconnect(service, watched, kRequest, "Response", receiver, SLOT(onResponse(uint, QVariantMap)));
  // Kept in the caller's string, so the next call knows which subscription to drop; an empty path
  // only unsubscribes.
  watched = path;
  if (!watched.isEmpty())
    bus.connect(service, watched, kRequest, "Response", receiver, SLOT(onResponse(uint, QVariantMap)));
}

}  // namespace nimbar
