/*
 * Draws the pictures and small widgets of the access card in code, without image files. A compare
 * card stacks a title, a jump sketch and a detail text, and its highlighted flag also picks the
 * precise sketch. The sketch asks two static functions where its parts go, then hands each window
 * to the mini window painter. The paint functions offered to other code save and restore the
 * painter, so a caller's pen and brush survive. The spinner alone moves: showing it starts a timer
 * unless motion is reduced, and hiding it stops the timer.
 */
#include "onboarding/views/onboarding_access_views.h"

#include "core/gui/colors.h"
#include "onboarding/views/onboarding_colors.h"
#include "panel/controls/panel_font.h"
#include "platform/desktop_settings.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {


void paintLights(QPainter& p, QPointF at) {
  const QColor lights[] = {QColor::fromRgbF(1.00, 0.37, 0.34, 0.85), QColor::fromRgbF(1.00, 0.74, 0.18, 0.85),
                           QColor::fromRgbF(0.16, 0.79, 0.25, 0.85)};
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    p.setBrush(lights[i]);
    p.drawEllipse(QRectF(at.x() + i * 8, at.y(), 5, 5));
  }
}

// Leaves its pen, brush and font on the painter, so the caller sets its own again afterwards.
// There must be at least one tab, because the chip width is divided by their number.
void paintTabs(QPainter& p, const QRectF& strip, const std::vector<std::string>& tabs, std::optional<int> selected,
               const QColor& accent) {
  const int n = static_cast<int>(tabs.size());
  // The gaps come off before the split: three tabs in a strip 204 wide give (204 - 6) / 3 = 66 for
  // a chip.
  const double chip = (strip.width() - 3 * (n - 1)) / n;
  p.setFont(nimbarFont(8, QFont::Medium, NimbarFontDesign::Monospaced));
  for (int i = 0; i < n; ++i) {
    const QRectF box(strip.left() + i * (chip + 3), strip.top(), chip, 13);
    const bool on = selected == i;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? accent : onboardingWhite(0.07));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(on ? onboardingWhite(1) : onboardingWhite(0.45));
    const QString title = p.fontMetrics().elidedText(QString::fromStdString(tabs[i]), Qt::ElideRight, int(chip));
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
  }
}

}  // namespace

void paintOnboardingMiniWindow(QPainter& p, const QRectF& frame, const std::vector<std::string>& tabs,
                               std::optional<int> selected, const QColor& accent) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0.12, 0.13, 0.16));
  p.drawRoundedRect(frame, 5, 5);
  const QRectF inner = frame.adjusted(6, 6, -6, -6);
  // `y` runs down the window as parts are drawn. With a frame top of 8 the lights sit at 14, the
  // tabs at 24 and the placeholder lines at 42 and 48; without tabs the lines move up to 24 and
  // 30.
  double y = inner.top();
  paintLights(p, {inner.left(), y});
  y += 5 + 5;
  if (!tabs.empty()) {
    paintTabs(p, QRectF(inner.left(), y, inner.width(), 13), tabs, selected, accent);
    y += 13 + 5;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(onboardingWhite(0.14));
  p.drawRoundedRect(QRectF(inner.left(), y, 46, 3), 1.5, 1.5);
  p.setBrush(onboardingWhite(0.10));
  p.drawRoundedRect(QRectF(inner.left(), y + 6, 30, 3), 1.5, 1.5);
  QColor outline = accent;
  outline.setAlphaF(0.9);
  p.setBrush(Qt::NoBrush);
  p.setPen(selected ? QPen(outline, 1.2) : QPen(onboardingWhite(0.10), 1));
  p.drawRoundedRect(frame, 5, 5);
  p.restore();
}

NimbarOnboardingJumpSketch::NimbarOnboardingJumpSketch(bool precise, QWidget* parent)
    : QWidget(parent), precise_(precise) {
  setFixedHeight(76);
  setAccessibleName({});
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::vector<QRectF> NimbarOnboardingJumpSketch::windowFrames(bool precise, QSizeF size) {
  const double w = size.width(), h = size.height();
  if (precise) return {QRectF(10, 8, w - 20, h - 16)};
  std::vector<QRectF> frames;
  // At 236 by 76 the windows start at x 10, 54.8 and 99.7, each 122.7 wide, with the middle one 10
  // lower. They overlap, and the last ends near 222, inside the sketch.
  for (int i = 0; i < 3; ++i) frames.emplace_back(10 + w * 0.19 * i, 8 + 10 * (i % 2), w * 0.52, h * 0.62);
  return frames;
}

QPointF NimbarOnboardingJumpSketch::symbolPlace(bool precise, QSizeF size) {
  // At a width of 236 the tip is at (142, 34), while the middle chip spans x 85 to 151 and y 24 to
  // 37. The point is not derived from the chip, so a change to the frame, the padding or the tabs
  // can move the chip from under it.
  if (precise) return {size.width() * 0.5 + 24, 34};
  return {size.width() - 22, size.height() - 22};
}

void NimbarOnboardingJumpSketch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0, 0, 0, 0.35));
  p.drawRoundedRect(QRectF(rect()), 8, 8);
  const QSizeF size(width(), height());
  for (const QRectF& frame : windowFrames(precise_, size)) {
    if (precise_) paintOnboardingMiniWindow(p, frame, {"api", "webapp", "docs"}, 1, blue());
    else paintOnboardingMiniWindow(p, frame, {}, std::nullopt, blue());
  }
  const QPointF at = symbolPlace(precise_, size);
  if (precise_) {
    // The pointer, its tip at `at`, with a thin dark edge for its shadow.
    QPainterPath arrow;
    arrow.moveTo(at);
    arrow.lineTo(at + QPointF(0, 13));
    arrow.lineTo(at + QPointF(3.4, 9.8));
    arrow.lineTo(at + QPointF(6, 15));
    arrow.lineTo(at + QPointF(8, 14));
    arrow.lineTo(at + QPointF(5.6, 9));
    arrow.lineTo(at + QPointF(9.6, 9));
    arrow.closeSubpath();
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.6), 1.5));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
  } else {
    p.setPen(onboardingWhite(0.55));
    p.setFont(nimbarFont(12, QFont::DemiBold));
    p.drawText(QRectF(at, QSizeF(14, 16)), Qt::AlignCenter, QStringLiteral("?"));
  }
}

