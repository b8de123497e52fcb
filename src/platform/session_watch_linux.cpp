/*
 * Turns D-Bus signals about sleep and locking into calls of the three handlers. start subscribes
 * to logind on the system bus and to the screen savers on the session bus, and notes in sources_
 * what succeeded; the slots then only forward to handlers_. stop takes the same subscriptions
 * back, so the two lists of signals must stay in step. Lock sources are not merged: one lock
 * reported by logind and by a screen saver calls lockChanged twice.
 */
#include "platform/session_watch_linux.h"

#include "core/log.h"

#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>

namespace nimbar {

namespace {

const char* kLogin = "org.freedesktop.login1";
const char* kLoginPath = "/org/freedesktop/login1";
const char* kManager = "org.freedesktop.login1.Manager";
const char* kSession = "org.freedesktop.login1.Session";

struct ScreenSaverName {
  const char* path;
  const char* interface;
};
// Desktops differ in where they offer the signal, so the same interface is listed under two paths.
const ScreenSaverName kScreenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

}  // namespace

std::unique_ptr<SessionWatch> makeSessionWatch() { return std::make_unique<LinuxSessionWatch>(); }

LinuxSessionWatch::LinuxSessionWatch() = default;

LinuxSessionWatch::~LinuxSessionWatch() { stop(); }

// Letters, and digits after the first place, stay as they are: "c2" stays "c2", "2" becomes "_32"
// and "a-1" becomes "a_2d1".
std::string LinuxSessionWatch::sessionObjectPath(const std::string& sessionId) {
  std::string path = "/org/freedesktop/login1/session/";
  for (size_t i = 0; i < sessionId.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(sessionId[i]);
    const bool digit = c >= '0' && c <= '9';
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (digit && i > 0);
    if (plain) {
      path.push_back(static_cast<char>(c));
    } else {
      // An underscore, two hex digits and the closing null fill the four bytes exactly.
      char buf[4];
      std::snprintf(buf, sizeof buf, "_%02x", c);
      path += buf;
    }
  }
  return path;
}

void LinuxSessionWatch::start(Handlers handlers) {
  // A repeated start drops the earlier subscriptions and sources first, so sources_ holds no entry
  // twice. On the first start this does nothing.
  stop();
  handlers_ = std::move(handlers);
  started_ = true;

  auto system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    if (system.connect(kLogin, kLoginPath, kManager, "PrepareForSleep", this,
                       SLOT(onPrepareForSleep(bool))))
      sources_.push_back("logind-sleep");
    const char* id = std::getenv("XDG_SESSION_ID");
    // Without a session id there is no object path to listen on, and logind is heard for sleep
    // only.
    if (id && *id) {
      sessionPath_ = sessionObjectPath(id);
      bool lock = system.connect(kLogin, QString::fromStdString(sessionPath_), kSession, "Lock",
                                 this, SLOT(onSessionLock()));
      bool unlock = system.connect(kLogin, QString::fromStdString(sessionPath_), kSession,
                                   "Unlock", this, SLOT(onSessionUnlock()));
      // Listed only when both signals are connected, since one alone would leave the lock state
      // stuck. A single success is still disconnected later, because sessionPath_ is set.
      if (lock && unlock) sources_.push_back("logind-session");
    }
  }
  auto session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    bool any = false;
    // The empty service name accepts the signal from any sender. The |= does not short-circuit, so
    // each path is tried even after one has succeeded.
    for (const auto& s : kScreenSavers)
      any |= session.connect(QString(), s.path, s.interface, "ActiveChanged", this,
                             SLOT(onScreenSaverActive(bool)));
    if (any) sources_.push_back("screensaver");
  }
  if (sources_.empty()) logLine(logPlatform(), "session watch: no logind or screen saver on D-Bus, sleep and lock unknown");
}

void LinuxSessionWatch::stop() {
  // This makes a second stop harmless, such as the destructor's after an explicit one.
  if (!started_) return;
  started_ = false;
  disconnectAll();
  handlers_ = {};
  sources_.clear();
}

void LinuxSessionWatch::disconnectAll() {
  auto system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    system.disconnect(kLogin, kLoginPath, kManager, "PrepareForSleep", this,
                      SLOT(onPrepareForSleep(bool)));
    // The path is empty until a start has found a session id; till then there is no session signal
    // to take back.
    if (!sessionPath_.empty()) {
      system.disconnect(kLogin, QString::fromStdString(sessionPath_), kSession, "Lock", this,
                        SLOT(onSessionLock()));
      system.disconnect(kLogin, QString::fromStdString(sessionPath_), kSession, "Unlock", this,
                        SLOT(onSessionUnlock()));
    }
  }
  auto session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    for (const auto& s : kScreenSavers)
      session.disconnect(QString(), s.path, s.interface, "ActiveChanged", this,
                         SLOT(onScreenSaverActive(bool)));
  }
}

// logind sends this signal twice for a suspend: with true before sleeping and with false after
// waking.
void LinuxSessionWatch::onPrepareForSleep(bool sleeping) {
  if (sleeping) {
    if (handlers_.willSleep) handlers_.willSleep();
  } else if (handlers_.didWake) {
    handlers_.didWake();
  }
}

void LinuxSessionWatch::onSessionLock() {
  if (handlers_.lockChanged) handlers_.lockChanged(true);
}

void LinuxSessionWatch::onSessionUnlock() {
  if (handlers_.lockChanged) handlers_.lockChanged(false);
}

// An active screen saver is reported as a locked session, and an inactive one as unlocked.
void LinuxSessionWatch::onScreenSaverActive(bool active) {
  if (handlers_.lockChanged) handlers_.lockChanged(active);
}

}  // namespace nimbar
