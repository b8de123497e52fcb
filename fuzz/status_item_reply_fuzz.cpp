// Replies of status items, which any program on the session bus can serve:
// the input builds D-Bus values of any shape (the expected ones, wrong
// types, nesting through variants), a peer connection in this process
// sends them as a real reply, and the readers take the demarshalled
// message as the status-item layer does.
#include "fuzz_input.h"
#include "platform/status_items.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <mutex>

namespace {

// Marshalled as (iiay). Nothing ties the length of `argb` to width and height.
struct Pixmap {
  int width = 0, height = 0;
  QByteArray argb;
};
// Marshalled as (sa(iiay)ss).
struct ToolTip {
  QString icon;
  QList<Pixmap> pixmaps;
  QString title, text;
};
// Marshalled as (ia{sv}av): the children travel as variants, so a child can be any value and not
// only a Node.
struct Node {
  int id = 0;
  QVariantMap properties;
  QVariantList children;
};

// The order of the fields in each operator<< fixes the D-Bus signature, and the matching
// operator>> must read them in the same order. qDBusRegisterMetaType needs both operators.
QDBusArgument& operator<<(QDBusArgument& a, const Pixmap& p) {
  a.beginStructure();
  a << p.width << p.height << p.argb;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Pixmap& p) {
  a.beginStructure();
  a >> p.width >> p.height >> p.argb;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const ToolTip& t) {
  a.beginStructure();
  a << t.icon << t.pixmaps << t.title << t.text;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ToolTip& t) {
  a.beginStructure();
  a >> t.icon >> t.pixmaps >> t.title >> t.text;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Node& n) {
  a.beginStructure();
  a << n.id << n.properties << n.children;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Node& n) {
  a.beginStructure();
  a >> n.id >> n.properties >> n.children;
  a.endStructure();
  return a;
}

}  // namespace

// These declarations must stand at global scope, which is why the unnamed namespace is closed here
// and opened again below.
Q_DECLARE_METATYPE(Pixmap)
Q_DECLARE_METATYPE(ToolTip)
Q_DECLARE_METATYPE(Node)

namespace {

// Reads the fuzzer's bytes as a recipe of D-Bus values.
class Recipe {
 public:
  // Keeps only the pointer, so the input must outlive the recipe.
  Recipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Past the end of the input it yields 0, which makes counts zero and value() return the int 0,
  // so a short input still builds a complete answer.
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  QByteArray bytes() {
    const size_t n = std::min<size_t>(byte(), size_ - std::min(at_, size_));
    QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
    at_ += n;
    return out;
  }
  QString text() { return QString::fromUtf8(bytes()); }

  QString propertyName() {
    static const char* names[] = {"Id", "Title", "Status", "IconName", "IconPixmap", "AttentionIconName",
                                  "AttentionIconPixmap", "IconThemePath", "ToolTip", "Menu", "ItemIsMenu",
                                  "label", "type", "enabled", "visible", "toggle-type", "toggle-state"};
    // Below 200 the byte picks a known name, e.g. 40 % 17 = 6 gives "AttentionIconPixmap"; from
    // 200 up the name is read from the input.
    const uint8_t b = byte();
    return b < 200 ? names[b % std::size(names)] : text();
  }

  // The signed cast gives negative sizes as well: byte 0xFF becomes -1. The pixel bytes have a
  // length of their own, so they need not fit the size.
  Pixmap pixmap() { return {int8_t(byte()), int8_t(byte()), bytes()}; }
  QList<Pixmap> pixmaps() {
    QList<Pixmap> out;
    for (int n = byte() % 4; n > 0; --n) out.push_back(pixmap());
    return out;
  }
  QVariantMap map(int depth) {
    QVariantMap out;
    // At most four entries; a repeated name replaces the earlier value.
    for (int n = byte() % 5; n > 0; --n) out.insert(propertyName(), value(depth + 1));
    return out;
  }
  Node node(int depth) {
    Node n{int8_t(byte()), map(depth), {}};
    for (int k = byte() % 4; k > 0; --k) n.children.push_back(value(depth + 1));
    return n;
  }

