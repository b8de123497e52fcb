#pragma once

#include "platform/screen_capture.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace nimbar {

// One non-interactive screenshot asked of the desktop portal
// (org.freedesktop.portal.Screenshot). The answer comes as the Response
// signal of a request object whose path is known before the call, so the
// signal is watched first. The object deletes itself after `done` ran.
class PortalScreenshot : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(ScreenCaptureResult)>;

  // Starts the request on the session bus; `done` runs once on this thread.
  static void start(const QString& service, Done done);

 private slots:
  void onCalled(QDBusPendingCallWatcher* call);
  void onResponse(uint response, const QVariantMap& results);

 private:
  PortalScreenshot(const QString& service, Done done);
  void watchRequest(const QString& path);
  void finish(ScreenCaptureResult result);

  QString service_;
  QString request_;
  Done done_;
};

}  // namespace nimbar
