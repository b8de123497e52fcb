/*
 * Keeps one portal session in step with the shortcuts the application wants. Registering or
 * releasing a shortcut edits wanted_ and queues sync, which compares it with asked_ and, on a
 * difference, closes the session and starts a new one through CreateSession and then
 * BindShortcuts. Both answers come in through onResponse, where step_ tells which question was
 * open. Just one question is open at a time, and changes made meanwhile are picked up from wanted_
 * when the answer arrives. Activated signals are matched against the current session before they
 * reach the handler.
 */
#include "platform/hot_keys_portal.h"

#include "platform/portal_request.h"

#include "core/hotkey.h"
#include "core/log.h"
#include "platform/hot_keys_linux.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <X11/Xlib.h>

namespace nimbar {

namespace {

const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
const char* kSession = "org.freedesktop.portal.Session";
const QString kNamePrefix = QStringLiteral("hot-key-");
// An activatable portal starts on the first question; it gets this long.
constexpr int kAskTimeoutMs = 5000;

// One entry of a shortcut list, a(sa{sv}) on the bus.
struct PortalShortcut {
  QString name;
  QVariantMap properties;
};

// Name goes before properties, as in (sa{sv}); the reader below takes them in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
  out.beginStructure();
  out << shortcut.name << shortcut.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
  in.beginStructure();
  in >> shortcut.name >> shortcut.properties;
  in.endStructure();
  return in;
}

}  // namespace

}  // namespace nimbar

Q_DECLARE_METATYPE(nimbar::PortalShortcut)

