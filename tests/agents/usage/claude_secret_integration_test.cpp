#include "agents/usage/claude_secret.h"

#include "private_bus.h"
#include "temp_home.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <future>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// A Secret Service with one locked and one unlocked item for Claude Code.
class FakeSecrets : public QDBusVirtualObject {
 public:
  QStringList calls;
  bool unlockedItem = true;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls << message.member();
    QDBusMessage reply;
    if (message.member() == "SearchItems") {
      const auto attributes = qdbus_cast<QMap<QString, QString>>(message.arguments().at(0));
      QList<QDBusObjectPath> unlocked, locked{QDBusObjectPath("/org/freedesktop/secrets/collection/login/1")};
      if (unlockedItem && attributes.value("service") == "Claude Code-credentials")
        unlocked << QDBusObjectPath("/org/freedesktop/secrets/collection/login/2");
      reply = message.createReply({QVariant::fromValue(unlocked), QVariant::fromValue(locked)});
    } else if (message.member() == "OpenSession") {
      reply = message.createReply({QVariant::fromValue(QDBusVariant(QString())),
                                   QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/session/1"))});
    } else if (message.member() == "GetSecret") {
      if (message.path().endsWith("/1")) calls << "read-locked";
      QDBusArgument secret;
      secret.beginStructure();
      secret << QDBusObjectPath("/org/freedesktop/secrets/session/1") << QByteArray()
             << QByteArray(R"({"claudeAiOauth":{"accessToken":"from-store"}})") << QString("text/plain");
      secret.endStructure();
      reply = message.createReply(QVariant::fromValue(secret));
    } else {
      reply = message.createReply();
    }
    connection.send(reply);
    return true;
  }
};

// Runs the lookup on another thread while this one serves the bus.
std::optional<std::string> lookUp(const QDBusConnection& bus) {
  auto result = std::async(std::launch::async, [bus] { return agentClaudeSecretFrom(bus, 3000); });
  waitUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000);
  return result.get();
}

}  // namespace

TEST(ClaudeSecret, UnlockedItemUsedLockedOneSkipped) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "client");
  ASSERT_TRUE(client.isConnected());
  EXPECT_FALSE(lookUp(client));  // no service on the bus: none, at once

  QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "service");
  FakeSecrets secrets;
  ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/secrets", &secrets, QDBusConnection::SubPath));
  ASSERT_TRUE(service.registerService("org.freedesktop.secrets"));

  EXPECT_EQ(lookUp(client), R"({"claudeAiOauth":{"accessToken":"from-store"}})");
  EXPECT_TRUE(secrets.calls.contains("Close"));
  EXPECT_FALSE(secrets.calls.contains("read-locked"));
  EXPECT_FALSE(secrets.calls.contains("Unlock"));

  // Only a locked item: nothing, and never an Unlock (that would prompt).
  secrets.calls.clear();
  secrets.unlockedItem = false;
  EXPECT_FALSE(lookUp(client));
  EXPECT_EQ(secrets.calls, QStringList{"SearchItems"});
  QDBusConnection::disconnectFromBus("client");
  QDBusConnection::disconnectFromBus("service");
}
