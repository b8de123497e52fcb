#include "panel/agents/transcript_row_paint.h"

#include "panel/agents/card_pieces.h"
#include "panel/agents/transcript_row_metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>

namespace nimbar {

namespace {

// Each symbol is drawn in a 20 × 20 box; the caller scales it to pt.
using Drawing = std::function<void(QPainter&, const QColor&)>;

QPen stroke(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void chevronRight(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 2.8));
  p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(14, 10), QPointF(7, 17)}));
}

void chevronDown(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 2.8));
  p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(10, 14), QPointF(17, 7)}));
}

void circle(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
}

void dashedCircle(QPainter& p, const QColor& c) {
  QPen pen = stroke(c, 1.7);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF box(1.5, 1.5, 17, 17);
  for (int i = 0; i < 8; ++i) p.drawArc(box, (i * 45 + 10) * 16, 25 * 16);  // eight dashes
}

void checkCircle(QPainter& p, const QColor& c) {
  // The check is cut out of the disc, so what lies under the symbol shows.
  QPainterPath disc;
  disc.addEllipse(QPointF(10, 10), 9.5, 9.5);
  QPainterPath check(QPointF(5.5, 10.5));
  check.lineTo(8.7, 13.6);
  check.lineTo(14.5, 6.8);
  QPainterPathStroker stroker;
  stroker.setWidth(2.2);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(disc.subtracted(stroker.createStroke(check)));
}

const std::map<std::string, Drawing>& drawings() {
  static const std::map<std::string, Drawing> table = {
      {"chevron.right", chevronRight}, {"chevron.down", chevronDown}, {"circle", circle},
      {"circle.dashed", dashedCircle}, {"checkmark.circle.fill", checkCircle},
  };
  return table;
}

}  // namespace

void agentPaintRowSymbol(QPainter& painter, const std::string& name, const QRectF& frame, double pt,
                         const QColor& color) {
  const auto it = drawings().find(name);
  if (it == drawings().end() || pt <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(frame.center() - QPointF(pt / 2, pt / 2));
  painter.scale(pt / 20, pt / 20);
  it->second(painter, color);
  painter.restore();
}

void agentPaintRowCard(QPainter& painter, const QRectF& rect, const QColor& ink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(agentWithAlpha(ink, agentRowCardStroke), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), agentRowCardRadius, agentRowCardRadius);
  painter.restore();
}

namespace {

int positionAt(const QTextDocument& text, const QPointF& at) {
  return std::max(0, text.documentLayout()->hitTest(at, Qt::FuzzyHit));
}

// A cursor over the shared text: it moves and selects, never edits.
QTextCursor cursorOver(const QTextDocument& text, int anchor, int position) {
  QTextCursor cursor(const_cast<QTextDocument*>(&text));
  const int end = std::max(0, text.characterCount() - 1);
  cursor.setPosition(std::min(anchor, end));
  cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
  return cursor;
}

}  // namespace

void AgentTextSelection::press(const QTextDocument& text, const QPointF& at) {
  anchor_ = position_ = positionAt(text, at);
}

void AgentTextSelection::drag(const QTextDocument& text, const QPointF& at) {
  if (anchor_ >= 0) position_ = positionAt(text, at);
}

void AgentTextSelection::clear() { anchor_ = position_ = -1; }

QString AgentTextSelection::text(const QTextDocument& text) const {
  if (empty()) return {};
  QString selected = cursorOver(text, anchor_, position_).selectedText();
  selected.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
  return selected;
}

QList<QAbstractTextDocumentLayout::Selection> AgentTextSelection::painted(const QTextDocument& text,
                                                                         const QPalette& palette) const {
  if (empty()) return {};
  QAbstractTextDocumentLayout::Selection selection;
  selection.cursor = cursorOver(text, anchor_, position_);
  selection.format.setBackground(palette.color(QPalette::Highlight));
  selection.format.setForeground(palette.color(QPalette::HighlightedText));
  return {selection};
}

AgentRowSpinner::AgentRowSpinner(double scale, QWidget* parent)
    : QWidget(parent), scale_(scale), color_(agentCardGrey()), timer_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_->setInterval(80);
  connect(timer_, &QTimer::timeout, this, [this] {
    phase_ = (phase_ + 1) % 12;
    update();
  });
}

void AgentRowSpinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize AgentRowSpinner::sizeHint() const {
  const int side = int(std::ceil(agentSmallSpinnerSize * scale_));
  return {side, side};
}

void AgentRowSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = agentSmallSpinnerSize * scale_;
  p.translate(QRectF(rect()).center());
  // Twelve spokes, the leading one darkest, fading behind it.
  for (int i = 0; i < 12; ++i) {
    const int age = (phase_ - i + 12) % 12;
    p.save();
    p.rotate(i * 30.0);
    p.setPen(stroke(agentWithAlpha(color_, 1.0 - age * 0.07), std::max(1.0, side * 0.12)));
    p.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.46));
    p.restore();
  }
}

void AgentRowSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void AgentRowSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

}  // namespace nimbar
