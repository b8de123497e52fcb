#pragma once

#include "platform/power_assertions.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

class QDBusMessage;

namespace nimbar {

// Power holds through logind (system bus) and the desktop's inhibit
// services (session bus). Every call is asynchronous.
class LinuxPowerAssertions : public QObject, public PowerAssertions {
  Q_OBJECT
 public:
  LinuxPowerAssertions(QDBusConnection system = QDBusConnection::systemBus(),
                       QDBusConnection session = QDBusConnection::sessionBus());
  ~LinuxPowerAssertions() override;

  uint32_t take(Hold hold, std::function<void(bool granted)> answered) override;
  void release(uint32_t handle) override;
  void watchChanges(std::function<void()> changed) override;

 private slots:
  void onPrepareForSleep(bool sleeping);
  void onUPowerChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void onScreensChanged();

 private:
  // A cookie of a session-bus inhibit, with where to give it back.
  struct Cookie {
    QString service, path, interface, method;
    uint32_t value = 0;
  };
  // A piece of a hold as it arrives: a logind descriptor or a cookie.
  struct Piece {
    std::optional<QDBusUnixFileDescriptor> fd;
    std::optional<Cookie> cookie;
  };
  struct Held {
    int waiting = 0;  // inhibitors asked for and not yet answered
    std::function<void(bool)> answered;  // empty once called
    std::vector<QDBusUnixFileDescriptor> fds;
    std::vector<Cookie> cookies;
  };
  using Reply = std::function<void(std::optional<QDBusMessage>)>;

  void call(QDBusConnection& bus, const QDBusMessage& message, Reply done);
  void logindInhibit(uint32_t handle, const QString& what, const QString& why);
  void cookieInhibit(uint32_t handle, const QString& service, const QString& path, const QString& interface,
                     const QVariantList& args, const QString& releaseMethod, std::function<void()> refused = {});
  void desktopSuspendInhibit(uint32_t handle);
  void arrived(uint32_t handle, std::optional<Piece> piece);
  void giveBack(const Cookie& cookie);
  void unwatch();

  QDBusConnection system_;
  QDBusConnection session_;
  std::map<QString, std::chrono::steady_clock::time_point> restingUntil_;
  std::map<uint32_t, Held> holds_;
  uint32_t next_ = 1;
  std::function<void()> changed_;
  bool watching_ = false;
};

}  // namespace nimbar
