#include "platform/screen_capture_portal.h"

#include "core/background.h"
#include "core/main_queue.h"
#include "platform/portal_request.h"
#include "platform/screen_capture_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace nimbar {

namespace {

const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// The portal may ask the user first; an answer that never comes ends as a
// failed screenshot instead of a panel left hidden.
constexpr int kAnswerTimeoutMs = 60000;

}  // namespace

PortalScreenshot::PortalScreenshot(const QString& service, Done done)
    : service_(service), done_(std::move(done)) {}

void PortalScreenshot::start(const QString& service, Done done) {
  auto bus = QDBusConnection::sessionBus();
  auto* request = new PortalScreenshot(service, std::move(done));
  const QString token = "nimbar" + QUuid::createUuid().toString(QUuid::Id128);
  request->watchRequest(portalObjectPath("request", token));

  auto call = QDBusMessage::createMethodCall(service, kPortalObjectPath, kScreenshot, "Screenshot");
  call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}};
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
  connect(watcher, &QDBusPendingCallWatcher::finished, request, &PortalScreenshot::onCalled);
  QTimer::singleShot(kAnswerTimeoutMs, request, [request] { request->finish(nimbarCaptureFailed()); });
}

void PortalScreenshot::watchRequest(const QString& path) { watchPortalResponse(this, service_, request_, path); }

void PortalScreenshot::onCalled(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  QDBusPendingReply<QDBusObjectPath> reply = *call;
  if (reply.isError()) {
    finish(nimbarCaptureUnavailable());  // no screenshot service behind the name
    return;
  }
  // Older portals choose the request path themselves.
  if (reply.value().path() != request_) watchRequest(reply.value().path());
}

void PortalScreenshot::onResponse(uint response, const QVariantMap& results) {
  const QUrl uri(results.value("uri").toString());
  if (response != 0 || !uri.isLocalFile()) {
    finish(nimbarCaptureFailed());
    return;
  }
  // The file is read off the main thread; an answer that comes after the
  // request timed out finds it gone.
  QPointer<PortalScreenshot> self(this);
  background::run([self, source = uri.toLocalFile().toStdString(), folder = nimbarPrivateTempFolder()] {
    auto png = nimbarReadThroughPrivateCopy(source, folder);
    onMain([self, png = std::move(png)] {
      if (self) self->finish(png ? ScreenCaptureResult{png, {}} : nimbarCaptureFailed());
    });
  });
}

void PortalScreenshot::finish(ScreenCaptureResult result) {
  if (!done_) return;
  watchRequest({});
  auto done = std::exchange(done_, nullptr);
  deleteLater();
  done(std::move(result));
}

}  // namespace nimbar
