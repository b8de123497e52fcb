/*
 * Plays the desktop's shortcut portal over D-Bus from a connection and a thread of its own. After
 * start() claims the path and the name, calls reach handleMessage() on that thread, which sorts
 * them into session closing, the version property, createSession() and bindShortcuts(). Those two
 * record what was asked and then answer through respond(), which sends the reply and the Response
 * signal. The test reads the records and calls activate() from its own thread, so the lists and
 * the session count are shared under mutex_, while the turn-down switch is atomic.
 */
#include "stand_in_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QUuid>

namespace nimbar::test {
namespace {

const char* kService = "org.freedesktop.portal.Desktop";
const char* kPath = "/org/freedesktop/portal/desktop";
const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
const char* kRequest = "org.freedesktop.portal.Request";
const char* kSession = "org.freedesktop.portal.Session";

// One entry of the bound shortcuts the Response carries, a(sa{sv}).
struct BoundShortcut {
  QString name;
  QVariantMap properties;
};

// Writes one (sa{sv}) element. The fields must go out in this order, because the order of the
// writes is what gives the structure its D-Bus signature.
QDBusArgument& operator<<(QDBusArgument& out, const BoundShortcut& shortcut) {
  out.beginStructure();
  out << shortcut.name << shortcut.properties;
  out.endStructure();
  return out;
}

// Reads the fields in the order they were written. The argument is const, yet its read position
// advances, so endStructure() is needed before the next element of a list can be read.
const QDBusArgument& operator>>(const QDBusArgument& in, BoundShortcut& shortcut) {
  in.beginStructure();
  in >> shortcut.name >> shortcut.properties;
  in.endStructure();
  return in;
}

}  // namespace
}  // namespace nimbar::test

// The macro specialises a Qt template and has to stand at global scope, which is why the
// namespaces close above and open again below.
Q_DECLARE_METATYPE(nimbar::test::BoundShortcut)

namespace nimbar::test {
namespace {

// The portal's object for `token` of the caller: its unique name without
// the colon, dots made underscores.
QString objectPath(const QString& kind, const QString& caller, const QString& token) {
  // For kind "request", caller ":1.42" and token "t7" this gives
  // /org/freedesktop/portal/desktop/request/1_42/t7. A caller knows its own name and token, so it
  // can work out the path before the answer comes.
  return QStringLiteral("%1/%2/%3/%4").arg(kPath, kind, caller.mid(1).replace('.', '_'), token);
}

}  // namespace

StandInPortal::StandInPortal(const QString& address)
    : connectionName_("stand-in-portal-" + QUuid::createUuid().toString(QUuid::Id128)),
      bus_(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                             : QDBusConnection::connectToBus(address, connectionName_)) {
  // QtDBus can only carry the structure and its list inside a variant once both are registered, so
  // this comes before any message is handled.
  qDBusRegisterMetaType<BoundShortcut>();
  qDBusRegisterMetaType<QList<BoundShortcut>>();
  thread_.start();
  // Calls are delivered on the thread the object lives in. Moving it lets the test's thread block
  // on a portal answer while this one produces it.
  moveToThread(&thread_);
}

// The path and the name are given up and the connection dropped before the thread's loop is told
// to quit. The wait is needed because a QThread must not be destroyed while it runs.
StandInPortal::~StandInPortal() {
  bus_.unregisterObject(kPath, QDBusConnection::UnregisterTree);
  bus_.unregisterService(kService);
  QDBusConnection::disconnectFromBus(connectionName_);
  thread_.quit();
  thread_.wait();
}

bool StandInPortal::start() {
  // SubPath brings calls on the session objects below the path here as well, although none of them
  // is registered by itself. The object is in place before the name is taken, so whoever sees the
  // name appear finds something behind it.
  return bus_.isConnected() && bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath) &&
         bus_.registerService(kService);
}

// Returns a copy made under the lock, since the portal's thread may append while the test looks
// through the result.
std::vector<StandInPortal::Binding> StandInPortal::bindings() const {
  std::lock_guard lock(mutex_);
  return bindings_;
}

QStringList StandInPortal::closedSessions() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

int StandInPortal::sessionsCreated() const {
  std::lock_guard lock(mutex_);
  return created_;
}

