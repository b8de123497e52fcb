/*
 * Paints a clock text in two colours, split at its first colon. The widget stores the whole text,
 * which is also its accessible name, and paintEvent splits it afresh on each paint. The size hint
 * and the painting measure with the same font, set in the constructor.
 */
#include "panel/controls/clock.h"

#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nimbar {

std::pair<std::string, std::string> nimbarClockParts(const std::string& clock) {
  const auto colon = clock.find(':');
  if (colon == std::string::npos) return {clock, std::string()};
  // The colon goes with the second part: "24:59" gives "24" and ":59".
  return {clock.substr(0, colon), clock.substr(colon)};
}

namespace {

QFont clockFont() {
  QFont font = nimbarFont(32, QFont::Medium, NimbarFontDesign::Monospaced);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  return font;
}

}  // namespace

NimbarClock::NimbarClock(const QString& clock, const QColor& lead, const QColor& accent,
                         QWidget* parent)
    : QWidget(parent), clock_(clock), lead_(lead), accent_(accent) {
  setFont(clockFont());
  setAccessibleName(clock);
}

void NimbarClock::setClock(const QString& clock) {
  if (clock == clock_) return;
  clock_ = clock;
  setAccessibleName(clock);
  // A longer or shorter text changes the size hint, so the layout must ask again.
  updateGeometry();
  update();
}

void NimbarClock::setColors(const QColor& lead, const QColor& accent) {
  lead_ = lead;
  accent_ = accent;
  update();
}

QSize NimbarClock::sizeHint() const {
  const QFontMetricsF metrics(font());
  return QSize(int(std::ceil(metrics.horizontalAdvance(clock_))), int(std::ceil(metrics.height())));
}

void NimbarClock::paintEvent(QPaintEvent*) {
  const auto [lead, rest] = nimbarClockParts(clock_.toStdString());
  const QString leadText = QString::fromStdString(lead);
  const QFontMetricsF metrics(font());
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  // drawText at a point takes the baseline, so the ascent is added to the top of the centred line.
  const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
  painter.setPen(lead_);
  painter.drawText(QPointF(0, baseline), leadText);
  painter.setPen(accent_);
  painter.drawText(QPointF(metrics.horizontalAdvance(leadText), baseline),
                   QString::fromStdString(rest));
}

}  // namespace nimbar
