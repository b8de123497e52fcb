/*
 * Drives LinuxScreenCapture against a desktop portal that the test plays itself on the session
 * bus. Each case starts a FakeScreenshotPortal with a fixed script under a fresh bus name, points
 * a capture at that name and waits for the result. The bytes or error text are then compared with
 * the expected ones. XDG_RUNTIME_DIR points at a temporary folder meanwhile, so that private
 * copies left behind can be counted.
 */
#include "core/language.h"
#include "platform/screen_capture_linux.h"
#include "hostile_inputs.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QUrl>

#include <cstdlib>
#include <unistd.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

const char* kPath = "/org/freedesktop/portal/desktop";

// What the fake portal does with a screenshot request.
struct PortalScript {
  bool hasScreenshot = true;  // else the call fails as on a portal without the service
  uint response = 0;          // 0 done, 1 cancelled
  fs::path file;              // handed back as the "uri" result
};

// A desktop portal on the test's session bus, on a connection of its own,
// that answers Screenshot through a request object as the real one does.
class FakeScreenshotPortal : public QDBusVirtualObject {
 public:
  // The name serves twice: as Qt's key for this connection and, in start(), as the service name on
  // the bus. With a connection of its own the portal is a separate peer on the bus, although it
  // shares the process with the capture.
  FakeScreenshotPortal(const QString& name, PortalScript script)
      : name_(name), script_(std::move(script)),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
  // disconnectFromBus only drops Qt's entry for the name; bus_ still holds the connection until
  // the member itself is destroyed.
  ~FakeScreenshotPortal() override {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(name_);
    QDBusConnection::disconnectFromBus(name_);
  }
  // The object comes before the name, so whoever sees the service on the bus also finds its
  // object. If the object can't be registered, the name isn't claimed.
  bool start() { return bus_.registerVirtualObject(kPath, this) && bus_.registerService(name_); }

  QString introspect(const QString&) const override { return {}; }
  // May run on the bus's own thread: reads only the fixed script and sends.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // False tells Qt that the call was not handled here; the error reply below counts as handled
    // and returns true.
    if (message.member() != "Screenshot") return false;
    if (!script_.hasScreenshot || message.interface() != "org.freedesktop.portal.Screenshot") {
      connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "no"));
      return true;
    }
    // Screenshot's arguments are the parent window and the options, so index 1 is the map. value()
    // gives an empty QVariant when the argument is missing.
    const auto options = qdbus_cast<QVariantMap>(message.arguments().value(1));
    // The path is built from the caller's unique name and its token: caller ":1.42" with token "t"
    // gives /org/freedesktop/portal/desktop/request/1_42/t. The caller can work it out beforehand
    // and listen there before it asks.
    const QString request = QStringLiteral("%1/request/%2/%3")
                                .arg(kPath, message.service().mid(1).replace('.', '_'),
                                     options.value("handle_token").toString());
    // The reply with the request's path goes out before the Response signal on the same
    // connection, so the caller receives them in that order.
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    auto response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(script_.file.string())).toString();
    // The uri is sent whatever the response code is. The cancelled case therefore names a good
    // picture too, and only the code 1 tells it from success.
    response << script_.response << QVariantMap{{"uri", uri}};
    connection.send(response);
    return true;
  }

 private:
  QString name_;
  const PortalScript script_;
  QDBusConnection bus_;
};

// The process id keeps test runs on one bus apart, and n the cases within a run: n = 2 in process
// 4321 gives test.nimbar.screenshot.c2.p4321. The letters c and p are needed because no part of a
// D-Bus service name may start with a digit.
QString portalName(int n) { return QStringLiteral("test.nimbar.screenshot.c%1.p%2").arg(n).arg(::getpid()); }

// Runs one capture and returns its only result.
ScreenCaptureResult captureOnce(LinuxScreenCapture& capture) {
  std::vector<ScreenCaptureResult> results;
  capture.capture(nullptr, [&](ScreenCaptureResult r) { results.push_back(std::move(r)); });
  EXPECT_TRUE(results.empty()) << "the answer comes from the event loop";
  EXPECT_TRUE(test::waitUntil([&] { return !results.empty(); }));
  // The condition never holds, so this is a plain wait that gives a wrong second callback time to
  // arrive before the count is checked.
  test::waitUntil([] { return false; }, 50);
  EXPECT_EQ(results.size(), 1u);
  // Without a result the caller gets a default one to check, since front() on an empty vector is
  // undefined.
  return results.empty() ? ScreenCaptureResult{} : results.front();
}

