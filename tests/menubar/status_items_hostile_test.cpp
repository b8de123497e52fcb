// Status items answer from any program on the session bus: replies of the
// wrong D-Bus type or of outsized values, served by a second connection on
// a real private bus, are read without aborting and kept capped.
#include "platform/status_items.h"
#include "private_bus.h"
#include "temp_home.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

struct Word {
  QString text;
};
QDBusArgument& operator<<(QDBusArgument& arg, const Word& w) {
  arg.beginStructure();
  arg << w.text;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Word& w) {
  arg.beginStructure();
  arg >> w.text;
  arg.endStructure();
  return arg;
}

// The (saiss) tool tip of a broken item: a list of integers where the
// pictures belong.
struct OddToolTip {
  QString icon;
  QList<int> numbers;
  QString title, text;
};
QDBusArgument& operator<<(QDBusArgument& arg, const OddToolTip& t) {
  arg.beginStructure();
  arg << t.icon << t.numbers << t.title << t.text;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, OddToolTip& t) {
  arg.beginStructure();
  arg >> t.icon >> t.numbers >> t.title >> t.text;
  arg.endStructure();
  return arg;
}

}  // namespace

Q_DECLARE_METATYPE(Word)
Q_DECLARE_METATYPE(OddToolTip)

namespace nimbar {
namespace {

// One item at /StatusNotifierItem whose GetAll answers `properties` and
// whose dbusmenu GetLayout answers `layout`.
class HostileItem : public QDBusVirtualObject {
 public:
  QVariantMap properties;
  QVariantList layout;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "GetAll") return connection.send(message.createReply(QVariant::fromValue(properties)));
    if (message.member() == "GetLayout") return connection.send(message.createReply(layout));
    return connection.send(message.createReply());
  }
};

QVariant asVariant(const QVariant& inner) { return QVariant::fromValue(QDBusVariant(inner)); }

struct HostileStatusItems : ::testing::Test {
  test::PrivateBus bus;
  std::optional<QDBusConnection> reader, server;
  HostileItem item;
  std::unique_ptr<StatusItems> items;

  void SetUp() override {
    qDBusRegisterMetaType<Word>();
    qDBusRegisterMetaType<QList<Word>>();
    qDBusRegisterMetaType<OddToolTip>();
    qDBusRegisterMetaType<QList<QList<int>>>();
    ASSERT_FALSE(bus.address().isEmpty());
    reader.emplace(QDBusConnection::connectToBus(bus.address(), "hostile-reader"));
    server.emplace(QDBusConnection::connectToBus(bus.address(), "hostile-server"));
    ASSERT_TRUE(reader->isConnected() && server->isConnected());
    ASSERT_TRUE(server->registerVirtualObject("/StatusNotifierItem", &item, QDBusConnection::SubPath));
    items = makeStatusItems(*reader);
  }
  void TearDown() override {
    items.reset();
    server->unregisterObject("/StatusNotifierItem", QDBusConnection::UnregisterTree);
    reader.reset();
    server.reset();
    QDBusConnection::disconnectFromBus("hostile-reader");
    QDBusConnection::disconnectFromBus("hostile-server");
  }

  std::string entry() const { return server->baseService().toStdString() + "/StatusNotifierItem"; }

  std::optional<StatusItemProperties> read() {
    bool answered = false;
    std::optional<StatusItemProperties> got;
    items->properties(entry(), [&](std::optional<StatusItemProperties> p) {
      got = std::move(p);
      answered = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return answered; }));
    return got;
  }
};

TEST_F(HostileStatusItems, PicturesAndToolTipsOfTheWrongTypeAreIgnored) {
  const struct {
    const char* name;
    QVariant pixmap;
  } cases[] = {
      {"ai", asVariant(QVariant::fromValue(QList<int>{1, 2, 3}))},
      {"aai", asVariant(QVariant::fromValue(QList<QList<int>>{{1, 2}, {3}}))},
      {"av", asVariant(QVariantList{QVariant::fromValue(QDBusVariant(7))})},
      {"a(s)", asVariant(QVariant::fromValue(QList<Word>{{"x"}}))},
      {"s", asVariant(QString("not a picture"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    item.properties = {{"Title", asVariant(QString("Odd"))},
                       {"IconPixmap", c.pixmap},
                       {"AttentionIconPixmap", c.pixmap},
                       {"ToolTip", asVariant(QVariant::fromValue(OddToolTip{"", {1, 2}, "tip", "text"}))}};
    const auto p = read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "Odd");
    EXPECT_TRUE(p->pixmaps.empty());
    EXPECT_TRUE(p->attentionPixmaps.empty());
    EXPECT_TRUE(p->toolTipTitle.empty());
  }
}

TEST_F(HostileStatusItems, OutsizedTitlesAndMenusOfTheWrongTypeAreCappedOrRefused) {
  // A megabyte of title (a thousand times the cap) crosses the bus well
  // within the reader's call limit even on a loaded machine.
  item.properties = {{"Title", asVariant(QString(1 << 20, QChar('T')))},
                     {"Id", asVariant(42)},
                     {"Menu", asVariant(QString("/Menu"))}};
  const auto p = read();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, std::string(1024, 'T'));
  EXPECT_TRUE(p->id.empty()) << "a number is no id";

  // A layout whose children are texts, then one of the wrong shape.
  for (const QVariantList& layout :
       {QVariantList{1u, QVariant::fromValue(QList<Word>{{"not a node"}})}, QVariantList{1u, QString("flat")}}) {
    item.layout = layout;
    bool answered = false;
    std::optional<StatusMenuEntry> menu{StatusMenuEntry{}};
    items->menu(entry(), "/Menu", [&](std::optional<StatusMenuEntry> m) {
      menu = std::move(m);
      answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(menu);
  }
}

}  // namespace
}  // namespace nimbar
