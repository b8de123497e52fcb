/*
 * Gives the flow's buttons their looks and draws its row of step dots. A button turns its style
 * and its pressed and enabled states into font, colours and measures, which the base class uses
 * for the main drawing. The dots are a separate widget that paints from an index and a count fixed
 * at construction.
 */
#include "onboarding/views/onboarding_button.h"

#include "core/language.h"
#include "onboarding/onboarding_step.h"
#include "onboarding/onboarding_texts.h"
#include "onboarding/views/onboarding_colors.h"
#include "panel/controls/panel_font.h"

#include <QPainter>
#include <QPainterPath>

namespace nimbar {

namespace {


}  // namespace

NimbarOnboardingButton::NimbarOnboardingButton(NimbarOnboardingButtonStyle style, const QString& text,
                                               QWidget* parent)
    : NimbarPaintedButton(parent), style_(style) {
  setText(text);
  setAccessibleName(text);
  setReduceMotion(true);
  restyle();
}

NimbarButtonLook NimbarOnboardingButton::look() const {
  const bool down = isDown();
  NimbarButtonLook l;
  switch (style_) {
    case NimbarOnboardingButtonStyle::primary:
    case NimbarOnboardingButtonStyle::hero: {
      const bool hero = style_ == NimbarOnboardingButtonStyle::hero;
      l.font = nimbarFont(hero ? 14 : 13, QFont::DemiBold);
      l.text = Qt::black;
      l.fill = onboardingWhite(down ? 0.78 : 1.0);
      l.padding = hero ? 30 : 16;
      l.height = hero ? 38 : 32;
      l.radius = hero ? 10 : 8;
      break;
    }
    // This style and the quiet one set no radius and keep the default of NimbarButtonLook.
    case NimbarOnboardingButtonStyle::secondary:
      l.font = nimbarFont(13);
      l.text = onboardingWhite(0.88);
      l.fill = onboardingWhite(down ? 0.16 : 0.08);
      l.padding = 14;
      l.height = 32;
      break;
    case NimbarOnboardingButtonStyle::quiet:
      l.font = nimbarFont(12);
      l.text = onboardingWhite(down ? 0.5 : 0.7);
      l.fill = Qt::transparent;
      l.padding = 8;
      l.height = 28;
      break;
  }
  // Halves whatever alpha the style chose, so a secondary fill of 0.08 becomes 0.04. A quiet
  // button's fill is transparent already and stays so; the text colour is left alone.
  if (!isEnabled()) l.fill.setAlphaF(l.fill.alphaF() * 0.5);
  return l;
}

// The secondary style adds a thin outline over the base drawing.
void NimbarOnboardingButton::paintEvent(QPaintEvent* event) {
  NimbarPaintedButton::paintEvent(event);
  if (style_ != NimbarOnboardingButtonStyle::secondary) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(onboardingWhite(0.12), 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

NimbarOnboardingDots::NimbarOnboardingDots(int index, int count, QWidget* parent)
    : QWidget(parent), index_(index), count_(count) {
  setAccessibleName(QString::fromStdString(nimbarStepDotsLabel(index, count)));
  setObjectName("nimbar-onboarding-dots");
}

// One pill of 18 plus 6 for a dot and 6 for a gap per further step: four steps give 18 + 3 * 12 =
// 54. paintEvent advances by the same measures, so the two must change together.
QSize NimbarOnboardingDots::sizeHint() const { return {18 + (count_ - 1) * 12, 6}; }

void NimbarOnboardingDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  double x = 0;
  const double y = (height() - 6) / 2.0;
  for (int i = 0; i < count_; ++i) {
    const double w = i == index_ ? 18 : 6;
    // Steps already passed are brighter than those to come, 0.5 against 0.22, so progress shows on
    // both sides of the pill.
    p.setBrush(onboardingWhite(i == index_ ? 0.95 : i < index_ ? 0.5 : 0.22));
    p.drawRoundedRect(QRectF(x, y, w, 6), 3, 3);
    x += w + 6;
  }
}

}  // namespace nimbar
