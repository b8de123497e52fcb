#pragma once

#include "platform/activation.h"

#include <set>
#include <vector>

namespace nimbar {

// Activation with a scripted active window; records what was asked.
class FakeActivation : public Activation {
 public:
  std::optional<ActiveWindow> activeWindow() override { return active; }
  bool exists(const ActiveWindow& window) override { return !gone.count(window.window); }
  void activate(QWindow* ours) override { activated.push_back(ours); }
  void yield(const ActiveWindow& window) override { yielded.push_back(window); }

  std::optional<ActiveWindow> active;
  std::set<uint64_t> gone;            // windows that no longer exist
  std::vector<QWindow*> activated;    // every activate() call
  std::vector<ActiveWindow> yielded;  // every yield() call
};

}  // namespace nimbar
