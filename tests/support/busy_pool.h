#pragma once

#include "core/background.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace nimbar::test {

// Holds every thread of the background pool with work that waits until
// release() (or the end of the object), so work queued meanwhile stands in
// line: a read that is slow, made on demand.
class BusyPool {
 public:
  BusyPool() : state_(std::make_shared<State>()) {
    const int threads = background::poolSize();
    for (int i = 0; i < threads; ++i)
      background::run([state = state_] {
        std::unique_lock lock(state->lock);
        ++state->busy;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
      });
    std::unique_lock lock(state_->lock);
    state_->changed.wait(lock, [&] { return state_->busy == threads; });
  }
  ~BusyPool() { release(); }
  BusyPool(const BusyPool&) = delete;
  BusyPool& operator=(const BusyPool&) = delete;

  void release() {
    std::lock_guard guard(state_->lock);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    int busy = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace nimbar::test