// False when nothing has been bound or the signal could not be queued; true does not say that
// anybody received it. The name is sent as given, without a check against the bound shortcuts.
bool StandInPortal::activate(const QString& name) {
  QString session;
  {
    std::lock_guard lock(mutex_);
    if (bindings_.empty()) return false;
    // Bindings that were turned down are recorded too, so the last one may belong to a refused
    // request.
    session = bindings_.back().session;
  }
  auto signal = QDBusMessage::createSignal(kPath, kShortcuts, "Activated");
  // The argument types must match the declared signature o, s, t, a{sv}; the cast makes the
  // timestamp an unsigned 64-bit "t".
  signal << QVariant::fromValue(QDBusObjectPath(session)) << name
         << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
  return bus_.send(signal);
}

QString StandInPortal::introspect(const QString&) const {
  return R"xml(<interface name="org.freedesktop.portal.GlobalShortcuts">
<method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
<arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
<property name="version" type="u" access="read"/>
</interface>
)xml";
}

bool StandInPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  // Below the main path only a session's Close is answered, and the path it came on is recorded as
  // the closed session. Returning false leaves it to QtDBus to answer with an error.
  if (message.path() != kPath) {
    if (message.interface() != kSession || member != "Close") return false;
    {
      std::lock_guard lock(mutex_);
      closed_ << message.path();
    }
    connection.send(message.createReply());
    return true;
  }
  // The property's name is not looked at: a Get for any property of the shortcuts interface yields
  // the unsigned 1. GetAll is not handled.
  if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get" &&
      message.arguments().value(0).toString() == kShortcuts) {
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
    return true;
  }
  if (message.interface() != kShortcuts) return false;
  if (member == "CreateSession") createSession(message, connection);
  else if (member == "BindShortcuts") bindShortcuts(message, connection);
  else return false;
  return true;
}

// The session exists only as a path and a count. The count goes up before the answer is sent, so a
// test that has seen the answer also sees the session counted.
void StandInPortal::createSession(const QDBusMessage& message, const QDBusConnection& connection) {
  const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
  const QString session = objectPath("session", message.service(), options.value("session_handle_token").toString());
  {
    std::lock_guard lock(mutex_);
    ++created_;
  }
  // The handle travels as a string, not as an object path, inside the Response's results.
  respond(message, connection, options.value("handle_token").toString(), 0, {{"session_handle", session}});
}

// Records the request before answering it, whether it is granted or turned down. Argument 2 is not
// used.
void StandInPortal::bindShortcuts(const QDBusMessage& message, const QDBusConnection& connection) {
  const auto args = message.arguments();
  Binding binding{qdbus_cast<QDBusObjectPath>(args.value(0)).path(), {}};
  QList<BoundShortcut> asked;
  // QtDBus hands over an array of structures still packed, so it has to be unpacked through
  // operator>> above.
  args.value(1).value<QDBusArgument>() >> asked;
  QList<BoundShortcut> bound;
  for (const auto& shortcut : asked) {
    const QString trigger = shortcut.properties.value("preferred_trigger").toString();
    // A missing property turns into an empty string here, which is how a shortcut without a
    // preferred trigger is recorded.
    binding.shortcuts.push_back({shortcut.name, shortcut.properties.value("description").toString(), trigger});
    bound.push_back({shortcut.name, {{"description", shortcut.properties.value("description")},
                                     {"trigger_description", trigger}}});
  }
  {
    std::lock_guard lock(mutex_);
    bindings_.push_back(binding);
  }
  const QString token = qdbus_cast<QVariantMap>(args.value(3)).value("handle_token").toString();
  // Code 1 with empty results stands for the user's cancelling; code 0 carries the shortcuts, each
  // with its preferred trigger repeated as the trigger description.
  if (turnDown_) respond(message, connection, token, 1, {});
  else respond(message, connection, token, 0, {{"shortcuts", QVariant::fromValue(bound)}});
}

// Answers the call with its request object, then that object's Response.
void StandInPortal::respond(const QDBusMessage& call, const QDBusConnection& connection, const QString& token,
                            uint response, const QVariantMap& results) {
  const QString request = objectPath("request", call.service(), token);
  connection.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
  // Addressed to the caller alone and sent from the path the reply has just named, so the caller
  // can match it to its call. Using one connection for both keeps the reply ahead of the signal.
  auto signal = QDBusMessage::createTargetedSignal(call.service(), request, kRequest, "Response");
  signal << response << results;
  connection.send(signal);
}

}  // namespace nimbar::test
