/*
 * Turns each hold into one or two asynchronous D-Bus inhibit calls and collects what they return
 * under the hold's handle. take() creates the entry and sends the calls, call() applies the
 * timeout and the rest period, and arrived() stores each descriptor or cookie and settles the
 * answer. Callbacks carry the handle and not a pointer to the entry, because the hold may be
 * released before a reply comes. release() takes the entry out and gives its pieces back.
 * Separately, wake, power source and screen signals all lead to the one change handler.
 */
#include "platform/power_assertions_linux.h"

#include "core/log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QScreen>

namespace nimbar {

namespace {

const char* kLogin = "org.freedesktop.login1";
const char* kLoginPath = "/org/freedesktop/login1";
const char* kManager = "org.freedesktop.login1.Manager";
const char* kUPower = "org.freedesktop.UPower";
const char* kUPowerPath = "/org/freedesktop/UPower";
const char* kProperties = "org.freedesktop.DBus.Properties";
const char* kWho = "Zarn Nimbar";
constexpr int kCallTimeoutMs = 1000;
constexpr auto kRest = std::chrono::seconds(15);
// The session manager's flag for "automatic suspend".
constexpr uint32_t kGnomeSuspendFlag = 4;

// Tells a service that gave no reply in time from one that answered with an error; only the former
// is put to rest by call().
bool silent(const QDBusError& error) {
  return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
         error.type() == QDBusError::TimedOut;
}

}  // namespace

std::unique_ptr<PowerAssertions> makePowerAssertions() { return std::make_unique<LinuxPowerAssertions>(); }

LinuxPowerAssertions::LinuxPowerAssertions(QDBusConnection system, QDBusConnection session)
    : system_(std::move(system)), session_(std::move(session)) {}

// Each round starts again at begin() because release() erases the entry. Cookies go back here,
// while the session connection still exists.
LinuxPowerAssertions::~LinuxPowerAssertions() {
  unwatch();
  while (!holds_.empty()) release(holds_.begin()->first);
}

// One asynchronous call of at most 1 s; `done` runs on the main thread with
// the reply, or with nothing when the call failed. A service that stays
// silent rests for 15 s: calls to it fail at once meanwhile. A refusal (any
// error but an absent service) leaves one log line per service and error.
void LinuxPowerAssertions::call(QDBusConnection& bus, const QDBusMessage& message, Reply done) {
  // The key names bus and service but not the method, so one silent call rests them all: after an
  // unanswered "idle" request to logind, a lid request fails at once too.
  const QString key = bus.name() + "|" + message.service();
  const auto now = std::chrono::steady_clock::now();
  const auto resting = restingUntil_.find(key);
  if (!bus.isConnected())
    logOnce(logPlatform(), "power|no bus|" + bus.name().toStdString(),
            "keep-awake: no connection to the bus for " + message.service().toStdString() + "; its inhibitor is refused");
  if (!bus.isConnected() || (resting != restingUntil_.end() && now < resting->second)) {
    // Queued, so that a refusal known at once still arrives after take() has returned the handle.
    QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  // The watcher is a child of this object, so a call still open at destruction ends without
  // running `done`.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, key, service = message.service(), member = message.member(), done = std::move(done)] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ReplyMessage) return done(reply);
            const QDBusError error(reply);
            if (silent(error)) {
              // The rest counts from the moment the silence is noticed: a call sent at 0 s times
              // out at about 1 s, and the service is asked again from about 16 s.
              restingUntil_[key] = std::chrono::steady_clock::now() + kRest;
              logLine(logPlatform(), "keep-awake: " + service.toStdString() + " did not answer; resting it for 15 s");
            } else if (error.type() != QDBusError::ServiceUnknown) {
              const std::string cause = "power|" + service.toStdString() + "|" + member.toStdString() + "|" +
                                        error.name().toStdString();
              logOnce(logPlatform(), cause,
                      "keep-awake: " + service.toStdString() + " refused " + member.toStdString() + " (" +
                          error.name().toStdString() + ")");
            }
            done(std::nullopt);
          });
}

