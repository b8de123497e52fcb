#pragma once

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <string>

class QPainter;
class QTextDocument;

namespace nimbar {

// Drawing pieces the transcript rows share.

// The outline of a card in the transcript: a rounded rectangle (radius 9)
// stroked 1 point wide with the ink at 14 %.
void agentPaintRowCard(QPainter& painter, const QRectF& rect, const QColor& ink);

// A selection made with the mouse in laid-out text (points in the text's
// own coordinates). The text is only read.
class AgentTextSelection {
 public:
  void press(const QTextDocument& text, const QPointF& at);
  void drag(const QTextDocument& text, const QPointF& at);
  void clear();
  bool empty() const { return anchor_ < 0 || anchor_ == position_; }
  // The selected text with plain line breaks.
  QString text(const QTextDocument& text) const;
  // What the text layout paints as the selection, in the palette's highlight.
  QList<QAbstractTextDocumentLayout::Selection> painted(const QTextDocument& text, const QPalette& palette) const;

 private:
  int anchor_ = -1;
  int position_ = -1;
};

}  // namespace nimbar
