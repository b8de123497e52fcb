#pragma once

#include "platform/session_watch.h"

namespace nimbar {

// A session watch that tests drive by hand.
class FakeSessionWatch : public SessionWatch {
 public:
  void start(Handlers handlers) override;
  void stop() override;
  std::vector<std::string> sources() const override;

  bool started() const { return started_; }
  void sleep();
  void wake();
  void setLocked(bool locked);

 private:
  Handlers handlers_;
  bool started_ = false;
};

}  // namespace nimbar
