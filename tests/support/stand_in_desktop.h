#pragma once

// The desktop services of a panel controller as stand-ins that touch no
// display, bus or tray: the login session, the windows, the pointer, hot
// keys, activation, the desktop's settings, screenshots and the status
// item. A test replaces the ones it drives.
#include "panel/nimbar_controller.h"
#include "panel/status_item.h"
#include "platform/activation_fake.h"
#include "platform/desktop_settings_fake.h"
#include "platform/hot_keys_fake.h"
#include "platform/pointer_watch_fake.h"
#include "platform/screen_capture.h"
#include "platform/session_watch_fake.h"
#include "platform/window_probe_fake.h"

#include <memory>

namespace nimbar::test {

// A status item with no tray behind it.
class StandInStatusItem : public NimbarStatusItem {
 public:
  bool available() const override { return true; }
  void show() override { shown_ = true; }
  void hide() override { shown_ = false; }
  bool shown() const override { return shown_; }
  std::optional<QRect> geometry() const override { return std::nullopt; }

 private:
  bool shown_ = false;
};

// Screenshots that this desktop cannot take.
class StandInCapture : public ScreenCapture {
 public:
  bool available() const override { return false; }
  void capture(QScreen*, std::function<void(ScreenCaptureResult)> done) override {
    done({std::nullopt, "no screenshots here"});
  }
};

inline NimbarControllerServices standInDesktop() {
  NimbarControllerServices services;
  services.sessionWatch = std::make_unique<FakeSessionWatch>();
  services.windowProbe = std::make_unique<FakeWindowProbe>();
  services.pointerWatch = std::make_unique<FakePointerWatch>();
  services.hotKeys = std::make_unique<FakeHotKeys>();
  services.activation = std::make_unique<FakeActivation>();
  services.desktopSettings = std::make_unique<FakeDesktopSettings>();
  services.screenCapture = std::make_unique<StandInCapture>();
  services.statusItem = std::make_unique<StandInStatusItem>();
  return services;
}

}  // namespace nimbar::test
