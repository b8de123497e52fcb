/*
 * Chooses how a screenshot is taken and holds the helpers that the portal request also uses.
 * capture prefers the X11 grab, then the portal, then the unavailable result. The grab's result
 * and the unavailable one are delivered through onMain, while the portal path hands `done` to
 * PortalScreenshot, which reads the portal's file with nimbarReadThroughPrivateCopy and reports
 * with the same failure results.
 */
#include "platform/screen_capture_linux.h"

#include "core/fd/regular_file.h"
#include "core/fd/unique_fd.h"
#include "core/files.h"
#include "core/language.h"
#include "core/main_queue.h"
#include "core/xdg.h"
#include "platform/screen_capture_portal.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace nimbar {

namespace {

// This asks which platform plugin Qt uses, not whether an X server exists: a Wayland session with
// XWayland still goes to the portal when Qt runs on its Wayland plugin.
bool onX11() { return QGuiApplication::platformName() == "xcb"; }

}  // namespace

std::unique_ptr<ScreenCapture> makeScreenCapture() { return std::make_unique<LinuxScreenCapture>(); }

ScreenCaptureResult nimbarCaptureFailed() {
  return {std::nullopt, L("截图没有成功，再试一次吧。", "The screenshot didn't work. Please try again.")};
}

ScreenCaptureResult nimbarCaptureUnavailable() {
  return {std::nullopt, L("截屏需要 X11 或桌面门户的截图服务。",
                          "Screenshots need X11 or the desktop portal's screenshot service.")};
}

std::optional<QByteArray> nimbarGrabScreen(QScreen* screen) {
  if (!screen) return std::nullopt;
  // Window id 0 stands for the whole screen.
  const QPixmap pixmap = screen->grabWindow(0);
  if (pixmap.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return png;
}

std::filesystem::path nimbarPrivateTempFolder() {
  return xdgRuntimeDir().value_or(QDir::tempPath().toStdString());
}

std::optional<QByteArray> nimbarReadThroughPrivateCopy(const std::filesystem::path& source,
                                                      const std::filesystem::path& folder) {
  const auto bytes = readRegularFile(source, nimbarScreenshotFileLimit);
  if (!bytes || bytes->empty()) return std::nullopt;
  const auto copy = folder / ("zarn-nimbar-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".png");
  // O_EXCL makes the open fail when the name already exists, even as a symbolic link, so no
  // existing file is overwritten.
  UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::nullopt;
  const bool written = writeAll(fd.get(), *bytes);
  const bool closed = fd.close() == 0;  // a failed close is a failed write
  // The copy is read back only when both the write and the close succeeded. The unlink below runs
  // in either case, so a half-written copy does not stay behind.
  const auto back = written && closed ? readRegularFile(copy, nimbarScreenshotFileLimit) : std::nullopt;
  ::unlink(copy.c_str());
  if (!back || back->empty()) return std::nullopt;
  return QByteArray(back->data(), static_cast<qsizetype>(back->size()));
}

LinuxScreenCapture::LinuxScreenCapture(QString portalService) : portal_(std::move(portalService)) {}

bool LinuxScreenCapture::portalPresent() const {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  auto* daemon = bus.interface();
  if (daemon->isServiceRegistered(portal_)) return true;
  // A portal that is not running yet still counts when the bus can start it on demand. Both
  // questions to the bus daemon block until it answers.
  QDBusReply<QStringList> startable = daemon->call("ListActivatableNames");
  return startable.isValid() && startable.value().contains(portal_);
}

bool LinuxScreenCapture::available() const { return onX11() || portalPresent(); }

void LinuxScreenCapture::capture(QScreen* screen, std::function<void(ScreenCaptureResult)> done) {
  if (onX11()) {
    // With no screen at all primaryScreen is null too; nimbarGrabScreen then gives none and the
    // caller gets the failed result.
    auto png = nimbarGrabScreen(screen ? screen : QGuiApplication::primaryScreen());
    ScreenCaptureResult result = png ? ScreenCaptureResult{png, {}} : nimbarCaptureFailed();
    onMain([done = std::move(done), result = std::move(result)] { done(result); });
  } else if (portalPresent()) {
    PortalScreenshot::start(portal_, std::move(done));
  } else {
    onMain([done = std::move(done)] { done(nimbarCaptureUnavailable()); });
  }
}

}  // namespace nimbar
