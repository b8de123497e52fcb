/*
 * A one-line text button, painted by hand, that collapses the opened session's detail in the model
 * when pressed. The text is made once from the count, so a new count needs a new note.
 */
#include "panel/agents/hidden_sessions_note.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "agents/session/transcript_row_rules.h"
#include "model/nimbar_model.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nimbar {

AgentHiddenSessionsNote::AgentHiddenSessionsNote(NimbarModel& model, int count, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName("nimbar-agent-hidden-sessions");
  const QString text = QString::fromStdString(agentHiddenSessionsText(count));
  setText(text);
  setAccessibleName(text);
  setFont(nimbarFont(agentHiddenNoteFontPt));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(int(agentFooterRowHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The model is the connection's context object, so the connection ends with the model and the
  // captured reference cannot outlive it.
  connect(this, &QAbstractButton::clicked, &model, [&model] { model.collapseAgentDetail(); });
}

QSize AgentHiddenSessionsNote::sizeHint() const {
  // Painting takes off the same two insets, so at this width the text fits without an ellipsis.
  const double width = QFontMetricsF(font()).horizontalAdvance(text()) + 2 * agentRowInset;
  return {int(std::ceil(width)), int(agentFooterRowHeight)};
}

void AgentHiddenSessionsNote::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(agentGray());
  const QRectF box = QRectF(rect()).adjusted(agentRowInset, 0, -agentRowInset, 0);
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, box.width()));
}

}  // namespace nimbar
