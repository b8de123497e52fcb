#pragma once

#include <QString>

class QObject;

namespace nimbar {

// The desktop portal's object, where each of its interfaces lives.
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";

// The path the portal gives the object of one of our requests (`kind`
// "request") or sessions ("session"): the caller's unique bus name without
// its colon, dots made underscores, then the token we chose.
QString portalObjectPath(const char* kind, const QString& token);

// Moves the watch for a request's Response signal from `watched` to `path`
// (none when empty); `receiver` takes it in its onResponse(uint, QVariantMap)
// slot.
void watchPortalResponse(QObject* receiver, const QString& service, QString& watched, const QString& path);

}  // namespace nimbar
