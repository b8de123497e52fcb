// The status item against a tray host's watcher on the test's session bus.
// Qt shows a tray icon on Linux through the StatusNotifierItem protocol only
// from a desktop platform theme (the xcb platform has one, the offscreen
// platform none), so the tests run the application on a private Xvfb.
#include "panel/status_item.h"
#include "fake_watcher.h"
#include "private_bus.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QStringList>
#include <QtEndian>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace nimbar {
namespace {

const char* kWatcher = "org.kde.StatusNotifierWatcher";
const char* kProperties = "org.freedesktop.DBus.Properties";

bool onXcb() { return QGuiApplication::platformName() == "xcb"; }
bool sessionBus() { return QDBusConnection::sessionBus().isConnected(); }

bool onBus(const QString& service) { return QDBusConnection::sessionBus().interface()->isServiceRegistered(service); }

// Asks the item at `service` for one of its StatusNotifierItem properties,
// as a host does. The item answers from this thread: the call waits in the
// event loop.
QVariant itemProperty(const QString& service, const QString& name) {
  auto call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", kProperties, "Get");
  call << "org.kde.StatusNotifierItem" << name;
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
  if (!test::waitUntil([&] { return pending.isFinished(); }, 5000) || pending.isError()) return {};
  return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
}

// The largest picture of an a(iiay) icon list (ARGB32, big-endian).
QImage largestPixmap(const QDBusArgument& list) {
  QImage best;
  list.beginArray();
  while (!list.atEnd()) {
    int width = 0, height = 0;
    QByteArray bytes;
    list.beginStructure();
    list >> width >> height >> bytes;
    list.endStructure();
    if (width * height * 4 != bytes.size() || width <= best.width()) continue;
    best = QImage(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < width * height; ++i)
      reinterpret_cast<QRgb*>(best.bits())[i] = qFromBigEndian<quint32>(bytes.constData() + 4 * i);
  }
  list.endArray();
  return best;
}

int litPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

// The tool tip's title: the third field of (sa(iiay)ss).
QString toolTipTitle(const QVariant& value) {
  const auto arg = value.value<QDBusArgument>();
  QString iconName, title, text;
  arg.beginStructure();
  arg >> iconName;
  largestPixmap(arg);
  arg >> title >> text;
  arg.endStructure();
  return title;
}

// The log lines written while `run` ran.
std::vector<std::string> logged(const std::function<void()>& run) {
  ::testing::internal::CaptureStderr();
  run();
  std::istringstream in(::testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Zarn Nimbar", 0) == 0) lines.push_back(line);
  return lines;
}

// Qt settles once per process, at the first question, whether the desktop
// has a D-Bus tray (a watcher that comes later is never used), so the watcher
// is there before the first question and leaves within this test.
TEST(StatusItem, RegistersWithTheWatcherAndStopsWhenHiddenOrGone) {
  if (!onXcb() || !sessionBus()) NIMBAR_SKIP_MISSING_TOOL("needs Xvfb and a session bus (run inside dbus-run-session)");
  if (onBus(kWatcher)) GTEST_SKIP() << "the desktop's own tray host is on this bus";
  auto watcher = std::make_unique<test::FakeWatcher>();
  ASSERT_TRUE(watcher->start());
  auto item = makeNimbarStatusItem();
  EXPECT_TRUE(item->available());
  EXPECT_FALSE(item->shown());

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    item->show();
    EXPECT_TRUE(item->shown());
    ASSERT_TRUE(test::waitUntil([&] { return watcher->registered().size() == static_cast<qsizetype>(round); }));
    const QString service = watcher->registered().back();
    EXPECT_TRUE(onBus(service));
    EXPECT_EQ(itemProperty(service, "Status").toString(), "Active");
    EXPECT_EQ(toolTipTitle(itemProperty(service, "ToolTip")), "Zarn Nimbar");
    const QImage icon = largestPixmap(itemProperty(service, "IconPixmap").value<QDBusArgument>());
    EXPECT_EQ(icon.size(), QSize(22, 22));
    EXPECT_GT(litPixels(icon), 10) << "the agents' glyph, not an empty picture";
    EXPECT_EQ(item->geometry(), std::nullopt) << "a D-Bus tray does not say where the icon is";

    item->hide();
    EXPECT_FALSE(item->shown());
    EXPECT_TRUE(test::waitUntil([&] { return !onBus(service); })) << "the item leaves the bus, so the host drops it";
  }

  // The tray host goes away: no tray, and showing only says so, once.
  watcher.reset();
  ASSERT_TRUE(test::waitUntil([] { return !onBus(kWatcher); }));
  auto later = makeNimbarStatusItem();
  EXPECT_FALSE(later->available());
  const auto lines = logged([&] {
    later->show();
    later->show();
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Zarn Nimbar status item: the desktop has no tray; the panel stays at the top centre"}));
  EXPECT_FALSE(later->shown());
  EXPECT_EQ(later->geometry(), std::nullopt);
}

TEST(StatusItem, WithoutATrayNothingShows) {
  // No watcher and no X11 tray (a bare Xvfb), or no desktop at all.
  if (sessionBus() && onBus(kWatcher)) GTEST_SKIP() << "the desktop's own tray host is on this bus";
  auto item = makeNimbarStatusItem();
  EXPECT_FALSE(item->available());
  const auto lines = logged([&] { item->show(); });
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_FALSE(item->shown());
  item->hide();
  EXPECT_FALSE(item->shown());
}

}  // namespace
}  // namespace nimbar

// The application runs on a private Xvfb when there is one, else offscreen
// (where only the test without a tray runs), and on a session bus of its own:
// ctest runs the cases side by side, and one case's watcher must not be the
// tray the other finds.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<nimbar::test::XvfbServer> server;
  if (!GTEST_FLAG_GET(list_tests)) {
    server = std::make_unique<nimbar::test::XvfbServer>();
    if (!nimbar::test::usePrivateSessionBus()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  if (server && server->ok()) {
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  int code = 0;
  {
    QApplication app(argc, argv);
    code = RUN_ALL_TESTS();
  }
  return code;
}
