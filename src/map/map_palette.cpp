/*
 * Supplies the map's colours and the patterns and timings that its painting relies on.
 * NimbarMapPalette::make fills one colour set per appearance, and nimbarStripes paints a hatch
 * straight onto the painter. The noise, frame, breath and dot functions keep nothing between
 * calls, so the same time, seed or world gives the same result on each repaint. Noise and dots are
 * computed in doubles wrapped at 2^32, and the rounding this brings is part of their result.
 */
#include "map/map_palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nimbar {

namespace {

NimbarMapZoneStyle zone(QColor glow, QColor base, std::array<double, 4> border, QColor label, QColor halo) {
  return {glow, base, border, label, halo};
}

// One coordinate of a cubic Bézier curve from 0 to 1 with inner control values a and b; easeInOut
// uses it first for x, then for y.
double bezierValue(double s, double a, double b) {
  const double r = 1 - s;
  return 3 * s * r * r * a + 3 * s * s * r * b + s * s * s;
}

// The ease-in-out timing curve at x.
double easeInOut(double x) {
  if (x >= 1) return 1;
  if (x <= 0) return 0;
  // x rises with s, so 24 halvings pin s down to about 6e-8. At x = 0.5 this gives s = 0.5 and a
  // result of 0.375 + 0.125 = 0.5.
  double lo = 0, hi = 1;
  for (int i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (bezierValue(mid, 0.42, 0.58) < x)
      lo = mid;
    else
      hi = mid;
  }
  return bezierValue((lo + hi) / 2, 0, 1);
}

// fmod keeps the sign of its first argument, so a negative remainder is lifted by 2^32: -1 becomes
// 4294967295. The casts to uint32_t in nimbarStarNoise need this range.
double wrap32(double v) {
  v = std::fmod(v, 4294967296.0);
  return v < 0 ? v + 4294967296.0 : v;
}

}  // namespace

QColor nimbarRGBA(double r, double g, double b, double a) { return QColor::fromRgbF(r / 255, g / 255, b / 255, a); }

QColor nimbarHex(const char* hex) { return QColor(QString::fromLatin1(hex)); }

QColor NimbarMapZoneStyle::borderColor(bool active) const {
  return nimbarRGBA(border[0], border[1], border[2], active ? 0.85 : border[3]);
}