  // One value, wrapped in a variant where D-Bus needs one.
  QVariant value(int depth) {
    // Stops the recursion: variants nested from depth 0 can be seven deep, at depths 0 to 6,
    // before an int ends them.
    if (depth > 6) return int(byte());
    switch (byte() % 14) {
      case 0: return int(int8_t(byte()));
      case 1: return uint(byte());
      case 2: return text();
      case 3: return bytes();
      case 4: return bool(byte() & 1);
      case 5: return double(int8_t(byte())) / 3;
      case 6: return QVariant::fromValue(QDBusVariant(value(depth + 1)));
      case 7: {
        QVariantList list;
        // Qt sends a QVariantList as an array of variants, so the elements may differ in type.
        for (int n = byte() % 4; n > 0; --n) list.push_back(value(depth + 1));
        return list;
      }
      case 8: return map(depth);
      case 9: return QVariant::fromValue(pixmaps());
      case 10: return QVariant::fromValue(ToolTip{text(), pixmaps(), text(), text()});
      case 11: return QVariant::fromValue(node(depth));
      case 12: return QStringList{text(), text()};
      default: return QVariant::fromValue(QList<int>{int8_t(byte()), int8_t(byte())});
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The peer that answers every call with the arguments set for this input.
class Item : public QDBusVirtualObject {
 public:
  std::mutex lock;
  QVariantList answer;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // ask() takes the same lock to set `answer`, so it cannot change while a reply is being built
    // from it.
    std::lock_guard guard(lock);
    return connection.send(message.createReply(answer));
  }
};

struct Peer {
  Item item;
  // The listening socket is created in the scratch folder and goes away with it.
  QDBusServer server{"unix:tmpdir=" + QString::fromStdString(nimbar::fuzz::scratchFolder().string())};
  std::optional<QDBusConnection> client;

  Peer() {
    // QtDBus can marshal these types only once they are registered, and the list types need a
    // registration of their own.
    qDBusRegisterMetaType<Pixmap>();
    qDBusRegisterMetaType<QList<Pixmap>>();
    qDBusRegisterMetaType<ToolTip>();
    qDBusRegisterMetaType<Node>();
    qDBusRegisterMetaType<QList<int>>();
    // Connected before the client connects below, so that the server's side of that connection
    // gets its object. registerVirtualObject is not const, hence the copy of the connection.
    QObject::connect(&server, &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
      QDBusConnection(connection).registerVirtualObject("/StatusNotifierItem", &item, QDBusConnection::SubPath);
    });
    client.emplace(QDBusConnection::connectToPeer(server.address(), "fuzz-status-items"));
  }

  // The reply to one call, as the status-item layer gets it.
  QDBusMessage ask(const QVariantList& answer) {
    {
      // The lock is released before the wait below; held any longer, it would keep handleMessage
      // from replying.
      std::lock_guard guard(item.lock);
      item.answer = answer;
    }
    // The service name is empty because a peer connection has no bus to name services on. Item
    // ignores the method, so layout-shaped answers come back through this call too.
    auto call = QDBusMessage::createMethodCall(QString(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll");
    QDBusPendingCall pending = client->asyncCall(call, 2000);
    // Events are processed while waiting so that the connection and the call can make progress in
    // this process. The call's own limit of 2 s comes before the loop's 3 s, so a missing reply
    // normally ends as a timeout error rather than by the loop giving up.
    QElapsedTimer waited;
    waited.start();
    while (!pending.isFinished() && waited.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pending.reply();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
  // `peer` is made after `app` and is therefore destroyed before it.
  static int argc = 1;
  static char name[] = "fuzz_status_item_reply";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static Peer peer;

  Recipe recipe(data, size);
  QVariantList answer;
  // The lowest bit of the first byte picks the shape: 1 builds a property map, 0 a pair of layout
  // arguments.
  if (recipe.byte() & 1) {
    // A GetAll answer: a map of properties, each in a variant.
    QVariantMap properties;
    // Up to seven properties, with names that may repeat.
    for (int n = recipe.byte() % 8; n > 0; --n)
      properties.insert(recipe.propertyName(), QVariant::fromValue(QDBusVariant(recipe.value(0))));
    answer.push_back(properties);
  } else {
    // A GetLayout answer, or anything else in its place.
    answer.push_back(recipe.byte() & 1 ? QVariant(uint(recipe.byte())) : recipe.value(0));
    // Each of the two arguments chooses separately between its expected type and any value, so one
    // can be wrong while the other is right.
    answer.push_back(recipe.byte() & 1 ? QVariant::fromValue(recipe.node(0)) : recipe.value(0));
  }
  // Both readers get the same reply, so each also meets the shape meant for the other.
  const QDBusMessage reply = peer.ask(answer);
  (void)nimbar::statusItemPropertiesFromReply(reply);
  (void)nimbar::statusMenuFromReply(reply);
  return 0;
}