NimbarOnboardingCompareCard::NimbarOnboardingCompareCard(const std::string& title, const std::string& detail,
                                                         bool highlighted, QWidget* parent)
    : QWidget(parent), highlighted_(highlighted) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(14, 14, 14, 14);
  box->setSpacing(10);
  // The labels and the sketch are created without a parent; adding them to this card's layout
  // makes the card their owner.
  auto* heading = new QLabel(QString::fromStdString(title));
  heading->setFont(nimbarFont(12, QFont::DemiBold));
  heading->setStyleSheet(highlighted ? "color: rgb(168, 204, 255);" : "color: rgba(255, 255, 255, 166);");
  box->addWidget(heading);
  box->addWidget(new NimbarOnboardingJumpSketch(highlighted));
  auto* text = new QLabel(QString::fromStdString(detail));
  text->setWordWrap(true);
  text->setFont(nimbarFont(11));
  text->setStyleSheet(highlighted ? "color: rgba(255, 255, 255, 166);" : "color: rgba(255, 255, 255, 107);");
  box->addWidget(text);
  box->addStretch();
}

void NimbarOnboardingCompareCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor blue = NimbarOnboardingJumpSketch::blue();
  blue.setAlphaF(0.12);
  p.setBrush(highlighted_ ? blue : onboardingRowFill());
  // The brush already holds its own copy of the colour, so the stronger alpha set here reaches the
  // outline alone.
  blue.setAlphaF(0.45);
  p.setPen(QPen(highlighted_ ? blue : onboardingStroke(), 1));
  p.drawRoundedRect(box, 12, 12);
}

void paintOnboardingTick(QPainter& p, const QRectF& box, const QColor& colour, bool filled) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (!filled) {
    p.setPen(QPen(colour, 1.3));
    p.setBrush(Qt::NoBrush);
    // Half of the 1.3 pen is 0.65, so an inset of 0.8 keeps the whole ring inside `box`.
    p.drawEllipse(box.adjusted(0.8, 0.8, -0.8, -0.8));
    p.restore();
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(box);
  QPainterPath tick;
  tick.moveTo(box.left() + box.width() * 0.28, box.center().y());
  tick.lineTo(box.left() + box.width() * 0.45, box.top() + box.height() * 0.68);
  tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
  // In the card's fill colour the tick looks cut out of the circle. Its stroke grows with the box,
  // 1.69 for a width of 13, and stops shrinking at 1.2 once the box is narrower than about 9.2.
  p.setPen(QPen(onboardingCardFill(), std::max(1.2, box.width() * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  p.restore();
}

void paintOnboardingWarning(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath triangle;
  triangle.moveTo(box.center().x(), box.top());
  triangle.lineTo(box.right(), box.bottom());
  triangle.lineTo(box.left(), box.bottom());
  triangle.closeSubpath();
  p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPath(triangle);
  p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
  const double x = box.center().x();
  p.drawLine(QPointF(x, box.top() + box.height() * 0.38), QPointF(x, box.top() + box.height() * 0.66));
  p.drawPoint(QPointF(x, box.top() + box.height() * 0.84));
  p.restore();
}

void NimbarOnboardingWarningIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The triangle's 1.5 pen reaches 0.75 past the box it is given; the inset of 1 leaves room for
  // that.
  paintOnboardingWarning(p, QRectF(rect()).adjusted(1, 1, -1, -1), nimbarColors().orange);
}

// The first call asks the desktop and later calls repeat that answer, so a setting changed while
// the program runs is not noticed. A missing settings object or a missing value counts as motion
// allowed.
bool nimbarOnboardingReducesMotion() {
  static const bool reduces = [] {
    const auto settings = makeDesktopSettings();
    return settings && settings->reducesMotion().value_or(false);
  }();
  return reduces;
}

NimbarOnboardingSpinner::NimbarOnboardingSpinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(16, 16);
  // Integer division makes this 16 ms, so the 60 steps of a full turn take about 0.96 s when ticks
  // arrive on time.
  timer_.setInterval(1000 / 60);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    turn_ = std::fmod(turn_ + 1.0 / 60, 1.0);
    update();
  });
}

void NimbarOnboardingSpinner::showEvent(QShowEvent*) {
  if (!nimbarOnboardingReducesMotion()) timer_.start();
}

void NimbarOnboardingSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void NimbarOnboardingSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(8, 8);
  p.rotate(turn_ * 360);
  // Opacity climbs from 0.2 to 0.9 in the direction of turning, so the brightest stroke leads and
  // the fainter ones trail it.
  for (int i = 0; i < 8; ++i) {
    p.setPen(QPen(onboardingWhite(0.2 + 0.1 * i), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
    p.rotate(45);
  }
}

void NimbarOnboardingBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(onboardingRowFill());
  p.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace nimbar
