#pragma once

#include "platform/desktop_settings.h"

namespace nimbar {

// Desktop settings with a scripted reduce-motion answer.
class FakeDesktopSettings : public DesktopSettings {
 public:
  std::optional<bool> reducesMotion() const override { return reduces_; }
  void watch(std::function<void()> changed) override { changed_ = std::move(changed); }

  // Sets the answer and tells the watcher, as the desktop would.
  void change(std::optional<bool> reduces);
  bool watching() const { return static_cast<bool>(changed_); }

 private:
  std::optional<bool> reduces_;
  std::function<void()> changed_;
};

}  // namespace nimbar