// rfind with position 0 matches only at the start of the name, and the comparison adds 1 or 0 to
// the count.
size_t leftovers(const fs::path& folder) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    n += entry.path().filename().string().rfind("zarn-nimbar-", 0) == 0;
  return n;
}

TEST(ScreenCapture, WithoutX11OrPortalSaysWhatIsNeeded) {
  // On xcb the screen could be grabbed in-process, and the missing portal would not matter.
  ASSERT_NE(QGuiApplication::platformName(), "xcb");
  LinuxScreenCapture capture(QStringLiteral("test.nimbar.no-portal"));
  EXPECT_FALSE(capture.available());
  const auto result = captureOnce(capture);
  EXPECT_FALSE(result.png.has_value());
  EXPECT_EQ(result.error, L("截屏需要 X11 或桌面门户的截图服务。",
                            "Screenshots need X11 or the desktop portal's screenshot service."));
}

TEST(ScreenCapture, PortalFileIsReadThroughAPrivateCopyThatIsRemoved) {
  if (!QDBusConnection::sessionBus().isConnected()) NIMBAR_SKIP_MISSING_TOOL("no session bus (run inside dbus-run-session)");
  test::TempHome home;
  const fs::path runtime = home / "runtime";
  fs::create_directories(runtime);
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate what getenv returned. After this savedRuntime serves only
  // to tell an unset variable from an empty one.
  const std::string keep = savedRuntime ? savedRuntime : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  test::writeText(home / "shot.png", "\x89PNG picture bytes");
  test::writeText(home / "empty.png", "");
  // The portal's file is another program's: a FIFO nobody writes, a device
  // or a file above the limit in its place is no screenshot.
  test::placeNotAFile(home / "pipe.png", test::NotAFile::fifo);
  test::placeNotAFile(home / "zero.png", test::NotAFile::deviceLink);
  test::writeText(home / "huge.png", "\x89PNG");
  // Grown to one byte over the limit. The file starts like the good picture, so its size has to be
  // the reason for refusing it.
  fs::resize_file(home / "huge.png", nimbarScreenshotFileLimit + 1);
  const std::string failed = L("截图没有成功，再试一次吧。", "The screenshot didn't work. Please try again.");
  const std::string unavailable = nimbarCaptureUnavailable().error;

  struct Case {
    const char* name;
    PortalScript script;
    std::optional<std::string> png;
    std::string error;
  };
  const Case cases[] = {
      {"taken", {true, 0, home / "shot.png"}, "\x89PNG picture bytes", ""},
      {"zero bytes", {true, 0, home / "empty.png"}, std::nullopt, failed},
      {"file gone", {true, 0, home / "missing.png"}, std::nullopt, failed},
      {"a FIFO", {true, 0, home / "pipe.png"}, std::nullopt, failed},
      {"a link to /dev/zero", {true, 0, home / "zero.png"}, std::nullopt, failed},
      {"a file above the limit", {true, 0, home / "huge.png"}, std::nullopt, failed},
      {"cancelled", {true, 1, home / "shot.png"}, std::nullopt, failed},
      {"no screenshot service", {false, 0, {}}, std::nullopt, unavailable},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Declared before the capture, so it is destroyed after it, and the portal is there for the
    // capture's whole life.
    FakeScreenshotPortal portal(portalName(++n), c.script);
    ASSERT_TRUE(portal.start()) << c.name;
    LinuxScreenCapture capture(portalName(n));
    // Holds for the case without a screenshot service too: the portal's name is on the bus, and
    // the lack shows only in the error of the capture itself.
    EXPECT_TRUE(capture.available()) << c.name;
    const auto result = captureOnce(capture);
    EXPECT_EQ(result.png ? std::optional(result.png->toStdString()) : std::nullopt, c.png) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(leftovers(runtime), 0u) << c.name;
  }
  EXPECT_TRUE(fs::exists(home / "shot.png")) << "the portal's own file is left where it put it";
  savedRuntime ? ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace nimbar

int main(int argc, char** argv) {
  // Must come before the QGuiApplication, which chooses its platform when constructed. A platform
  // already set in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
