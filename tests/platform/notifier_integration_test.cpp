// The notifier against a fake notification server on a private session bus.
#include "platform/notifier_linux.h"
#include "private_bus.h"
#include "temp_home.h"
#include "required_tools.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Signals also use this name as their interface.
const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";

// Runs the event loop for about `ms`.
void spin(int ms) {
  QEventLoop loop;
  // The timer is set before exec() blocks; replies and signals from the bus are delivered while
  // the loop runs.
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A notification server on its own bus connection: records Notify calls and
// answers with ids 1, 2, ...; `silent` never answers anything.
class FakeServer : public QDBusVirtualObject {
 public:
  // The server has a named connection of its own, apart from the notifier's. The object is
  // registered before the service name, so whoever sees the name also finds the object. A failure
  // in any step leaves ok() false, which each case asserts before it posts.
  FakeServer(QStringList capabilities, bool silent)
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications")),
        capabilities_(std::move(capabilities)),
        silent_(silent) {
    ok_ = bus_.isConnected() && bus_.registerVirtualObject(kPath, this) && bus_.registerService(kService);
  }
  // The connection has to be dropped by name: connectToBus returns an existing connection of the
  // same name, so the next case's server would otherwise get this one back.
  ~FakeServer() override {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus("fake-notifications");
  }
  bool ok() const { return ok_; }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Recorded before the silent check, so a case can tell that a call arrived even though it is
    // never answered.
    calls.push_back(message);
    if (silent_) {
      // Marking the reply as delayed keeps Qt from answering by itself; the caller is left to run
      // into its own time-out.
      message.setDelayedReply(true);
      return true;
    }
    if (message.member() == "GetCapabilities") connection.send(message.createReply(QVariant(capabilities_)));
    // The id has to travel as an unsigned integer, as the notification protocol defines it.
    // Incrementing first makes the first id 1.
    if (message.member() == "Notify") connection.send(message.createReply(QVariant(uint(++lastId))));
    return true;
  }
  void emitSignal(const QString& name, const QVariantList& args) {
    auto signal = QDBusMessage::createSignal(kPath, kService, name);
    signal.setArguments(args);
    bus_.send(signal);
  }
  // Leaves out the capability queries, so an index here is the position among the Notify calls
  // alone, in order of arrival.
  std::vector<QDBusMessage> notifies() const {
    std::vector<QDBusMessage> out;
    for (const auto& m : calls)
      if (m.member() == "Notify") out.push_back(m);
    return out;
  }

  std::vector<QDBusMessage> calls;
  uint lastId = 0;

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  bool silent_;
  bool ok_ = false;
};

// Each case registers the notification service's name.
bool sessionBus() { return test::usePrivateSessionBus() && QDBusConnection::sessionBus().isConnected(); }

TEST(Notifier, NotifyArgumentsCutsAndHints) {
  if (!sessionBus()) NIMBAR_SKIP_MISSING_TOOL("no private session bus (dbus-daemon)");
  FakeServer server({"body", "body-markup", "actions"}, false);
  ASSERT_TRUE(server.ok());
  LinuxNimbarNotifier notifier;
  // The title has 402 characters and is cut to 400, which keeps both é and drops the two Chinese
  // characters. Each é takes two bytes, so a cut at 400 bytes would keep only one of them.
  const std::string title = std::string(398, 't') + "éé汉字";
  notifier.post(title, "a < b && c > d", "s1", true);
  notifier.post("Quiet", std::string(450, 'b'), "", false);
  ASSERT_TRUE(test::waitUntil([&] { return server.notifies().size() == 2; }));
  // Of the eight Notify arguments, 3 is the title, 4 the body, 5 the list of actions and 6 the
  // hints.
  const auto first = server.notifies()[0].arguments();
  ASSERT_EQ(first.size(), 8);
  EXPECT_EQ(first[0].toString(), "Zarn Nimbar");
  EXPECT_EQ(first[3].toString(), QString::fromStdString(std::string(398, 't') + "éé"));
  // The body is escaped because this server lists body-markup; PlainBodyWithoutMarkup covers the
  // opposite case.
  EXPECT_EQ(first[4].toString(), "a &lt; b &amp;&amp; c &gt; d");
  EXPECT_EQ(first[5].toStringList().value(0), "default");
  const auto hints = qdbus_cast<QVariantMap>(first[6]);
  EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant");
  EXPECT_FALSE(hints.contains("suppress-sound"));
  const auto second = server.notifies()[1].arguments();
  EXPECT_EQ(second[4].toString(), QString(400, 'b'));
  const auto quiet = qdbus_cast<QVariantMap>(second[6]);
  EXPECT_TRUE(quiet.value("suppress-sound").toBool());
  EXPECT_FALSE(quiet.contains("sound-name"));
  // open() maps the server's ids to sessions and can only be filled once the reply with the id has
  // come back, hence the wait.
  ASSERT_TRUE(test::waitUntil([&] { return notifier.open().size() == 1; }));
  EXPECT_EQ(notifier.open().at(1), "s1");  // only the notice with a session is kept
}