NimbarMapPalette NimbarMapPalette::make(bool light) {
  NimbarMapPalette p;
  if (light) {
    p.background = nimbarHex("#E3ECEC");
    p.stripe = nimbarRGBA(40, 110, 110, 0.05);
    p.edge = nimbarRGBA(0, 0, 0, 0.08);
    p.grid = nimbarRGBA(0, 0, 0, 0.05);
    p.title = nimbarRGBA(40, 90, 70, 0.55);
    p.control = nimbarRGBA(254, 254, 254, 0.8);
    p.controlText = nimbarHex("#3A3A3C");
    p.caption = nimbarHex("#636366");
    p.shade = nimbarRGBA(232, 237, 240, 0.92);
    p.shadeStart = 0.62;
    p.radialShade = nimbarRGBA(232, 237, 240, 0.85);
    p.radialShadeStart = 0.45;
    p.textShadow = nimbarRGBA(254, 254, 254, 0.9);
    // The position in this array is the zone's index: the scene pairs zones[k] with layout zone k,
    // so both branches must keep the same order.
    p.zones = {zone(nimbarRGBA(255, 170, 100, 0.28), nimbarRGBA(236, 206, 186, 0.75), {160, 90, 50, 0.35},
                    nimbarHex("#7A4526"), nimbarRGBA(255, 170, 100, 0.25)),
               zone(nimbarRGBA(90, 200, 230, 0.26), nimbarRGBA(186, 222, 230, 0.75), {40, 120, 140, 0.35},
                    nimbarHex("#1F5A68"), nimbarRGBA(90, 200, 230, 0.22)),
               zone(nimbarRGBA(255, 80, 50, 0.3), nimbarRGBA(90, 40, 36, 0.85), {200, 60, 40, 0.6},
                    nimbarHex("#FFD9CF"), nimbarRGBA(255, 80, 50, 0.3))};
  } else {
    p.background = nimbarHex("#0B1517");
    p.stripe = nimbarRGBA(120, 200, 190, 0.04);
    p.edge = nimbarRGBA(255, 255, 255, 0.06);
    p.grid = nimbarRGBA(140, 190, 220, 0.05);
    p.title = nimbarRGBA(140, 210, 170, 0.42);
    // Set only in this branch; the light palette leaves it empty, and monthTitle then casts no
    // glow.
    p.titleGlow = nimbarRGBA(90, 200, 140, 0.35);
    p.control = nimbarRGBA(0, 0, 0, 0.45);
    p.controlText = nimbarHex("#D1D1D6");
    p.caption = nimbarHex("#A1A1A6");
    p.shade = nimbarRGBA(0, 0, 0, 0.85);
    p.shadeStart = 0.6;
    p.radialShade = nimbarRGBA(0, 0, 0, 0.78);
    p.radialShadeStart = 0.4;
    p.textShadow = nimbarRGBA(0, 0, 0, 0.8);
    p.zones = {zone(nimbarRGBA(255, 170, 100, 0.22), nimbarRGBA(84, 46, 36, 0.62), {255, 190, 140, 0.3},
                    nimbarHex("#F3D6BF"), nimbarRGBA(255, 160, 90, 0.28)),
               zone(nimbarRGBA(110, 220, 255, 0.2), nimbarRGBA(22, 68, 82, 0.62), {140, 220, 240, 0.26},
                    nimbarHex("#CDEEF7"), nimbarRGBA(90, 200, 240, 0.25)),
               zone(nimbarRGBA(255, 60, 30, 0.34), nimbarRGBA(40, 14, 14, 0.9), {255, 90, 60, 0.55},
                    nimbarHex("#FFCDBF"), nimbarRGBA(255, 70, 40, 0.4))};
  }
  return p;
}

QColor nimbarMix(const QColor& a, const QColor& b, double t) {
  auto srgb = [](const QColor& c) { return c.isValid() ? c.toRgb() : QColor(Qt::white); };
  const QColor x = srgb(a), y = srgb(b);
  // Rounds on the 0...255 scale before going back to 0...1: halfway from 0 to 1 is 127.5, stored
  // as 128 / 255. A t outside 0...1 can overshoot, which the clamps below cut off.
  auto channel = [t](double c1, double c2) { return std::round(c1 * 255 + t * (c2 - c1) * 255) / 255; };
  return QColor::fromRgbF(float(std::clamp(channel(x.redF(), y.redF()), 0.0, 1.0)),
                          float(std::clamp(channel(x.greenF(), y.greenF()), 0.0, 1.0)),
                          float(std::clamp(channel(x.blueF(), y.blueF()), 0.0, 1.0)), 1.0f);
}

