/*
 * Paints a brand's mark from the first source that fits: flat colour layers, then a dedicated
 * painter for a composite mark, then the brand's single vector path. Shapes come in a 24-unit box
 * and are multiplied by size / 24; the WorkBuddy light and capsules use 40 units, and the gajae
 * grid takes its cell size from its row count. Painters that set a clip restore the painter's
 * state before returning, so the caller's clip survives.
 */
#include "panel/glyphs/agent_logo.h"

#include "core/gui/colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace nimbar {

namespace {

QPainterPath scaled(const QPainterPath& path, double k) { return QTransform::fromScale(k, k).map(path); }

QColor faded(uint32_t hex, double opacity) {
  QColor c = colorFromHex(hex);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

void paintPixelLogo(QPainter& p, double side) {
  const auto& rows = gajaeLogoPixels();
  const auto& palette = gajaeLogoPalette();
  if (rows.isEmpty()) return;
  // The row count sets the cell size, so the grid fills the box's height; a row with more
  // characters than there are rows would run past the right edge.
  const double cell = side / rows.size();
  for (int i = 0; i < rows.size(); ++i) {
    const QString& row = rows[i];
    for (int j = 0; j < row.size();) {
      // Equal neighbours become one rectangle: "aab" gives a two-cell fill and a one-cell fill,
      // with no seam inside a run when the cell size is fractional.
      int k = j;
      while (k < row.size() && row[k] == row[j]) ++k;
      // 'a' is palette entry 0. A character outside the palette paints nothing: '.' gives 46 - 97
      // = -51.
      const int offset = row[j].unicode() - 'a';
      if (offset >= 0 && offset < static_cast<int>(palette.size()))
        p.fillRect(QRectF(j * cell, i * cell, (k - j) * cell, cell), colorFromHex(palette[offset]));
      j = k;
    }
  }
}

void paintCodeBuddy(QPainter& p, double s) {
  const auto& m = agentCompositeMarks();
  const double k = s / 24;
  // In 24-unit terms the centre is (21, 24.5), just below the box near its right corner, so violet
  // takes over towards the upper left.
  QRadialGradient badge(QPointF(0.875 * s, 1.0208333 * s), 18.36 * k);
  badge.setColorAt(0, colorFromHex(0x2EA99D));
  badge.setColorAt(1, colorFromHex(0x6C4DFF));
  p.fillPath(scaled(m.codebuddyBadge, k), badge);
  p.fillPath(scaled(m.codebuddyCat, k), Qt::white);
  p.fillPath(scaled(m.codebuddyEyes, k), Qt::white);
}

void paintWorkBuddy(QPainter& p, double s) {
  const double u = s / 40;
  p.save();
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, s, s));
  p.setClipPath(circle, Qt::IntersectClip);
  QLinearGradient ground(0, 0, 0, s);
  ground.setColorAt(0, colorFromHex(0x0EC8A9));
  ground.setColorAt(1, colorFromHex(0x01C886));
  p.fillPath(circle, ground);
  // The soft light: a circle blurred by `blur`, as a solid core fading out
  // over a rim twice the blur wide.
  const double radius = 25.7408 * u / 2, blur = 5.50019 * u;
  // The two numbers are the circle's left and top edges; adding the radius gives its centre.
  const QPointF centre(18.4707 * u + radius, 30.7479 * u + radius);
  QRadialGradient light(centre, radius + blur);
  light.setColorAt(0, faded(0xFFE355, 0.49));
  // u cancels out: (12.87 - 5.5) / (12.87 + 5.5) is about 0.40, so the solid core ends there at
  // any size.
  light.setColorAt(std::max(0.0, (radius - blur) / (radius + blur)), faded(0xFFE355, 0.49));
  light.setColorAt(1, faded(0xFFE355, 0));
  p.fillRect(QRectF(centre.x() - radius - blur, centre.y() - radius - blur, 2 * (radius + blur), 2 * (radius + blur)), light);
  QLinearGradient shine(0.366605 * s, 0.2769575 * s, 0.834405 * s, 1.0872125 * s);
  shine.setColorAt(0, QColor(255, 255, 255, 204));
  shine.setColorAt(0.437689, Qt::white);
  p.fillPath(scaled(agentCompositeMarks().workbuddyLogo, s / 24), shine);
  for (const QPointF at : {QPointF(16.4961, 31.3344), QPointF(27.3125, 25.0894)}) {
    p.save();
    // The shift comes before the turn, so the capsule turns about its own top-left corner. The
    // save around it keeps the second capsule out of the first one's frame.
    p.translate(at * u);
    p.rotate(-30);
    const QRectF capsule(0, 0, 4.00904 * u, 8.32646 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
    p.restore();
  }
  p.restore();
}

void paintQoderWork(QPainter& p, double s) {
  const auto& m = agentCompositeMarks();
  const double k = s / 24;
  for (const auto& layer : m.qoderworkLayers) p.fillPath(scaled(layer.path, k), colorFromHex(layer.color));
  p.fillPath(scaled(m.qoderworkLoop, k), Qt::black);
}

// Each glow a solid ellipse fading out over a rim of twice its blur, the
// whole masked by the arch.
void paintAntigravity(QPainter& p, const QPainterPath& shape, double s) {
  // `shape` arrives already scaled, while the glows are still in 24-unit coordinates, so k applies
  // to them alone.
  const double k = s / 24;
  p.save();
  QPainterPath mask = shape;
  mask.setFillRule(Qt::OddEvenFill);
  p.setClipPath(mask, Qt::IntersectClip);
  for (const auto& glow : agentCompositeMarks().antigravityGlows) {
    const QRectF r = glow.path.boundingRect();
    // The mean of the half-width and half-height: an 8 x 4 glow gives 12 / 4 = 3. Bounding-box
    // coordinates below stretch the round gradient into the ellipse.
    const double radius = (r.width() + r.height()) / 4, d = 2 * glow.blur;
    QRadialGradient g(0.5, 0.5, 0.5);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, colorFromHex(glow.color));
    // With radius 3 and blur 0.5, d is 1 and the core ends at 2 / 4 = 0.5. A blur above half the
    // radius would make this negative, hence the clamp.
    g.setColorAt(std::max(0.0, (radius - d) / (radius + d)), colorFromHex(glow.color));
    g.setColorAt(1, faded(glow.color, 0));
    p.fillRect(QRectF((r.left() - d) * k, (r.top() - d) * k, (r.width() + 2 * d) * k, (r.height() + 2 * d) * k), g);
  }
  p.restore();
}

