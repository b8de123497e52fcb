/*
 * Stands in for the tray watcher on a bus connection opened under a name of its own. The
 * constructor starts a thread and hands the object to it, start() puts the object and then the
 * service name on the bus, and the calls arriving after that reach handleMessage(). That method
 * records items, answers property reads and announces new items. The item list is shared with the
 * test's thread, so a mutex guards it.
 */
#include "fake_watcher.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <unistd.h>

namespace nimbar::test {

namespace {
const char* kWatcher = "org.kde.StatusNotifierWatcher";
const char* kWatcherPath = "/StatusNotifierWatcher";
const char* kProperties = "org.freedesktop.DBus.Properties";
}  // namespace

FakeWatcher::FakeWatcher() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())) {
  thread_.start();
  // QtDBus delivers calls in the thread its object lives in, so replies come even while the test's
  // own thread is blocked waiting for one.
  moveToThread(&thread_);
}

FakeWatcher::~FakeWatcher() {
  bus_.unregisterObject(kWatcherPath);
  bus_.unregisterService(kWatcher);
  QDBusConnection::disconnectFromBus(connectionName());
  thread_.quit();
  thread_.wait();
}

// The object goes first: as soon as the name is owned a client may call the path. If the first
// step fails, the name is not requested.
bool FakeWatcher::start() { return bus_.registerVirtualObject(kWatcherPath, this) && bus_.registerService(kWatcher); }

QStringList FakeWatcher::registered() const {
  std::lock_guard lock(mutex_);
  return items_;
}

QString FakeWatcher::introspect(const QString&) const {
  return R"(<interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
</interface>
)";
}

bool FakeWatcher::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const auto args = message.arguments();
  if (message.interface() == kWatcher && message.member() == "RegisterStatusNotifierItem") {
    const QString item = args.value(0).toString();
    {
      // The item is stored before the reply goes out, so a caller that has its reply finds it in
      // registered().
      std::lock_guard lock(mutex_);
      items_ << item;
    }
    connection.send(message.createReply());
    connection.send(QDBusMessage::createSignal(kWatcherPath, kWatcher, "StatusNotifierItemRegistered") << item);
    return true;
  }
  if (message.interface() == kProperties && message.member() == "Get" && args.value(0).toString() == kWatcher) {
    const QVariant value = property(args.value(1).toString());
    if (!value.isValid()) return false;
    // Get returns a D-Bus variant, hence the wrapping.
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
  }
  if (message.interface() == kProperties && message.member() == "GetAll" && args.value(0).toString() == kWatcher) {
    QVariantMap all;
    for (const char* name : {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"})
      all.insert(name, property(name));
    connection.send(message.createReply(all));
    return true;
  }
  return false;
}

QString FakeWatcher::connectionName() { return QStringLiteral("nimbar-test-watcher-%1").arg(::getpid()); }

QVariant FakeWatcher::property(const QString& name) const {
  if (name == "IsStatusNotifierHostRegistered") return true;
  if (name == "ProtocolVersion") return 0;
  // registered() takes the mutex, which is not recursive, so callers must not hold it.
  if (name == "RegisteredStatusNotifierItems") return registered();
  return {};
}

}  // namespace nimbar::test
