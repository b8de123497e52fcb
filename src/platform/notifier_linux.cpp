/*
 * Sends notices over D-Bus without waiting for the replies. Until the server's capabilities are
 * known, a post asks for them first and sends its notice when the answer arrives; later posts send
 * directly. The id in the reply to Notify ties a notification to its session, which a click looks
 * up and a close forgets. Replies and signals need a running Qt event loop.
 */
#include "platform/notifier_linux.h"

#include "core/language.h"
#include "core/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace nimbar {

namespace {

// Applies to each call, so a notice that has to ask for capabilities first may take up to 4 s to
// fail.
constexpr int kCallLimitMs = 2000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// & has to go first: replaced last, it would turn the &lt; made from < into &amp;lt;.
QString escapeMarkup(QString text) {
  return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

}  // namespace

// Counts in UTF-32, so an emoji that takes two UTF-16 units is one character and is never split.
std::string nimbarNoticeCut(const std::string& text, int limit) {
  const auto points = QString::fromStdString(text).toUcs4();
  if (points.size() <= limit) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit).toStdString();
}

LinuxNimbarNotifier::LinuxNimbarNotifier() = default;

void LinuxNimbarNotifier::failed(const QString& what) {
  if (failureLogged_) return;
  failureLogged_ = true;
  logLine("notifications unavailable (" + what.toStdString() + "); agent notices are dropped");
}

void LinuxNimbarNotifier::post(const std::string& title, const std::string& body, const std::string& session,
                               bool sound) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    failed(QStringLiteral("no session bus"));
    return;
  }
  // Connected before the first Notify goes out, so that a click on that notification is already
  // listened for.
  if (!subscribed_) {
    subscribed_ = bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString))) &&
                  bus.connect(kService, kPath, kInterface, "NotificationClosed", this,
                              SLOT(notificationClosed(uint, uint)));
  }
  if (capabilities_) {
    notify(title, body, session, sound);
    return;
  }
  // The server's capabilities decide whether the body needs escaping.
  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallLimitMs), this);
  // The strings are captured by value because post() has returned by the time the reply comes. An
  // error leaves `capabilities_` unset, so the next post asks again.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, title, body, session, sound](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QStringList> reply = *w;
            if (reply.isError()) {
              failed(reply.error().message());
              return;
            }
            capabilities_ = reply.value();
            notify(title, body, session, sound);
          });
}

void LinuxNimbarNotifier::notify(const std::string& title, const std::string& body, const std::string& session,
                                 bool sound) {
  // Cut before escaping, so the limit counts visible characters and cannot split an entity: 400 <
  // signs become 1600 characters and all are kept.
  QString text = QString::fromStdString(nimbarNoticeCut(body));
  if (capabilities_->contains(QStringLiteral("body-markup"))) text = escapeMarkup(text);
  QVariantMap hints;
  if (sound)
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  else
    hints.insert(QStringLiteral("suppress-sound"), true);
  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // Notify's arguments go by position and exact D-Bus type: uint 0 replaces no earlier
  // notification, actions are key and label pairs, and -1 leaves the expiry to the server.
  call << QStringLiteral("Zarn Nimbar") << uint(0) << QString() << QString::fromStdString(nimbarNoticeCut(title))
       << text << QStringList{QStringLiteral("default"), QString::fromStdString(L("打开", "Open"))} << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallLimitMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, session](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      failed(reply.error().message());
      return;
    }
    // Notices without a session get no entry, so actionInvoked ignores clicks on them.
    if (!session.empty()) sessions_[reply.value()] = session;
  });
}

void LinuxNimbarNotifier::actionInvoked(uint id, const QString& action) {
  auto it = sessions_.find(id);
  if (it == sessions_.end() || action != QLatin1String("default")) return;
  const auto session = it->second;
  if (handler_) handler_({{"agentSession", session}});
}

void LinuxNimbarNotifier::notificationClosed(uint id, uint) { sessions_.erase(id); }

std::unique_ptr<NimbarNotifier> makeNimbarNotifier() { return std::make_unique<LinuxNimbarNotifier>(); }

// The first call fixes the thread the QObject belongs to, and with it where clicks are delivered.
NimbarNotifier& nimbarNotifier() {
  static auto notifier = makeNimbarNotifier();
  return *notifier;
}

}  // namespace nimbar
