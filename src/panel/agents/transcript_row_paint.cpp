/*
 * Draws a card's outline and keeps a mouse selection as two character positions, apart from the
 * text they refer to. A press sets both ends, a drag moves one, and reading or painting turns them
 * into a cursor over the document passed in. Because positions count characters and not points,
 * they still hold when the same text is laid out at another width.
 */
#include "panel/agents/transcript_row_paint.h"

#include "panel/agents/card_pieces.h"
#include "panel/agents/transcript_row_metrics.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace nimbar {

void agentPaintRowCard(QPainter& painter, const QRectF& rect, const QColor& ink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(agentWithAlpha(ink, agentRowCardStroke), 1));
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so half a point of inset keeps the whole stroke inside: a 100
  // wide rect is outlined from 0.5 to 99.5.
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), agentRowCardRadius, agentRowCardRadius);
  painter.restore();
}

namespace {

int positionAt(const QTextDocument& text, const QPointF& at) {
  // A miss gives -1, which here would mean no selection, so it becomes 0.
  return std::max(0, text.documentLayout()->hitTest(at, Qt::FuzzyHit));
}

// A cursor over the shared text: it moves and selects, never edits.
QTextCursor cursorOver(const QTextDocument& text, int anchor, int position) {
  QTextCursor cursor(const_cast<QTextDocument*>(&text));
  // The count includes the closing paragraph mark: "abc" counts 4, so its last position is 3. Ends
  // kept from a longer text are cut to this.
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
  // A drag with no press before it, or after clear, selects nothing.
  if (anchor_ >= 0) position_ = positionAt(text, at);
}

void AgentTextSelection::clear() { anchor_ = position_ = -1; }

QString AgentTextSelection::text(const QTextDocument& text) const {
  if (empty()) return {};
  QString selected = cursorOver(text, anchor_, position_).selectedText();
  // Qt returns Unicode separators instead of newlines, which other programs may not show as line
  // breaks.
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

}  // namespace nimbar
