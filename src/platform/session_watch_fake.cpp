/*
 * Keeps the handlers given to start and calls them directly on the caller's thread when an event
 * is triggered; before start and after stop they are empty, so events do nothing.
 */
#include "platform/session_watch_fake.h"

namespace nimbar {

void FakeSessionWatch::start(Handlers handlers) {
  handlers_ = std::move(handlers);
  started_ = true;
}

void FakeSessionWatch::stop() {
  handlers_ = {};
  started_ = false;
}

std::vector<std::string> FakeSessionWatch::sources() const {
  if (!started_) return {};
  return {"fake"};
}

void FakeSessionWatch::sleep() {
  if (handlers_.willSleep) handlers_.willSleep();
}

void FakeSessionWatch::wake() {
  if (handlers_.didWake) handlers_.didWake();
}

void FakeSessionWatch::setLocked(bool locked) {
  if (handlers_.lockChanged) handlers_.lockChanged(locked);
}

}  // namespace nimbar