void nimbarStripes(QPainter& painter, const QRectF& rect, double angle, const QColor& color, double width,
                   double period) {
  if (period <= 0 || rect.isEmpty()) return;
  const double s = std::sin(angle * M_PI / 180), c = std::cos(angle * M_PI / 180);
  // The rectangle's extent across the stripes: its height at 0 degrees, its width at 90.
  const double D = std::abs(s * rect.width()) + std::abs(c * rect.height());
  // One period of the stripes across, repeated: a texture whose rows run
  // along the stripes, laid with the stripes' rotation about the centre, so
  // the first stripe starts at -D/2 across as the drawn rectangles would.
  const int rows = std::max(1, int(std::lround(period * 4)));
  QImage tile(4, rows, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  for (int y = 0; y < rows; ++y) {
    const double from = y / 4.0, to = (y + 1) / 4.0;
    // The share of this quarter-unit row that the stripe covers, used to scale the opacity: with a
    // width of 2.1, row 8 spans 2 to 2.25 and gets 0.4.
    const double covered = std::clamp(std::min(to, width) - from, 0.0, 0.25) * 4;
    if (covered <= 0) continue;
    QColor ink = color;
    ink.setAlphaF(float(color.alphaF() * covered));
    for (int x = 0; x < 4; ++x) tile.setPixelColor(x, y, ink);
  }
  QBrush brush(tile);
  // Applied left to right: texture pixels shrink to quarter units, move back by half the extent,
  // then x turns to (cos, sin) and y to (sin, -cos). At 0 degrees the first stripe therefore
  // starts at the bottom edge.
  brush.setTransform(QTransform::fromScale(0.25, 0.25) * QTransform::fromTranslate(0, -D / 2) *
                     QTransform(c, s, s, -c, rect.center().x(), rect.center().y()));
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawRect(rect);
  painter.restore();
}

double nimbarStarNoise(int x, int y, int seed) {
  const double v = wrap32(double(x) * 374761393.0 + double(y) * 668265263.0 + double(seed) * 2147483647.0);
  uint32_t h = static_cast<uint32_t>(v);
  h ^= h >> 13;
  // The product can pass 2^53, where a double drops low bits, and the result is taken from the low
  // ten bits. Integer arithmetic here would change the pattern.
  const double w = wrap32(double(static_cast<int32_t>(h)) * 1274126177.0);
  return double(static_cast<uint32_t>(w) & 0x3FF) / 1023.0;
}

int nimbarSpriteFrame(double t, double duration, double delay) {
  return std::fmod(t + delay, duration) < duration / 2 ? 1 : 0;
}

std::pair<double, double> nimbarTorchFrame(double t, double duration, double delay) {
  struct Key {
    double position, opacity, scale;
  };
  static constexpr Key keys[] = {{0, 1, 1}, {0.3, 0.75, 0.88}, {0.6, 0.92, 1.06}, {1, 1, 1}};
  const double p = std::fmod(t + delay, duration) / duration;
  const int k = p >= 0.6 ? 2 : p >= 0.3 ? 1 : 0;
  // Holds three levels per segment, at 0, 1/3 and 2/3 of the way to the next key. At p = 0.15 the
  // way is half done, so f is 1/3, the opacity about 0.917 and the scale 0.96.
  const double f = std::floor((p - keys[k].position) / (keys[k + 1].position - keys[k].position) * 3) / 3;
  return {keys[k].opacity + (keys[k + 1].opacity - keys[k].opacity) * f,
          keys[k].scale + (keys[k + 1].scale - keys[k].scale) * f};
}

double nimbarReticleBreath(double t) {
  const double p = std::fmod(t, 1.6) / 1.6;
  const bool first = p < 0.5;
  // Each half eases over its own 0...1: t = 0.4 gives 1.04 while widening, and t = 1.2 gives 1.04
  // while narrowing.
  const double y = easeInOut(first ? 2 * p : 2 * (p - 0.5));
  const double swing = nimbarReticleWidestBreath - 1;
  return first ? 1 + swing * y : nimbarReticleWidestBreath - swing * y;
}

std::vector<QPointF> nimbarIdeaDots(int count, const std::array<QRectF, 3>& zones, QSizeF world) {
  // Dots start at 8, so taking off 16 leaves 8 points free at the far side too. A world of 16 or
  // less either way returns no dots, which also keeps zero out of the fmod calls.
  const double wi = double(int64_t(world.width()) - 16), hi = double(int64_t(world.height()) - 16);
  std::vector<QPointF> dots;
  if (wi <= 0 || hi <= 0) return dots;
  double state = 17;
  auto next = [&state] { state = std::fmod(state * 1103515245.0 + 12345.0, 4294967296.0); };
  // An idea whose 40 tries all hit a zone gets no dot, so fewer dots than ideas can come back.
  // Dots are not compared with one another and may overlap.
  for (int idea = 0; idea < count && dots.size() < 8; ++idea)
    for (int attempt = 0; attempt < 40; ++attempt) {
      next();
      const double x = std::fmod(state, wi) + 8;
      next();
      const double y = std::fmod(state, hi) + 8;
      const bool onZone = std::any_of(zones.begin(), zones.end(),
                                      [&](const QRectF& z) { return z.adjusted(-8, -8, 8, 8).contains(x, y); });
      if (!onZone) {
        dots.emplace_back(x, y);
        break;
      }
    }
  return dots;
}

}  // namespace nimbar
