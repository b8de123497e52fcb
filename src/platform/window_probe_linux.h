/*
 * Declares the X11 probe, a QObject so that its socket notifier can be its child and connect to
 * it.
 */
#pragma once

#include "platform/window_probe.h"

#include <QObject>

class QSocketNotifier;

namespace nimbar {

// EWMH probe over a private Xlib connection to $DISPLAY.
class X11WindowProbe : public QObject, public WindowProbe {
  Q_OBJECT
 public:
  X11WindowProbe();
  ~X11WindowProbe() override;

  std::optional<bool> fullscreenOn(const QRect& screen) override;
  std::optional<FrontApplication> frontmost() override;
  bool watch(std::function<void()> changed) override;
  void unwatch() override;

 private:
  bool open();
  void drainEvents();
  std::optional<unsigned long> activeWindow();
  void followActive();

  // void* keeps Xlib's macros, such as None and Bool, out of files including this header.
  void* display_ = nullptr;  // Display*
  // The window whose property changes are selected; 0 for none.
  unsigned long followed_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> changed_;
  bool tried_ = false;
};

}  // namespace nimbar