// The inhibitor lasts as long as the returned descriptor stays open, so the piece keeps a copy of
// it. An error, an empty reply or an invalid descriptor reaches arrived() as no piece, which
// counts as a refusal.
void LinuxPowerAssertions::logindInhibit(uint32_t handle, const QString& what, const QString& why) {
  auto msg = QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, "Inhibit");
  msg << what << QString(kWho) << why << QString("block");
  call(system_, msg, [this, handle](std::optional<QDBusMessage> reply) {
    std::optional<Piece> piece;
    if (reply && !reply->arguments().isEmpty()) {
      auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply->arguments().front());
      if (fd.isValid()) piece = Piece{fd, std::nullopt};
    }
    arrived(handle, std::move(piece));
  });
}

// `refused` runs instead of the hold's answer when the service gives no
// cookie (the next service to ask).
void LinuxPowerAssertions::cookieInhibit(uint32_t handle, const QString& service, const QString& path,
                                         const QString& interface, const QVariantList& args,
                                         const QString& releaseMethod, std::function<void()> refused) {
  auto msg = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
  msg.setArguments(args);
  // Captures copies, since the reply comes long after the reference arguments are gone.
  call(session_, msg, [=, this](std::optional<QDBusMessage> reply) {
    bool ok = false;
    // `ok` decides, not the number: a cookie of 0 is valid and is kept like any other.
    const uint32_t value = reply && !reply->arguments().isEmpty() ? reply->arguments().front().toUInt(&ok) : 0;
    if (ok) return arrived(handle, Piece{std::nullopt, Cookie{service, path, interface, releaseMethod, value}});
    // Handing on to the next service leaves the hold's waiting count alone, so a chain of services
    // counts as one inhibitor and reports to arrived() once.
    if (refused) return refused();
    arrived(handle, std::nullopt);
  });
}

// KDE and Xfce offer the freedesktop power-management inhibit; GNOME its
// session manager's, with the suspend flag.
void LinuxPowerAssertions::desktopSuspendInhibit(uint32_t handle) {
  const QString why = "Zarn Nimbar: keeping the computer awake";
  cookieInhibit(handle, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibition",
                "org.freedesktop.PowerManagement.Inhibition", {QString(kWho), why}, "UnInhibit", [this, handle, why] {
                  // Runs only after the first service gave no cookie. The numbers are unsigned
                  // because D-Bus arguments are typed, and the call has to match the method's
                  // signature.
                  cookieInhibit(handle, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                "org.gnome.SessionManager", {QString(kWho), 0u, why, kGnomeSuspendFlag}, "Uninhibit");
                });
}

uint32_t LinuxPowerAssertions::take(Hold hold, std::function<void(bool)> answered) {
  // Counting starts at 1, which leaves 0 free to mean no hold.
  const uint32_t handle = next_++;
  Held& held = holds_[handle];
  held.answered = std::move(answered);
  switch (hold) {
    case Hold::System:
      // One answer is due from logind and one from the desktop chain. If logind refuses, waiting
      // drops to 1 and nothing is reported yet; a cookie then grants the hold, while a second
      // refusal brings waiting to 0 and refuses it.
      held.waiting = 2;
      logindInhibit(handle, "idle", "Zarn Nimbar: keeping the computer awake");
      desktopSuspendInhibit(handle);
      break;
    case Hold::Display:
      held.waiting = 1;
      cookieInhibit(handle, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                    "org.freedesktop.ScreenSaver", {QString(kWho), QString("Zarn Nimbar: keeping the display on")},
                    "UnInhibit");
      break;
    case Hold::Lid:
      held.waiting = 1;
      logindInhibit(handle, "handle-lid-switch", "Zarn Nimbar: keeping the computer running with the lid closed");
      break;
  }
  return handle;
}

