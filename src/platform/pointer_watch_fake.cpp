/*
 * Counts starts and stops, holds handlers only while started, and calls them directly from move()
 * and press(), so a test sees the effect before the call returns.
 */
#include "platform/pointer_watch_fake.h"

namespace nimbar {

bool FakePointerWatch::start(Handlers handlers) {
  ++starts;
  started_ = available;
  handlers_ = available ? std::move(handlers) : Handlers{};
  return available;
}

void FakePointerWatch::stop() {
  ++stops;
  started_ = false;
  handlers_ = {};
}

void FakePointerWatch::move(QPointF point) {
  if (started_ && handlers_.moved) handlers_.moved(point);
}

void FakePointerWatch::press(QPointF point, Qt::MouseButton button) {
  if (started_ && presses && handlers_.pressed) handlers_.pressed(point, button);
}

}  // namespace nimbar