namespace nimbar {

namespace {

void registerShortcutTypes() {
  // The static initializer runs once per process, however many PortalHotKeys are made. QtDBus
  // cannot marshal a shortcut list before its types are registered.
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    return true;
  }();
  (void)registered;
}

// Id128 gives plain hex digits without braces or dashes, which D-Bus does not allow in an object
// path element.
QString newToken() { return "nimbar" + QUuid::createUuid().toString(QUuid::Id128); }

// The session handle of CreateSession's results: a string by the portal's
// own documentation, an object path in some portals.
QString sessionHandle(const QVariantMap& results) {
  // A missing handle ends as an empty string, which sessionCreated treats as a failure.
  const QVariant handle = results.value("session_handle");
  if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return handle.value<QDBusObjectPath>().path();
  return handle.toString();
}

// The ids among the shortcuts BindShortcuts reports bound; none when the
// results name no list (the portal then bound what it was given).
std::optional<std::vector<uint32_t>> boundIds(const QVariantMap& results) {
  if (!results.contains("shortcuts")) return std::nullopt;
  QList<PortalShortcut> shortcuts;
  results.value("shortcuts").value<QDBusArgument>() >> shortcuts;
  std::vector<uint32_t> ids;
  for (const auto& shortcut : shortcuts) {
    bool number = false;
    // "hot-key-7" gives 7 with number set; "hot-key-" or "hot-key-x" leaves number false and is
    // skipped, so it is not mistaken for id 0.
    const uint id = shortcut.name.startsWith(kNamePrefix) ? shortcut.name.mid(kNamePrefix.size()).toUInt(&number) : 0;
    if (number) ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::string nimbarPortalTrigger(uint32_t keyCode, uint32_t modifiers) {
  const auto sym = nimbarKeysymForKeyCode(keyCode);
  // The name lies in Xlib's static storage and must not be freed; a keysym without a name gives
  // null.
  const char* name = sym ? XKeysymToString(static_cast<KeySym>(*sym)) : nullptr;
  if (!name) return {};
  std::string trigger;
  if (modifiers & hotKeyCommand) trigger += "CTRL+";
  if (modifiers & hotKeyOption) trigger += "ALT+";
  if (modifiers & hotKeyShift) trigger += "SHIFT+";
  if (modifiers & hotKeyControl) trigger += "LOGO+";
  return trigger + name;
}

PortalHotKeys::PortalHotKeys(std::unique_ptr<HotKeys> passing, QString service)
    : passing_(std::move(passing)), service_(std::move(service)) {
  registerShortcutTypes();
  // One subscription serves the object's whole life and is not tied to a session, so onActivated
  // compares the session itself.
  QDBusConnection::sessionBus().connect(service_, kPortalObjectPath, kShortcuts, "Activated", this,
                                        SLOT(onActivated(QDBusMessage)));
}

PortalHotKeys::~PortalHotKeys() {
  closeSession();
  watchPortalResponse(this, service_, request_, {});
}

// The first call blocks, for up to kAskTimeoutMs. Its answer is kept, a no as well as a yes.
bool PortalHotKeys::available() const {
  if (!available_) {
    auto bus = QDBusConnection::sessionBus();
    auto get = QDBusMessage::createMethodCall(service_, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(kShortcuts) << QStringLiteral("version");
    // Without a bus the empty message makes an invalid reply, which counts as no portal. The
    // version number itself is not looked at, only that there is one.
    const QDBusReply<QDBusVariant> version = bus.isConnected() ? bus.call(get, QDBus::Block, kAskTimeoutMs)
                                                                : QDBusMessage();
    available_ = version.isValid();
    if (!*available_)
      logOnce(logPlatform(), "no-shortcuts-portal",
              "global shortcuts: the desktop portal offers no GlobalShortcuts on this Wayland session");
  }
  return *available_;
}

void PortalHotKeys::setHandler(std::function<void(uint32_t id)> pressed) {
  // Portal shortcuts and passing keys report to the same handler, hence the copy here and the move
  // below.
  pressed_ = pressed;
  passing_->setHandler(std::move(pressed));
}

void PortalHotKeys::setRefusedHandler(std::function<void(uint32_t id)> refused) { refused_ = std::move(refused); }

bool PortalHotKeys::registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
  return passing_->registerKey(id, keyCode, modifiers);
}

void PortalHotKeys::unregisterKey(uint32_t id) {
  // An id found in wanted_ is a portal shortcut; the passing keys hear of the release only when it
  // is not there.
  if (wanted_.erase(id)) scheduleSync();
  else passing_->unregisterKey(id);
}

bool PortalHotKeys::registered(uint32_t id) const { return wanted_.count(id) || passing_->registered(id); }

bool PortalHotKeys::registerShortcut(uint32_t id, uint32_t keyCode, uint32_t modifiers,
                                     const std::string& description) {
  if (!available()) return false;
  // Returning true means the request is queued, not bound: a later refusal comes through refused_.
  // The description is part of the comparison in sync, so changing it alone also binds anew.
  wanted_[id] = {keyCode, modifiers, description};
  scheduleSync();
  return true;
}

void PortalHotKeys::scheduleSync() {
  // Several changes in one turn share one sync. With this object as the context, Qt drops the
  // queued call if the object is destroyed first.
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

// Brings the portal in line with what is wanted: nothing while a question
// is open (its answer syncs again) or when nothing changed since the last.
void PortalHotKeys::sync() {
  syncQueued_ = false;
  if (step_ != Step::idle || wanted_ == asked_) return;
  closeSession();
  // Recorded before the answer is known. A refused set therefore equals wanted_ at the next sync
  // and is not asked again until something changes, which would otherwise loop.
  asked_ = wanted_;
  if (asked_.empty()) return;
  const QString token = newToken();
  step_ = Step::creating;
  ask("CreateSession", {QVariantMap{{"handle_token", token}, {"session_handle_token", newToken()}}}, token);
}

void PortalHotKeys::closeSession() {
  if (session_.isEmpty()) return;
  QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(service_, session_, kSession, "Close"));
  // Once cleared, an Activated signal still under way from the old session no longer matches and
  // is ignored.
  session_.clear();
}

// Calls `method` of the portal; its answer comes as the Response signal of
// the request object named by `token`, watched before the call goes out.
void PortalHotKeys::ask(const char* method, const QList<QVariant>& arguments, const QString& token) {
  auto bus = QDBusConnection::sessionBus();
  watchRequest(portalObjectPath("request", token));
  auto call = QDBusMessage::createMethodCall(service_, kPortalObjectPath, kShortcuts, method);
  call.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAskTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *done;
    // The direct reply only names the request object. After a failed call no Response can be
    // counted on, so a nonzero one is handed in here; without it step_ would stay busy and sync
    // would do nothing from then on.
    if (reply.isError()) {
      logLine(logPlatform(), "global shortcuts: the portal refused: " +
                                 reply.error().message().toStdString());
      onResponse(2, {});
    } else if (reply.value().path() != request_) {
      watchRequest(reply.value().path());  // older portals choose the path themselves
    }
  });
}

void PortalHotKeys::watchRequest(const QString& path) { watchPortalResponse(this, service_, request_, path); }

void PortalHotKeys::onResponse(uint response, const QVariantMap& results) {
  watchRequest({});
  // Back to idle before the branches run, because sessionCreated may set step_ to binding for the
  // next question. An answer that arrives while idle is dropped.
  const Step step = std::exchange(step_, Step::idle);
  if (step == Step::creating) sessionCreated(response, results);
  else if (step == Step::binding) shortcutsBound(response, results);
}

void PortalHotKeys::sessionCreated(uint response, const QVariantMap& results) {
  session_ = response == 0 ? sessionHandle(results) : QString();
  if (session_.isEmpty()) {
    refuse(asked_);
    scheduleSync();
    return;
  }
  // Bind what is wanted now: it may have changed while the session came.
  asked_ = wanted_;
  // All shortcuts were released while the session came. Both maps are now empty and equal, so no
  // further sync is needed.
  if (asked_.empty()) {
    closeSession();
    return;
  }
  QList<PortalShortcut> shortcuts;
  for (const auto& [id, shortcut] : asked_) {
    QVariantMap properties{{"description", QString::fromStdString(shortcut.description)}};
    const std::string trigger = nimbarPortalTrigger(shortcut.keyCode, shortcut.modifiers);
    // A key without trigger text is still offered, only without a preferred trigger.
    if (!trigger.empty()) properties.insert("preferred_trigger", QString::fromStdString(trigger));
    shortcuts.push_back({kNamePrefix + QString::number(id), properties});
  }
  const QString token = newToken();
  step_ = Step::binding;
  ask("BindShortcuts",
      {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
       QVariantMap{{"handle_token", token}}},
      token);
}

void PortalHotKeys::shortcutsBound(uint response, const QVariantMap& results) {
  if (response != 0) {
    refuse(asked_);
  } else if (auto bound = boundIds(results)) {
    // With 1 and 2 asked and only 1 reported bound, left keeps 2 and just that one is refused.
    // Results without a list refuse nothing.
    auto left = asked_;
    for (uint32_t id : *bound) left.erase(id);
    refuse(left);
  }
  // Picks up what changed while the binding was open or inside the refused handler; it does
  // nothing when the maps are equal.
  scheduleSync();
}

void PortalHotKeys::refuse(const std::map<uint32_t, Shortcut>& shortcuts) {
  for (const auto& [id, shortcut] : shortcuts) {
    logLine(logPlatform(), "global shortcuts: the desktop did not bind " +
                               nimbarPortalTrigger(shortcut.keyCode, shortcut.modifiers));
    // A shortcut released or changed since it was asked is logged but not reported, as the refusal
    // is no longer about what is wanted. The handler may register or release here: that edits
    // wanted_ and leaves the map being walked alone, since sync is queued.
    if (refused_ && wanted_.count(id) && wanted_.at(id) == shortcut) refused_(id);
  }
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
void PortalHotKeys::onActivated(const QDBusMessage& signal) {
  // value() gives an invalid variant for a missing argument, so a short signal ends with an empty
  // session and is ignored.
  const auto args = signal.arguments();
  const QString session = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
  const QString shortcut = args.value(1).toString();
  if (session.isEmpty() || session != session_ || !shortcut.startsWith(kNamePrefix)) return;
  bool number = false;
  const uint32_t id = shortcut.mid(kNamePrefix.size()).toUInt(&number);
  // The id must be in both maps: in asked_ because that is what the session was given, and in
  // wanted_ so that a shortcut just released stays silent until sync closes its session.
  if (number && asked_.count(id) && wanted_.count(id) && pressed_) pressed_(id);
}

}  // namespace nimbar
