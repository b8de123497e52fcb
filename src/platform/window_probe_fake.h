#pragma once

#include "platform/window_probe.h"

namespace nimbar {

// A window probe with scripted answers.
class FakeWindowProbe : public WindowProbe {
 public:
  std::optional<bool> fullscreenOn(const QRect& screen) override;
  std::optional<FrontApplication> frontmost() override { return front; }
  bool watch(std::function<void()> changed) override;
  void unwatch() override { changed_ = nullptr; }

  // Reports a change to the watcher, as the window manager would.
  void change();
  bool watching() const { return static_cast<bool>(changed_); }

  std::optional<bool> fullscreen;  // the answer for every screen
  std::optional<FrontApplication> front;
  int fullscreenQueries = 0;

 private:
  std::function<void()> changed_;
};

}  // namespace nimbar
