#pragma once

#include "platform/pointer_watch.h"

namespace nimbar {

// A pointer watch that tests drive by hand.
class FakePointerWatch : public PointerWatch {
 public:
  bool start(Handlers handlers) override;
  void stop() override;
  bool seesPresses() const override { return started_ && presses; }

  bool started() const { return started_; }
  // Reports a move or an outside press to the handlers while started.
  void move(QPointF point);
  void press(QPointF point, Qt::MouseButton button = Qt::LeftButton);

  bool available = true;  // what start() answers
  bool presses = true;    // whether raw presses are seen
  int starts = 0;
  int stops = 0;

 private:
  Handlers handlers_;
  bool started_ = false;
};

}  // namespace nimbar
