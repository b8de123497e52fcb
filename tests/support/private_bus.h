#pragma once

#include <QProcess>
#include <QString>

namespace nimbar::test {

// A private dbus-daemon (session configuration), stopped with the object.
// Tests use one in the place of the system bus or of the session bus.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus address; empty when the daemon did not come up.
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// Points this process's session bus at a private daemon of its own, started
// once and kept for the life of the process; false when none started. Called
// before anything connects to the session bus: ctest runs cases side by side,
// and a name one case owns or a signal it sends must not reach another.
bool usePrivateSessionBus();

}  // namespace nimbar::test
