/*
 * Lays out one plain text per combination of width limit, colour and text, and remembers the
 * result. A lookup by that key comes first; only a miss builds a document, measures it and stores
 * it. Callers get a small struct whose document is shared with the cache.
 */
#include "panel/agents/user_bubble.h"

#include "panel/agents/transcript_row_metrics.h"
#include "panel/controls/panel_font.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace nimbar {

AgentTextCache<AgentUserBubble>& agentUserBubbleCache() {
  static AgentTextCache<AgentUserBubble> cache(agentUserBubbleCacheLimit);
  return cache;
}

AgentUserBubble agentUserBubble(const std::string& text, const QColor& color, double maxWidth) {
  auto& cache = agentUserBubbleCache();
  const std::string key = agentUserBubbleKey(maxWidth, color.name(QColor::HexArgb).toStdString(), text);
  if (const AgentUserBubble* hit = cache.find(key)) return *hit;
  auto document = std::make_shared<QTextDocument>();
  document->setDocumentMargin(0);
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(nimbarFont(agentBubbleFontPt));
  QTextCharFormat format;
  format.setForeground(color);
  QTextCursor(document.get()).insertText(QString::fromStdString(text), format);
  // Qt reads a text width of -1 as no limit at all, so a negative limit would put a paragraph on
  // one long line.
  document->setTextWidth(std::max(maxWidth, 1.0));
  // The used rectangle: the widest line and the laid-out height.
  const QSizeF used(document->idealWidth(), document->documentLayout()->documentSize().height());
  // Rounded up so that no part of the text is cut: 41.2 by 30 becomes 42 by 30.
  const QSize size(int(std::ceil(used.width())), int(std::ceil(used.height())));
  return cache.store(key, {std::move(document), size});
}

}  // namespace nimbar
