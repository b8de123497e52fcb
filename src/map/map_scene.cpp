/*
 * Paints one frame of the map and builds its title and label texts. paintNimbarMapScene gathers
 * the state, the palette and the visible part of the world into a Frame, which the layer helpers
 * read but do not change. The backdrop and the vignettes work in view coordinates; the layers
 * between them run under the camera's transform, so their positions are in world units. Shadows,
 * halos and sprites are passed on with a string key, which has to name whatever changes the look
 * of the piece. paintNimbarReticle stands apart and uses the painter's current coordinates.
 */
#include "map/map_scene.h"

#include "core/gui/colors.h"
#include "core/gui/pixels.h"
#include "core/gui/shadows.h"
#include "core/language.h"
#include "core/text_count.h"
#include "map/map_sprites.h"
#include "map/map_zones.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace nimbar {

const char* const nimbarMonthNames[12] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "十一", "十二"};

namespace {

// Replaces the colour's opacity rather than multiplying it.
QColor alpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

bool isOverdue(const NimbarTask& t) { return t.overdue.value_or(false); }

// Holds references to the caller's state and palette, so it must not outlive the paint call.
// selectedNode may be null, which label and the zone highlight both test for.
struct Frame {
  const NimbarMapSceneState& s;
  const NimbarMapPalette& palette;
  QSizeF size;
  QRectF visible;  // the world's part in view, with a margin for glows
  const WorldNode* selectedNode;

