#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbar {

// Sleep, wake, lock and unlock of the user's login session.
//
// The Linux watch listens to logind (PrepareForSleep on the system bus, Lock
// and Unlock of this login session) and to the ScreenSaver interfaces on the
// session bus. A bus or service that is missing is simply not heard from:
// starting never blocks and never fails.
class SessionWatch {
 public:
  struct Handlers {
    std::function<void()> willSleep;
    std::function<void()> didWake;
    std::function<void(bool locked)> lockChanged;
  };

  virtual ~SessionWatch() = default;

  // Subscribes; the handlers run on the main thread.
  virtual void start(Handlers handlers) = 0;
  // Unsubscribes; no handler runs afterwards.
  virtual void stop() = 0;
  // The sources that were subscribed ("logind-sleep", "logind-session",
  // "screensaver"); empty when nothing here can tell.
  virtual std::vector<std::string> sources() const = 0;
};

std::unique_ptr<SessionWatch> makeSessionWatch();

}  // namespace nimbar
