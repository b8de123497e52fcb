/*
 * Paints the small pieces of an agent row straight onto the caller's painter. Nothing is kept
 * between calls: the look follows from the status, the time and the animated flag, so motion shows
 * only when the caller repaints with a new time. Painter changes are undone before returning.
 */
#include "panel/agents/agent_row_paint.h"

#include "agents/list/agent_brand.h"
#include "agents/list/agent_cursor.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/agent_logo.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace nimbar {

void paintAgentAvatar(QPainter& p, const QRectF& box, const std::string& source, AgentStatus status, double time,
                      bool animated, double px) {
  const AgentBrand brand = agentBrand(source);
  const double size = agentVectorLogo(brand).side * px;
  const auto motion = agentLogoMotion(brand, status, time, animated);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Multiplied into the painter's opacity, so a row already drawn at 0.6 shows a dim logo at 0.3.
  if (agentStatusDim(status)) p.setOpacity(p.opacity() * 0.5);
  // The transforms reach the logo in reverse order: its middle moves to the origin, is scaled and
  // turned there, then goes to the box centre. In another order it would swing around its corner.
  p.translate(box.center());
  p.rotate(motion.degrees);
  p.scale(motion.scale, motion.scale);
  p.translate(-size / 2, -size / 2);
  paintAgentLogo(p, brand, status, time, animated, size);
  p.restore();
}

void paintAgentCursor(QPainter& p, const QPointF& origin, AgentStatus status, double time, bool animated) {
  const QColor color = agentStatusColor(status);
  const bool dim = agentStatusDim(status);
  const bool busy = agentBusy(status);
  // Leaves before save(), so nothing needs restoring.
  if (!agentCursorVisible(status, time, animated)) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(origin);
  p.setOpacity(p.opacity() * (dim ? 0.5 : 1));
  const QPointF c(8, 8);
  if (busy) {
    QColor track = color;
    track.setAlphaF(agentSpinnerTrack);
    p.setPen(QPen(track, agentSpinnerLine));
    p.drawEllipse(c, agentSpinnerRadius, agentSpinnerRadius);
    // Qt's zero angle is at three o'clock; taking off 90 puts a head of 0 at the top.
    const double head = agentSpinnerHead(status, time, animated) - 90;
    // The head arc fades in from its tail: short segments of rising opacity.
    const QRectF arc(c.x() - agentSpinnerRadius, c.y() - agentSpinnerRadius, 2 * agentSpinnerRadius,
                     2 * agentSpinnerRadius);
    constexpr int kSegments = 12;
    const double step = agentSpinnerArcSpan / kSegments;
    for (int i = 0; i < kSegments; ++i) {
      QColor part = color;
      // This comes to the angle swept from the tail divided by 112.5 degrees, capped at full
      // opacity: 45 degrees in gives 0.4.
      part.setAlphaF(std::min(1.0, (i + 1.0) / kSegments / 0.3125 * (agentSpinnerArcSpan / 360)));
      p.setPen(QPen(part, agentSpinnerLine, Qt::SolidLine, i == kSegments - 1 ? Qt::RoundCap : Qt::FlatCap));
      const double from = head - agentSpinnerArcSpan + i * step;
      // Qt counts angles counter-clockwise; ours run clockwise on screen.
      p.drawArc(arc, qRound(-(from + step) * 16), qRound(step * 16 + 8));
    }
  } else {
    if (!dim) {
      QColor glow = color;
      // Largest layer first. They overlap, so the glow gathers towards the bar; the outermost
      // reaches from y -1 to 17, one unit beyond the box at both ends.
      for (int i = 3; i >= 1; --i) {
        glow.setAlphaF(0.6 * 0.12 * i);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(QRectF(5 - i, 2 - i, 6 + 2 * i, 12 + 2 * i), 2 + i, 2 + i);
      }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(5, 2, 6, 12), 2, 2);
  }
  p.restore();
}

double paintAgentTag(QPainter& p, const QPointF& rightTop, const QString& text, const QColor& color, bool draw) {
  const QFont font = nimbarFont(10, QFont::Medium);
  const double width = QFontMetricsF(font).horizontalAdvance(text) + 10;
  // Measures only, without touching the painter. When drawn, the tag grows leftwards from
  // `rightTop`.
  if (!draw) return width;
  const QRectF r(rightTop.x() - width, rightTop.y(), width, 15);
  QColor wash = color;
  wash.setAlphaF(0.18);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(wash);
  p.drawRoundedRect(r, 4, 4);
  p.setFont(font);
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter, text);
  p.restore();
  return width;
}

void paintAgentLastVisitedMark(QPainter& p, const QPointF& topLeft) {
  const QFont font = nimbarFont(7.5, QFont::DemiBold);
  const QColor info = nimbarColors().info;
  const QRectF r(topLeft, QSizeF(QFontMetricsF(font).horizontalAdvance("last") + 5, 10));
  QColor wash = info;
  wash.setAlphaF(0.2);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // An opaque base, so that what lies beneath does not show through the wash.
  p.setBrush(Qt::black);
  p.drawRoundedRect(r, 3, 3);
  p.setBrush(wash);
  p.drawRoundedRect(r, 3, 3);
  p.setFont(font);
  p.setPen(info);
  p.drawText(r, Qt::AlignCenter, "last");
  p.restore();
}

}  // namespace nimbar