  bool selected(const NimbarTask& t) const { return s.selected && *s.selected == t.id; }
  double opacity(const NimbarTask& t) const {
    // The first match wins: a selected task is fully opaque even when rejected, and a done one has
    // 0.8 whether rejected or not.
    if (selected(t)) return 1;
    if (t.done) return 0.8;
    if (s.rejected.count(t.id)) return 0.18;
    return t.today ? 0.9 : 0.5;
  }
  bool inView(const WorldNode& n) const {
    // Reaches past the halo, whose radius is 3.2 times the node's: a node of radius 10 is tested
    // with 57 against a halo of 32.
    const double r = n.radius * 3.3 + 24;
    return visible.intersects(QRectF(n.point - QPointF(r, r), QSizeF(2 * r, 2 * r)));
  }
};

void backdrop(QPainter& p, const Frame& f) {
  const QRectF all(QPointF(0, 0), f.size);
  p.fillRect(all, f.palette.background);
  nimbarStripes(p, all, 160, f.palette.stripe, 2, 9);
  QPainterPath frame;
  // Inset by half the stroke, so the line of width 1 stays inside the view and its outer edge has
  // a corner radius of 12.
  frame.addRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
  p.strokePath(frame, QPen(f.palette.edge, 1));
}

void grid(QPainter& p, const Frame& f, QSizeF world) {
  // Columns and rows need separate paths: in a single one, the default odd-even fill would leave
  // holes where they cross.
  QPainterPath columns, rows;
  const double left = std::max(-240.0, f.visible.left() - 16), right = std::min(world.width() + 240, f.visible.right());
  const double top = std::max(-240.0, f.visible.top() - 16), bottom = std::min(world.height() + 240, f.visible.bottom());
  // Counts in steps of 16 from -240, so the lines stay fixed to the world as the view moves. A
  // visible left edge of 100 gives left = 84, step 20 and a first line at x = 80.
  for (double x = -240 + 16 * std::max(0.0, std::floor((left + 240) / 16)); x <= right; x += 16)
    columns.addRect(QRectF(x, -240, 1, world.height() + 480));
  for (double y = -240 + 16 * std::max(0.0, std::floor((top + 240) / 16)); y <= bottom; y += 16)
    rows.addRect(QRectF(-240, y, world.width() + 480, 1));
  p.fillPath(columns, f.palette.grid);
  p.fillPath(rows, f.palette.grid);
}

void monthTitle(QPainter& p, const Frame& f, QSizeF world) {
  const QString text = nimbarMapTitle(f.s.date);
  const QFont font = nimbarSongFont(22);
  QFont spaced = font;
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  // Measured with the same spacing of 4 that nimbarTrackedText is given; with the plain font the
  // title would start too far right.
  const QFontMetricsF metrics(spaced);
  const QPointF at(world.width() - 28 - metrics.horizontalAdvance(text), 14 + metrics.ascent());
  if (f.palette.titleGlow) {
    const QRectF box(at - QPointF(0, metrics.ascent()), QSizeF(metrics.horizontalAdvance(text), metrics.height()));
    nimbarShadow(p, box, 6, *f.palette.titleGlow, "month|" + text,
                 [&](QPainter& q) { nimbarTrackedText(q, text, font, 4, at, Qt::black); });
  }
  nimbarTrackedText(p, text, font, 4, at, f.palette.title);
}

void paths(QPainter& p, const Frame& f) {
  const auto& nodes = f.s.layout->nodes;
  for (const auto& [ia, ib] : f.s.layout->connections) {
    const auto &a = nodes[ia], &b = nodes[ib];
    // The margin also gives a level or upright path some area, since QRectF::intersects is false
    // for a rectangle of zero width or height.
    if (!f.visible.intersects(QRectF(a.point, b.point).normalized().adjusted(-2, -2, 2, 2))) continue;
    const bool selected = f.selected(a.task) || f.selected(b.task);
    const bool done = a.task.done || b.task.done;
    QPen pen(alpha(Qt::white, done ? (selected ? 0.5 : 0.26) : (selected ? 0.34 : 0.09)), 2);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Dash lengths count in pen widths, so at width 2 this is 6 on and 4 off.
    if (!done) pen.setDashPattern({3, 2});
    p.setPen(pen);
    p.drawLine(a.point, b.point);
  }
  p.setPen(Qt::NoPen);
}

void ideaDots(QPainter& p, const Frame& f, QSizeF world) {
  QPainterPath dots;
  for (const QPointF& d : nimbarIdeaDots(f.s.ideaCount, f.s.layout->zones, world)) dots.addRect(QRectF(d, QSizeF(3, 3)));
  p.fillPath(dots, nimbarHex("#5A5A5E"));
}

void halos(QPainter& p, const Frame& f) {
  for (const auto& n : f.s.layout->nodes) {
    if (n.task.done || !f.inView(n)) continue;
    const bool selected = f.selected(n.task);
    const bool overdue = isOverdue(n.task);
    const QColor c = nimbarTaskColor(n.task);
    const double r = 3.2 * n.radius;
    const QRectF box(n.point - QPointF(r, r), QSizeF(2 * r, 2 * r));
    p.save();
    p.setOpacity(f.opacity(n.task));
    // Overdue halos use fixed reds, so the task's colour is entered as 0 and tasks of different
    // colours get the same key. Opacity is not in the key; it is set on the painter above.
    const QString key = QStringLiteral("halo|%1|%2|%3|%4").arg(overdue ? 0u : c.rgba()).arg(r).arg(selected).arg(overdue);
    nimbarCachedPicture(p, box, key, [&](QPainter& q) {
      // The gradient reaches √2 times the circle's radius, so the circle's edge falls at about
      // 0.707, just past the stop where the light has faded out. A node of radius 10 has r = 32
      // and a fade ending near 31.7.
      QRadialGradient g(n.point, r * std::sqrt(2.0));
      if (overdue) {
        g.setColorAt(0, nimbarRGBA(255, 50, 30, selected ? 0.4 : 0.24));
        g.setColorAt(0.4, nimbarRGBA(255, 40, 20, 0.08));
        g.setColorAt(0.7, nimbarRGBA(255, 40, 20, 0));
      } else {
        g.setColorAt(0, alpha(c, selected ? 0.42 : 0.26));
        g.setColorAt(0.4, alpha(c, 0.1));
        g.setColorAt(0.7, alpha(c, 0));
      }
      g.setColorAt(1, Qt::transparent);
      q.setPen(Qt::NoPen);
      q.setBrush(g);
      q.drawEllipse(n.point, r, r);
    });
    p.restore();
  }
}

// A star's rim: its task's hash, moved on by the animation's frame.
int starSeedOf(const NimbarTask& t, bool animate, double time) {
  const uint32_t seed = hash(std::string_view(t.id));
  // The hash spreads periods over 1.2 to 2.4 and delays over 0 to 1.2, so stars need not flicker
  // in step. A hash of 100 gives period 1.2, delay 0.4 and a seed that alternates between 3 and 4.
  const int frame = animate ? nimbarSpriteFrame(time, 1.2 + 0.3 * (seed % 5), 0.2 * (seed % 7)) : 0;
  return frame + int(seed % 97);
}

void sprite(QPainter& p, const Frame& f, const WorldNode& n) {
  const auto& t = n.task;
  const uint32_t seed = hash(std::string_view(t.id));
  const bool selected = f.selected(t);
  const bool animate = f.s.pixelAnim && !f.s.reducedMotion;
  const QColor color = nimbarTaskColor(t);
  // The diameter rounded to tenths, which limits how many different keys it can produce: a radius
  // of 7.37 gives 14.7.
  const double d = std::round(n.radius * 20) / 10;
  p.save();
  p.setOpacity(f.opacity(t));
  std::function<void(QPainter&)> draw;
  QString key;
  std::vector<std::pair<double, QColor>> shadows;
  bool isStar = false;
  // Done is tested before overdue, so a finished task is drawn as done even if it is also marked
  // overdue.
  if (t.done) {
    draw = [&](QPainter& q) { drawNimbarDone(q, n.point, color, f.s.light); };
    // The diameter is left out because drawNimbarDone has one fixed size.
    key = QStringLiteral("done|%1").arg(color.rgba());
    shadows.push_back({2, nimbarRGBA(0, 0, 0, 0.5)});
    if (selected) shadows.push_back({3, alpha(color, 0.6)});
  } else if (isOverdue(t)) {
    const int frame = animate ? nimbarSpriteFrame(f.s.time, 1.1 + 0.2 * (seed % 3), 0.2 * (seed % 5)) : 0;
    // frame is captured by value because it ends with this block while draw runs further down; the
    // names captured by reference last until the function returns.
    draw = [&, frame](QPainter& q) { drawNimbarBoss(q, n.point, d, color, f.s.light, frame); };
    key = QStringLiteral("boss|%1|%2|%3").arg(color.rgba()).arg(d).arg(frame);
    shadows.push_back({selected ? 3.5 : 2, nimbarRGBA(255, 60, 40, selected ? 0.85 : 0.55)});
  } else {
    const int starSeed = starSeedOf(t, animate, f.s.time);
    draw = [&, starSeed](QPainter& q) { drawNimbarStar(q, n.point, d, color, f.s.light, starSeed); };
    key = QStringLiteral("star|%1|%2").arg(color.rgba()).arg(d);
    isStar = true;
    shadows.push_back({selected ? 3 : 1.5, alpha(color, selected ? 0.667 : 0.333)});
  }
  // Diameters up to 30 all get a box 60 wide. Above that the box grows with d, so its width joins
  // the key, which for a done task holds no diameter.
  const double reach = std::max(d, 30.0);
  const QRectF box(n.point - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
  key += QStringLiteral("|%1").arg(f.s.light) + "|" + QString::number(box.width());
  // The star's shadow is cast by its seed-0 rim: under a blur of a few
  // points the rims cannot be told apart, and the piece is shared.
  const auto cast = isStar ? std::function<void(QPainter&)>([&](QPainter& q) {
    drawNimbarStar(q, n.point, d, color, f.s.light, 0);
  })
                           : draw;
  for (const auto& [radius, tint] : shadows) nimbarShadow(p, box, radius, tint, key, cast);
  // The figure itself, its pixels crisp, painted once per look and zoom.
  const QString figure = isStar ? key + QStringLiteral("|seed %1").arg(starSeedOf(t, animate, f.s.time)) : key;
  nimbarCachedPicture(p, box, figure, [&](QPainter& q) {
    q.setRenderHint(QPainter::Antialiasing, false);
    draw(q);
  });
  p.restore();
}

void label(QPainter& p, const Frame& f) {
  const auto* n = f.selectedNode;
  if (!n) return;
  const QString text = nimbarMapLabel(n->task.title);
  QFont font;
  font.setPointSizeF(10);
  font.setWeight(QFont::DemiBold);
  const QFontMetricsF metrics(font);
  const QPointF centre(n->point.x(), n->point.y() + 1.25 * n->radius + 8);
  // Centres the text vertically: with an ascent of 10 and a descent of 2 the baseline sits 4 below
  // the centre, leaving 6 on either side.
  const QPointF at(centre.x() - metrics.horizontalAdvance(text) / 2, centre.y() + (metrics.ascent() - metrics.descent()) / 2);
  auto write = [&](QPainter& q, const QColor& color, QPointF where) {
    q.setFont(font);
    q.setPen(color);
    q.drawText(where, text);
  };
  const QRectF box(at - QPointF(0, metrics.ascent()), QSizeF(metrics.horizontalAdvance(text), metrics.height()));
  nimbarShadow(p, box.translated(0, 1), 1, f.palette.textShadow, "label|" + text,
               [&](QPainter& q) { write(q, Qt::black, at + QPointF(0, 1)); });
  p.save();
  write(p, f.s.light ? f.s.fg : nimbarHex("#F5F5F7"), at);
  p.restore();
}

void vignettes(QPainter& p, const Frame& f) {
  const double w = f.size.width(), h = f.size.height();
  p.save();
  p.translate(w / 2, h / 2);
  // Fits the circle to the view's proportions so that the last stop meets the corners: at 400 by
  // 200 the corner (200, 100) counts as (200, 200), 282.8 away, which is the gradient's radius.
  // The max avoids dividing by a zero width.
  p.scale(1, h / std::max(w, 1.0));
  QRadialGradient radial(QPointF(0, 0), w / 2 * std::sqrt(2.0));
  radial.setColorAt(0, alpha(f.palette.radialShade, 0));
  radial.setColorAt(f.palette.radialShadeStart, alpha(f.palette.radialShade, 0));
  radial.setColorAt(1, f.palette.radialShade);
  p.fillRect(QRectF(-w, -w, 2 * w, 2 * w), radial);
  p.restore();
  QLinearGradient shade(0, 0, 0, h);
  shade.setColorAt(0, alpha(f.palette.shade, 0));
  shade.setColorAt(f.palette.shadeStart, alpha(f.palette.shade, 0));
  shade.setColorAt(1, f.palette.shade);
  p.fillRect(QRectF(0, 0, w, h), shade);
}

}  // namespace

QString nimbarMapTitle(QDate date) {
  const int m = date.month(), w = date.weekNumber();
  // An invalid QDate has month 0, so the clamp keeps the index inside the table. Weeks follow ISO
  // 8601, so early January can show week 52 or 53.
  const std::string zh = std::string(nimbarMonthNames[std::clamp(m, 1, 12) - 1]) + "月 · 第 " + std::to_string(w) + " 周";
  const std::string en = QLocale::system().monthName(m, QLocale::ShortFormat).toStdString() + " · Week " + std::to_string(w);
  return QString::fromStdString(L(zh, en));
}

QString nimbarMapLabel(const std::string& title) {
  const QStringList characters = graphemes(QString::fromStdString(title));
  if (characters.size() <= 9) return characters.join("");
  return characters.mid(0, 9).join("") + QStringLiteral("…");
}

void paintNimbarMapScene(QPainter& painter, QSizeF size, const NimbarMapSceneState& state,
                         const NimbarMapPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // A zoom of zero or less counts as 1, which keeps the divisions below defined.
  const double zoom = state.zoom > 0 ? state.zoom : 1;
  const QRectF view(QPointF(0, 0), size);
  // The inverse of the camera, (view - offset) / zoom: with offset (-100, 0) and zoom 2, a 400 by
  // 300 view shows 200 by 150 of the world from (50, 0).
  const QRectF visible((view.topLeft() - state.offset) / zoom, view.size() / zoom);
  // state.layout must be set by now, as it is dereferenced here without a test.
  Frame f{state, palette, size, visible.adjusted(-40, -40, 40, 40),
          nimbarSelectedNode(state.layout->nodes, state.selected)};
  backdrop(painter, f);
  const QSizeF world = nimbarMapWorldSize(*state.layout);
  painter.save();
  // Translating before scaling keeps the offset in view units, as the inverse above assumes.
  painter.translate(state.offset);
  painter.scale(zoom, zoom);
  grid(painter, f, world);
  monthTitle(painter, f, world);
  for (int k = 0; k < 3; ++k) {
    const QRectF& rect = state.layout->zones[k];
    if (!f.visible.intersects(rect.adjusted(-100, -100, 100, 100))) continue;
    drawNimbarZone(painter, k, rect, palette.zones[k], f.selectedNode && f.selectedNode->zone == k, state.time,
                   state.reducedMotion);
  }
  paths(painter, f);
  ideaDots(painter, f, world);
  halos(painter, f);
  for (const auto& n : state.layout->nodes)
    if (f.inView(n)) sprite(painter, f, n);
  label(painter, f);
  // Drops the camera, so the vignettes cover the view and not the world.
  painter.restore();
  vignettes(painter, f);
  painter.restore();
}

void paintNimbarReticle(QPainter& painter, const NimbarMapReticle& reticle, double breath, const QColor& color) {
  // Every measure grows with breath: a halfSize of 20 at 1.08 gives h = 21.6, arm = 8.64 and bar =
  // 2.16. Each corner takes two bars, both lying inside h.
  const double h = reticle.halfSize * breath, arm = 8 * breath, bar = 2 * breath;
  const double x = reticle.center.x(), y = reticle.center.y();
  const QRectF rects[8] = {{x - h, y - h, arm, bar},           {x - h, y - h, bar, arm},
                           {x - h, y + h - bar, arm, bar},     {x - h, y + h - arm, bar, arm},
                           {x + h - arm, y - h, arm, bar},     {x + h - bar, y - h, bar, arm},
                           {x + h - arm, y + h - bar, arm, bar}, {x + h - bar, y + h - arm, bar, arm}};
  for (const auto& r : rects) painter.fillRect(r, color);
}

}  // namespace nimbar
