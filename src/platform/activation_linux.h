#pragma once

#include "platform/activation.h"

namespace nimbar {

// EWMH activation over Qt's own X connection. Without X11 there is no active
// window and nothing is requested.
class X11Activation : public Activation {
 public:
  std::optional<ActiveWindow> activeWindow() override;
  bool exists(const ActiveWindow& window) override;
  void activate(QWindow* ours) override;
  void yield(const ActiveWindow& window) override;

 private:
  // Asks the window manager to activate `window` (a pager's request).
  void requestActive(uint64_t window);
};

}  // namespace nimbar
