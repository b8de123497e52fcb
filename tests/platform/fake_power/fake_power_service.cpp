// Owns org.freedesktop.login1 on one bus and the screen saver and a
// desktop power-management service on another. Every call is printed as
// one line; a logind inhibitor hands out a pipe's write end and prints
// "closed <what>" once the last copy of it is closed.
//
//   nimbar_fake_power_service --system ADDR --session ADDR
//       [--logind grant|refuse|silent|absent] [--desktop kde|gnome|none]
//       [--screensaver yes|no]
#include <QCoreApplication>
#include <QDBusServiceWatcher>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const auto i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

class Login : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  explicit Login(QString mode) : mode_(std::move(mode)) {}

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& how) {
    say(QString("logind Inhibit %1|%2|%3|%4").arg(what, who, why, how));
    if (mode_ == "refuse") {
      sendErrorReply(QDBusError::AccessDenied, "refused");
      return {};
    }
    if (mode_ == "silent") {
      setDelayedReply(true);
      return {};
    }
    int fds[2];
    if (::pipe(fds) != 0) return {};
    auto* watch = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(watch, &QSocketNotifier::activated, this, [watch, what, fd = fds[0]] {
      char c;
      if (::read(fd, &c, 1) > 0) return;
      say("closed " + what);
      watch->setEnabled(false);
      ::close(fd);
      watch->deleteLater();
    });
    QDBusUnixFileDescriptor out(fds[1]);  // a copy; ours closes below
    ::close(fds[1]);
    return out;
  }

 private:
  QString mode_;
};

// The cookie inhibit services: the screen saver, KDE's power management
// and GNOME's session manager.
class Cookies : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  explicit Cookies(QString name) : name_(std::move(name)) {}
 public slots:
  uint Inhibit(const QString& who, const QString& why) {
    say(QString("%1 Inhibit %2|%3").arg(name_, who, why));
    watchCaller();
    return next_++;
  }
  uint Inhibit(const QString& who, uint xid, const QString& why, uint flags) {
    say(QString("%1 Inhibit %2|%3|%4|%5").arg(name_, who).arg(xid).arg(why).arg(flags));
    watchCaller();
    return next_++;
  }
  void UnInhibit(uint cookie) { say(QString("%1 UnInhibit %2").arg(name_).arg(cookie)); }
  void Uninhibit(uint cookie) { say(QString("%1 Uninhibit %2").arg(name_).arg(cookie)); }

 private:
  // Says when a client that asked for a hold leaves the bus (as the real
  // services drop its cookies then).
  void watchCaller() {
    if (!calledFromDBus()) return;
    auto* watcher = new QDBusServiceWatcher(message().service(), connection(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this, watcher] {
      say(name_ + " client gone");
      watcher->deleteLater();
    });
  }

  QString name_;
  uint next_ = 100;
};

bool publish(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
             QObject* object) {
  (void)interface;
  return bus.registerObject(path, interface, object, QDBusConnection::ExportAllSlots) && bus.registerService(service);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto args = app.arguments();
  auto system = QDBusConnection::connectToBus(option(args, "--system", ""), "fake-system");
  auto session = QDBusConnection::connectToBus(option(args, "--session", ""), "fake-session");
  if (!system.isConnected() || !session.isConnected()) {
    say("no bus");
    return 1;
  }
  const QString logind = option(args, "--logind", "grant");
  Login login(logind);
  if (logind != "absent" &&
      !publish(system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", &login))
    return say("cannot own login1"), 1;
  Cookies screenSaver("screensaver"), kde("kde"), gnome("gnome");
  if (option(args, "--screensaver", "yes") == "yes")
    publish(session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            &screenSaver);
  const QString desktop = option(args, "--desktop", "kde");
  if (desktop == "kde")
    publish(session, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibition",
            "org.freedesktop.PowerManagement.Inhibition", &kde);
  if (desktop == "gnome")
    publish(session, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", &gnome);
  say("ready");
  return app.exec();
}

#include "fake_power_service.moc"
