#pragma once

#include "onboarding/views/starfield.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace nimbar {

// The dark moving sky behind the flow: a base colour, three soft glows
// (rendered once per size) and the star field. It takes no mouse events and
// is hidden from accessibility. The 60 fps timer runs only while it is
// visible and reduce motion is off; with reduce motion the sky stands still.
// Each tick repaints only the places where the stars changed.
class NimbarOnboardingBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingBackdrop(QWidget* parent = nullptr);

  // The flow's step decides the stars' speed.
  void setWelcome(bool welcome);
  void setReduceMotion(bool on);
  bool animating() const { return timer_.isActive(); }
  // Seconds of a monotonic clock; tests replace it.
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateTimer();
  double speed() const;
  // Advances the sky and repaints what changed since the frame shown.
  void step();
  const QImage& glows();

  NimbarStarfield field_{20903};
  NimbarStarfield::Frame shown_;  // the frame last asked to paint
  QTimer timer_;
  QImage glows_;
  bool welcome_ = true;
  bool reduceMotion_ = false;
  std::function<double()> clock_;
};

}  // namespace nimbar
