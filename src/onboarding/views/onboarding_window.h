#pragma once

#include "panel/nimbar_panel_window.h"

#include <functional>

class QMenuBar;

namespace nimbar {

// The flow's card window: an ordinary application window without a frame.
// The main menu it is given stays hidden (a floating card has no room for a
// menu bar); its Ctrl+W and Ctrl+Q keys still work through the base class.
class NimbarOnboardingWindow : public NimbarAuxiliaryWindow {
  Q_OBJECT
 public:
  explicit NimbarOnboardingWindow(QWidget* parent = nullptr);
  Q_INVOKABLE void setMainMenuBar(QMenuBar* bar);

  // Told the new size after every resize.
  std::function<void(QSize)> resized;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace nimbar