void paintGeminiGlows(QPainter& p, const QPainterPath& path, double s) {
  for (const auto& glow : geminiLogoGlows()) {
    QLinearGradient g(glow.from * (s / 24), glow.to * (s / 24));
    g.setColorAt(0, colorFromHex(glow.color));
    g.setColorAt(glow.end, faded(glow.color, 0));
    p.fillPath(path, g);
  }
}

}  // namespace

void paintAgentLogo(QPainter& p, const AgentBrand& brand, AgentStatus status, double time, bool animated, double size) {
  const double k = size / 24;
  // Colour layers win over the kind, so a brand that has them never reaches the painters below.
  if (auto layers = agentColorLayers(brand)) {
    for (const auto& layer : *layers) {
      QPainterPath path = scaled(layer.path, k);
      path.setFillRule(Qt::OddEvenFill);
      p.fillPath(path, layer.color ? colorFromHex(*layer.color) : nimbarColors().fg.value_or(Qt::white));
    }
    return;
  }
  switch (brand.kind) {
    case AgentBrand::codebuddy: return paintCodeBuddy(p, size);
    case AgentBrand::workbuddy: return paintWorkBuddy(p, size);
    case AgentBrand::qoderwork: return paintQoderWork(p, size);
    case AgentBrand::gajae: return paintPixelLogo(p, size);
    default: break;
  }
  QPainterPath path = agentVectorLogo(brand).path;
  if (brand.kind == AgentBrand::antigravity) return paintAntigravity(p, scaled(path, k), size);
  if (brand.kind == AgentBrand::generic && !agentPromptCursorShown(status, time, animated)) {
    static const QPainterPath blank = agentPromptPath(false);
    // Swapped before scaling, because both prompt paths are in 24-unit coordinates.
    path = blank;
  }
  path = scaled(path, k);
  path.setFillRule(brand.kind == AgentBrand::generic ? Qt::WindingFill : Qt::OddEvenFill);
  p.fillPath(path, agentBrandColor(brand));
  if (brand.kind == AgentBrand::gemini) paintGeminiGlows(p, path, size);
}

}  // namespace nimbar