TEST(Notifier, PlainBodyWithoutMarkup) {
  if (!sessionBus()) NIMBAR_SKIP_MISSING_TOOL("no private session bus (dbus-daemon)");
  FakeServer server({"body", "actions"}, false);
  ASSERT_TRUE(server.ok());
  LinuxNimbarNotifier notifier;
  notifier.post("T", "a < b & c", "s", true);
  ASSERT_TRUE(test::waitUntil([&] { return server.notifies().size() == 1; }));
  EXPECT_EQ(server.notifies()[0].arguments()[4].toString(), "a < b & c");
}

TEST(Notifier, ClickOpensTheSessionUntilClosed) {
  if (!sessionBus()) NIMBAR_SKIP_MISSING_TOOL("no private session bus (dbus-daemon)");
  FakeServer server({"actions"}, false);
  ASSERT_TRUE(server.ok());
  LinuxNimbarNotifier notifier;
  std::vector<nlohmann::json> clicks;
  notifier.setClickHandler([&](const nlohmann::json& info) { clicks.push_back(info); });
  notifier.post("T", "b", "s1", false);
  notifier.post("T", "b", "s2", false);
  // Both ids must be known before a signal can be matched: 1 belongs to s1 and 2 to s2.
  ASSERT_TRUE(test::waitUntil([&] { return notifier.open().size() == 2; }));
  // Signals from one connection arrive in order, so the two to be ignored, another action and an
  // unknown id, are handled before the valid click is.
  server.emitSignal("ActionInvoked", {uint(2), QString("other")});
  server.emitSignal("ActionInvoked", {uint(9), QString("default")});
  server.emitSignal("ActionInvoked", {uint(2), QString("default")});
  ASSERT_TRUE(test::waitUntil([&] { return clicks.size() == 1; }));
  EXPECT_EQ(clicks[0], (nlohmann::json{{"agentSession", "s2"}}));
  server.emitSignal("NotificationClosed", {uint(1), uint(2)});
  // The closing has to be processed before the next clicks are sent.
  ASSERT_TRUE(test::waitUntil([&] { return notifier.open().size() == 1; }));
  server.emitSignal("ActionInvoked", {uint(1), QString("default")});
  // Session s2 can be clicked a second time, so a click does not forget the notice. Had the click
  // on the closed id 1 counted, clicks[1] would be s1.
  server.emitSignal("ActionInvoked", {uint(2), QString("default")});
  ASSERT_TRUE(test::waitUntil([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks[1], (nlohmann::json{{"agentSession", "s2"}}));
}

TEST(Notifier, NoServerOneLineNoWait) {
  if (!sessionBus()) NIMBAR_SKIP_MISSING_TOOL("no private session bus (dbus-daemon)");
  // The case means nothing if a server is present, so the name must be free.
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
  LinuxNimbarNotifier notifier;
  testing::internal::CaptureStderr();
  notifier.post("T", "b", "s", true);
  const std::string before = testing::internal::GetCapturedStderr();
  EXPECT_EQ(before, "");  // the call went out and returned
  testing::internal::CaptureStderr();
  // The first failure is reported during this wait. The second post fails as well but must add no
  // further line, so the log holds exactly one newline.
  spin(500);
  notifier.post("T", "b", "s", true);
  spin(500);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // rfind with position 0 matches only at the start, so this asks whether the log begins with the
  // text.
  EXPECT_EQ(log.rfind("Zarn Nimbar notifications unavailable (", 0), 0u) << log;
}

TEST(Notifier, SilentServerDoesNotHoldTheMainThread) {
  if (!sessionBus()) NIMBAR_SKIP_MISSING_TOOL("no private session bus (dbus-daemon)");
  FakeServer server({}, true);
  ASSERT_TRUE(server.ok());
  LinuxNimbarNotifier notifier;
  testing::internal::CaptureStderr();
  notifier.post("T", "b", "s", true);
  // The main loop runs while the server sits on the call.
  bool ticked = false;
  QTimer::singleShot(0, [&] { ticked = true; });
  // The timer can only fire if post() returned and the loop runs. The wait ends at 1.5 s, before
  // the notifier's 2 s limit, so nothing may have been logged yet. Any recorded call will do,
  // since the notifier need not have got as far as Notify.
  ASSERT_TRUE(test::waitUntil([&] { return ticked && !server.calls.empty(); }, 1500));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  testing::internal::CaptureStderr();
  spin(2600);  // the 2 s limit passes
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("Zarn Nimbar notifications unavailable (", 0), 0u) << log;
  // Without a reply there is no id, so no notice is kept.
  EXPECT_TRUE(notifier.open().empty());
}

}  // namespace
}  // namespace nimbar
