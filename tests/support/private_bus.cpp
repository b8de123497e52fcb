/*
 * Runs a dbus-daemon for the life of an object and can point the process's session bus at it.
 */
#include "private_bus.h"

namespace nimbar::test {

PrivateBus::PrivateBus() {
  daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
  if (daemon_.waitForReadyRead(5000)) address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  daemon_.kill();
  daemon_.waitForFinished();
}

bool usePrivateSessionBus() {
  static const PrivateBus bus;
  // Being static, this runs on the first call; later calls return the same result, even a failure.
  static const bool set = !bus.address().isEmpty() && qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
  return set;
}

}  // namespace nimbar::test