// One inhibitor's answer. The hold is granted with its first piece and
// refused when every inhibitor said no; a piece for a hold already given
// back is given back at once.
void LinuxPowerAssertions::arrived(uint32_t handle, std::optional<Piece> piece) {
  auto it = holds_.find(handle);
  if (it == holds_.end()) {
    if (piece && piece->cookie) giveBack(*piece->cookie);
    return;  // a descriptor closes as it goes
  }
  Held& held = it->second;
  --held.waiting;
  if (piece && piece->fd) held.fds.push_back(*piece->fd);
  if (piece && piece->cookie) held.cookies.push_back(*piece->cookie);
  const bool granted = !held.fds.empty() || !held.cookies.empty();
  // An empty `answered` means the caller has already heard; a second piece is then only stored, so
  // that release() gives back both.
  if (!held.answered || (!granted && held.waiting > 0)) return;
  // Moved out before the call, because the callback may release this very handle and so destroy
  // `held`. A refused entry is erased first for the same reason: nothing touches the map after the
  // callback.
  auto answered = std::move(held.answered);
  held.answered = nullptr;
  if (!granted) holds_.erase(it);
  answered(granted);
}

void LinuxPowerAssertions::giveBack(const Cookie& cookie) {
  if (!session_.isConnected()) return;
  auto msg = QDBusMessage::createMethodCall(cookie.service, cookie.path, cookie.interface, cookie.method);
  msg << cookie.value;
  // Sent without waiting for a reply, so releasing never blocks.
  session_.send(msg);
}

void LinuxPowerAssertions::release(uint32_t handle) {
  auto it = holds_.find(handle);
  if (it == holds_.end()) return;
  // With the entry gone from the map, an answer still on its way finds no hold, and arrived()
  // gives its piece back.
  Held held = std::move(it->second);
  holds_.erase(it);
  held.fds.clear();  // logind drops an inhibitor when its last descriptor closes
  for (const auto& c : held.cookies) giveBack(c);
}

void LinuxPowerAssertions::watchChanges(std::function<void()> changed) {
  // Stored before the watching check, so a second call swaps the handler without connecting the
  // signals twice, which would run it twice per change.
  changed_ = std::move(changed);
  if (!changed_) return unwatch();
  if (watching_) return;
  watching_ = true;
  if (system_.isConnected()) {
    system_.connect(kLogin, kLoginPath, kManager, "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
    system_.connect(kUPower, kUPowerPath, kProperties, "PropertiesChanged", this,
                    SLOT(onUPowerChanged(QString, QVariantMap, QStringList)));
  }
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::screenAdded, this, &LinuxPowerAssertions::onScreensChanged);
    connect(app, &QGuiApplication::screenRemoved, this, &LinuxPowerAssertions::onScreensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &LinuxPowerAssertions::onScreensChanged);
  }
}

void LinuxPowerAssertions::unwatch() {
  if (!watching_) return;
  watching_ = false;
  if (system_.isConnected()) {
    system_.disconnect(kLogin, kLoginPath, kManager, "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
    system_.disconnect(kUPower, kUPowerPath, kProperties, "PropertiesChanged", this,
                       SLOT(onUPowerChanged(QString, QVariantMap, QStringList)));
  }
  // Drops every connection from the application object to this one, covering the three screen
  // signals at once.
  if (auto* app = QCoreApplication::instance()) disconnect(app, nullptr, this, nullptr);
}

void LinuxPowerAssertions::onPrepareForSleep(bool sleeping) {
  // logind sends true before the sleep and false after the wake; only the wake is passed on.
  if (!sleeping && changed_) changed_();
}

void LinuxPowerAssertions::onUPowerChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated) {
  // A changed property may come with its new value or only by name in the invalidated list, so
  // both are checked. Other UPower properties do not run the handler.
  if ((changed.contains("OnBattery") || invalidated.contains("OnBattery")) && changed_) changed_();
}

void LinuxPowerAssertions::onScreensChanged() {
  if (changed_) changed_();
}

}  // namespace nimbar
