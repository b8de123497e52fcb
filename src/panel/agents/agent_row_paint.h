#pragma once

#include "agents/record/agent_session.h"

#include <QColor>
#include <QRectF>

#include <string>

class QPainter;

namespace nimbar {

// The avatar: the brand's mark centred in `box` (18 x px square), moving
// with the time while busy and animated; half strength when idle or ended.
void paintAgentAvatar(QPainter& p, const QRectF& box, const std::string& source, AgentStatus status, double time,
                      bool animated, double px);
// The status cursor in a 16 x 16 box: spinner while busy, a bar otherwise
// (blinking while it waits for the user).
void paintAgentCursor(QPainter& p, const QPointF& origin, AgentStatus status, double time, bool animated);
// A tag: text in its colour on the same colour at 0.18, 15 high; returns its width.
double paintAgentTag(QPainter& p, const QPointF& rightTop, const QString& text, const QColor& color, bool draw = true);
// The "last" mark of the last opened session.
void paintAgentLastVisitedMark(QPainter& p, const QPointF& topLeft);

}  // namespace nimbar
