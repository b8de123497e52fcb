#pragma once

#include "panel/controls/painted_button.h"

namespace nimbar {

// The first-run buttons: a bright primary (larger on the welcome screen),
// a translucent secondary and a quiet text button.
enum class NimbarOnboardingButtonStyle { primary, hero, secondary, quiet };

class NimbarOnboardingButton : public NimbarPaintedButton {
  Q_OBJECT
 public:
  NimbarOnboardingButton(NimbarOnboardingButtonStyle style, const QString& text, QWidget* parent = nullptr);
  NimbarOnboardingButtonStyle style() const { return style_; }

 protected:
  NimbarButtonLook look() const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarOnboardingButtonStyle style_;
};

// The row of step dots, one for each of `count` shown steps, the one at
// `index` long; one accessible element, "Step 1 of 5".
class NimbarOnboardingDots : public QWidget {
  Q_OBJECT
 public:
  NimbarOnboardingDots(int index, int count, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int index_;
  int count_;
};

}  // namespace nimbar
